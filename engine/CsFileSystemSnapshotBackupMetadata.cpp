// Metadata transfer and indexing: change-journal download, metadata upload and backup paths.
#include "engine/CsFileSystemSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemSnapshotBackup::DownloadMetadata()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::UploadMetadata()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::UploadMetadata(std::map<std::string, std::string>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::UploadMetadataToIndex(std::map<std::string, std::string>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::UploadMetadataToIndexCache(std::map<std::string, std::string>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::IndexContent()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
