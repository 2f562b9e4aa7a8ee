// File-system and data-classifier freeze around the snapshot.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

bool CsFileSystemUNIXSnapshotBackup::GetDataClassifierOption()
{
    return CsFileSystemSnapshotBase::GetDataClassifierOption();
}

CYqError CsFileSystemUNIXSnapshotBackup::QuiesceResources(bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::UnquiesceResources(bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
