// Mount-path change detection between the two sides of the snapshot, and backup path records.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemUNIXSnapshotBackup::CollectMountPathTimes(std::map<std::string, CFileStat>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::ComparePrePostSnapMountPathTimes(std::map<std::string, CFileStat>&, bool&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::GenerateBackupPathInfo(CBackupPathInfoArray&, bool&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
