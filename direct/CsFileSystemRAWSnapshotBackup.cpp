#include "direct/CsFileSystemRAWSnapshotBackup.h"

#include "platform/core/CLogWriterInterface.h"

CsFileSystemRAWSnapshotBackup::CsFileSystemRAWSnapshotBackup()
    : CsFileSystemRAWSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_RAW)
{
}

CsFileSystemRAWSnapshotBackup::CsFileSystemRAWSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemSnapshotBackup(type)
{
    Init();
}

CsFileSystemRAWSnapshotBackup::~CsFileSystemRAWSnapshotBackup() {}

// A raw volume has no file-system image to take increments of, and nothing to catalog. A bag that
// cannot take the values keeps the defaults, which are the same.
void CsFileSystemRAWSnapshotBackup::Init()
{
    m_ptrJobBag->SetIncrementalImageMode(false);
    m_ptrJobBag->SetSkipCatalog(false);
    m_SelectVolumePhases = 1;
    m_SelectContentPhases = CFSS_SELECT_CONTENT_VOLUMES | CFSS_SELECT_CONTENT_VOLUME_RESOURCES;
}

// The simple sequence (see CsFileSystemSimpleSnapshotBackup.h); a failed pre-snapshot phase gets
// no text of its own.
CYqError CsFileSystemRAWSnapshotBackup::CreateShadow(CFSSCreateSnapshotPhases phases)
{
    ZTLOG_TRACE_IN();
    if ((phases & CFSS_CREATE_SNAPSHOT_PRE_PHASES) == 0) {
        CYqError result = CsFileSystemSnapshot::CreateShadow(phases);
        return result.IsError() ? result.Push(FXLOC) : result;
    }
    SnapManagerCreation how;
    how.pollFirst = true;
    how.beforePrepare = [](SMVolSnapInfo& request) {
        for (SMVolSnapInfo::SMVolumeList::iterator it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
            it->setVolumeFlags(kRawVolumeFlag);
        }
        return CYqError::Success();
    };
    return CreateThroughSnapManager(FXLOC, how);
}

CYqError CsFileSystemRAWSnapshotBackup::Abort(CFSSAbortSnapPhases phases)
{
    return CsFileSystemSnapshotBackup::Abort(phases);
}
