// Mount-table volume selection and the DDR helpers.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemUNIXSnapshotBackup::SelectFileSystemVolumes(CFSSSelectVolumePhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::updateVolumeDDRDestMap()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

void CsFileSystemUNIXSnapshotBackup::getVolumeInfoClientID(unsigned long, unsigned long& clientId)
{
    clientId = 0;
}

void CsFileSystemUNIXSnapshotBackup::addSnapContentFilterToList(boost::shared_ptr<CsSnapContent>, std::list<std::string>&)
{
}
