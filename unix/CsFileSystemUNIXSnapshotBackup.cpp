// Set-up of UNIX file-system jobs: job objects, options and content validation.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CsFileSystemUNIXSnapshotBackup::CsFileSystemUNIXSnapshotBackup()
    : CsFileSystemSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX)
{
    Init();
}

CsFileSystemUNIXSnapshotBackup::CsFileSystemUNIXSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type) : CsFileSystemSnapshotBackup(type)
{
    Init();
}

CsFileSystemUNIXSnapshotBackup::~CsFileSystemUNIXSnapshotBackup()
{
    FreeMountDetails(m_MountDetails);
}

void CsFileSystemUNIXSnapshotBackup::Init()
{
    m_bNasClient = false;
    m_bDDRSnap = false;
    m_bUseCloneEngineOnly = false;
    m_bBlockLevel = false;
    m_bBlockLevelMetadata = false;
    m_nVolumeFileCount = 0;
    m_nVolumeDirCount = 0;
}

void CsFileSystemUNIXSnapshotBackup::SetBlockLevelFromFactory(bool blockLevel)
{
    m_bBlockLevel = blockLevel;
}

CYqError CsFileSystemUNIXSnapshotBackup::InitializeJobObjects()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::RetrieveJobOptions()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::ValidateSubclientContent()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::BuildBackupContent()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::ValidateBackupContent()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::CheckForNasClient(bool&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

bool CsFileSystemUNIXSnapshotBackup::IsSpoolwardInstalled()
{
    return false;
}

CYqError CsFileSystemUNIXSnapshotBackup::SendJMMiscOptions(bool, const std::string&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::ValidateArrayToClientAssociation()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::CheckVolumeContent(const std::string&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::VerifyVolumeContent(const std::string&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::staticVerifyVolumeItemCounter(const char*, const char*, bool, void*)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::VerifyVolumeItemCounter(const char*, const char*, bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
