// The job driver: Initialize, Run, SetComplete and Abort.
#include "engine/CsFileSystemSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "engine/CsFileSystemSnapshotBackupPrivate.h"

CsFileSystemSnapshotBackup::CsFileSystemSnapshotBackup() : m_BackupType(CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM)
{
    Init();
}

CsFileSystemSnapshotBackup::CsFileSystemSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type) : m_BackupType(type)
{
    Init();
}

CsFileSystemSnapshotBackup::~CsFileSystemSnapshotBackup()
{
}

void CsFileSystemSnapshotBackup::Init()
{
    m_ptrPrivate.reset(new CsFileSystemSnapshotBackupPrivate());
    m_IndexExtendedParameters.reset();
}

CYqError CsFileSystemSnapshotBackup::Initialize(int, char**)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::Run()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::Abort(CFSSAbortSnapPhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::SetComplete(bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshotBackup::UpdateJobPhaseInfo()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
