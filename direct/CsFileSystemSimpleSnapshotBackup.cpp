// The simple snapshot backup: its creation sequence, its abort and its registration.
#include "direct/CsFileSystemSimpleSnapshotBackup.h"

#include <new>

#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

namespace {
CsFileSystemSnapshotBackup* CreateSimpleSnapshotBackup(bool)
{
    return new (std::nothrow) CsFileSystemSimpleSnapshotBackup();
}

// The factory builds this class for a file-system mask of another operating system.
const bool g_Registered = (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_SIMPLE,
                                                                                  CreateSimpleSnapshotBackup),
                           true);
}  // namespace

CsFileSystemSimpleSnapshotBackup::CsFileSystemSimpleSnapshotBackup()
    : CsFileSystemSimpleSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_SIMPLE)
{
}

CsFileSystemSimpleSnapshotBackup::CsFileSystemSimpleSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemSnapshotBackup(type)
{
    Init();
}

CsFileSystemSimpleSnapshotBackup::~CsFileSystemSimpleSnapshotBackup() {}

void CsFileSystemSimpleSnapshotBackup::Init()
{
    m_SelectVolumePhases = 1;
    m_SelectContentPhases = CFSS_SELECT_CONTENT_VOLUMES | CFSS_SELECT_CONTENT_VOLUME_RESOURCES;
}

bool CsFileSystemSimpleSnapshotBackup::RunsCreationSequence(CFSSCreateSnapshotPhases phases)
{
    return (phases & CFSS_CREATE_SNAPSHOT_PRE_PHASES) != 0;
}

CYqError CsFileSystemSimpleSnapshotBackup::CreateShadow(CFSSCreateSnapshotPhases phases)
{
    ZTLOG_TRACE_IN();
    if (!RunsCreationSequence(phases)) {
        ZTLOG(LOG_DETAIL, "Snapshots of the job were prepared and created with the pre-snapshot phases; phases [0x%X].",
              phases);
        CYqError result = CsFileSystemSnapshot::CreateShadow(phases);
        return result.IsError() ? result.Push(FXLOC) : result;
    }
    SnapManagerCreation how;
    how.pollFirst = true;
    how.prePhasesFailure = "Failed to execute pre - snapshot phases.";
    return CreateThroughSnapManager(FXLOC, how);
}

// The job driver's abort: the unmount and the post-snapshot task are released too, the snapshot
// information is refreshed first so that snapshots only the manager knows of (those of content
// groups) are deleted as well, and a failure is returned rather than logged away.
CYqError CsFileSystemSimpleSnapshotBackup::Abort(CFSSAbortSnapPhases phases)
{
    ZTLOG_TRACE_IN();
    return CsFileSystemSnapshotBackup::Abort(phases);
}
