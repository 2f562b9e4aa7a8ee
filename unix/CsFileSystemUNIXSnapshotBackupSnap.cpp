// UNIX snapshot creation, metadata, indexing and next-phase parameters.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemUNIXSnapshotBackup::SelectSnapContent(CFSSSelectContentPhases, CFSSSelectVolumePhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::PrepareSnap()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::CreateSnap()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::SetVolumeSnapshotParameters(SMVolSnapInfo&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::UpdateJobPhaseInfo()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::UploadMetadata(std::map<std::string, std::string>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::IndexContent()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
