// The job driver: Initialize, Run, SetComplete and Abort.
#include "engine/CsFileSystemSnapshotBackup.h"

#include "engine/CsFileSystemSnapshotBackupPrivate.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CTimeStamp.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobClient.h"

namespace {
// How long the job manager waits for the process after the job's work is finished.
const int kFinishedWorkTimeout = 120000;
}  // namespace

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
    m_ptrPrivate.reset();
}

void CsFileSystemSnapshotBackup::Init()
{
    m_ptrPrivate.reset(new CsFileSystemSnapshotBackupPrivate());
    m_IndexExtendedParameters.reset();
}

CYqError CsFileSystemSnapshotBackup::Initialize(int argc, char** argv)
{
    ZTLOG_TRACE_IN();

    CYqError result = ParseCommandlineArgs(argc, argv);
    if (result.IsError()) {
        // The parser's own error names an option; the host only needs to know the line was bad.
        ZTLOG(LOG_ERROR, "%s", result.AsString().c_str());
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Failed to parse command line arguments.");
    }

    // The framework's steps, each with the pending cause the job manager shows when it fails.
    const CsSnapStep steps[] = {
        {[this] { return InitializeJobObjects(); }, CFSS_PENDING_EVENT_JOB_INIT_FAILED, ""},
        {[this] { return RetrieveJobOptions(); }, CFSS_PENDING_EVENT_JOB_OPTIONS_FAILED, ""},
        {[this] { return RetrieveSubclientContent(); }, CFSS_PENDING_EVENT_CONTENT_FAILED, ""},
        {[this] { return InitializePlugins(); }, CFSS_PENDING_EVENT_JOB_INIT_FAILED, ""},
    };
    return RunSteps(FXLOC, steps, CsSnapStepPoll::AfterEachStep);
}

CYqError CsFileSystemSnapshotBackup::Run()
{
    ZTLOG_TRACE_IN();

    if (m_ptrJobBag->IsBackupSystemState()) {
        m_InitializeSnapPhases = CFSS_INITIALIZE_SNAP_SYSTEM_STATE;
    }
    const CFSSInitializeSnapPhases initializePhases = m_InitializeSnapPhases;
    const std::string preTask = FXFormat("PrePost engine snap task phase [%d]", PREPOST_SNAP_CMD_PHASE_PRE);
    const std::string postTask = FXFormat("PrePost engine snap task phase [%d]", PREPOST_SNAP_CMD_PHASE_POST);

    // The steps of a job in their fixed order, each called through the virtual table where it is
    // virtual. A step's error goes back to the host as it is, with this location and, for the
    // three steps that take a phase, that phase; undoing what earlier steps did is the host's
    // Abort.
    const CsSnapStep steps[] = {
        {[this] { return DownloadMetadata(); }, 0, ""},
        {[this, initializePhases] { return InitializeSnap(initializePhases); }, 0,
         FXFormat("Snap initialization phases [0x%X]", initializePhases)},
        {[this] { return SelectSnapContent(CFSS_SELECT_CONTENT_ALL, CFSS_SELECT_VOLUME_DEFAULT); }, 0, ""},
        {[this] { return ExecuteEnginePrePostSnapTask(PREPOST_SNAP_CMD_PHASE_PRE); }, 0, preTask},
        {[this] { return PluginPreSnap(); }, 0, ""},
        {[this] { return SnapResources(); }, 0, ""},
        {[this] { return MountVolumeSnapshots(); }, 0, ""},
        {[this] { return PluginPostSnap(); }, 0, ""},
        {[this] { return ExecuteEnginePrePostSnapTask(PREPOST_SNAP_CMD_PHASE_POST); }, 0, postTask},
        {[this] { return UploadMetadata(); }, 0, ""},
        {[this] { return IndexContent(); }, 0, ""},
        {[this] { return UpdateJobPhaseInfo(); }, 0, ""},
        {[this] { return UnmountVolumeSnapshots(); }, 0, ""},
    };
    return RunSteps(FXLOC, steps, CsSnapStepPoll::AfterEachStep);
}

namespace {
// Sends the events queued since the last completion, in queue order, and counts them as sent
// whatever the job manager answered: a refused event is not retried on a later completion.
void SendQueuedEvents(std::vector<EventMessageItem_t>& queue, size_t& sent, ZTBkpJobClient& client)
{
    for (; sent < queue.size(); ++sent) {
        const EventMessageItem_t& event = queue[sent];
        if (event.m_Type < FSS_EVENT_INFO || event.m_Type > FSS_EVENT_PENDING_CAUSE) {
            // Nothing is sent for it, so its arguments must not wait on the client either: they
            // would be attached to the next event that is sent.
            ZTLOG(LOG_ERROR, "Skipping queued event [0x%x] of unknown type [%d].",
                  static_cast<unsigned int>(event.m_EventId), static_cast<int>(event.m_Type));
            continue;
        }
        for (const std::string& argument : event.m_Args) {
            client << argument.c_str();
        }
        switch (event.m_Type) {
        case FSS_EVENT_INFO:
            client.InfoEvent(event.m_EventId, 0, 0);
            break;
        case FSS_EVENT_MINOR:
            client.MinorEvent(event.m_EventId, 0, 0);
            break;
        case FSS_EVENT_MAJOR:
            client.MajorEvent(event.m_EventId, 0, 0);
            break;
        case FSS_EVENT_PENDING_CAUSE:
            client.setPendingCause(event.m_EventId, nullptr, false, EV_MSG_TYPE_JOB, 0, 0, 0, false, 0, 0, 0, 0);
            break;
        }
    }
}
}  // namespace

// A second completion would hand the next-phase text over again and complete the job anew,
// possibly with another status: the job manager hears of the outcome once.
CYqError CsFileSystemSnapshotBackup::SetComplete(bool success)
{
    ZTLOG_TRACE_IN();
    CsFileSystemSnapshotBackupPrivate& state = *m_ptrPrivate;
    if (state.m_bOutcomeReported) {
        ZTLOG(LOG_INFO, "The job's outcome was already reported; nothing more is sent [%s].",
              state.m_OutcomeResult.IsError() ? state.m_OutcomeResult.AsString().c_str() : "success");
        return state.m_OutcomeResult;
    }
    state.m_OutcomeResult = ReportOutcome(success);
    state.m_bOutcomeReported = true;
    return state.m_OutcomeResult;
}

CYqError CsFileSystemSnapshotBackup::ReportOutcome(bool success)
{
    if (!m_ptrJobBag) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Invalid job bag object");
    }
    CsJobBag& bag = *m_ptrJobBag;

    if (PrintPerformanceStatistics().IsError()) {
        ZTLOG(LOG_ERROR, "Error printing job performance statistics");
    }
    if (bag.IsOfflineBackupMode()) {
        return CYqError::Success();
    }
    if (!bag.m_ptrBkpJobClient) {
        // A job whose objects were never connected cannot be reported; saying success here
        // would hide that the job manager never heard of the outcome.
        return FXErrorUtil::ErrorInt(FXLOC, 1, "No job manager client to report the job's outcome to.");
    }
    ZTBkpJobClient& client = *bag.m_ptrBkpJobClient;

    if (bag.IsConvertToFull()) {
        bool changed = client.changeBkpLevelToFull();
        bool updated = client.updateInfo(false, nullptr);
        if (!changed || !updated) {
            ZTLOG(LOG_ERROR, "Error updating job manager for backup level conversion to FULL.");
        }
    }

    SendQueuedEvents(bag.m_EventMessages, m_ptrPrivate->m_nEventsSent, client);

    const bool failJob = bag.IsFailJob();
    std::string nextPhase;
    if (success && !failJob) {
        const long long startTime = bag.GetJobStartTime();
        nextPhase = bag.GetNextPhaseParams();
        nextPhase += " -ab 0";
        nextPhase += FXFormat(" -iRef %lld", startTime);
        nextPhase += " -c 0";
        nextPhase += FXFormat(" -appType %lld", bag.GetAppTypeID());
        if (bag.IsSkipCatalog() && bag.GetIndexingVersion() == 2) {
            nextPhase += FXFormat(" -r %lld", startTime);
        }
        if (bag.IsFollowMountPoints()) {
            nextPhase += " -mountPath";
        }
        ZTLOG(LOG_INFO, "Successfully set job reference time [%s] => [%s]", nextPhase.c_str(),
              CTimeStamp::FromUnixTime(startTime).AsString().c_str());
    }

    // A job whose next phase cannot be told how to start must not be reported as a success; it
    // is still completed, as failed, so that the job manager does not wait for it.
    CYqError handOver;
    if (!nextPhase.empty()) {
        if (!client.concatPhaseParams(nextPhase.c_str(), ZTJOB_STRCAT_APPEND)) {
            handOver = FXErrorUtil::ErrorInt(FXLOC, 1, "Error setting the reference time phase parameter.");
        } else if (!client.updateInfo(false, nullptr)) {
            handOver = FXErrorUtil::ErrorInt(FXLOC, 1, "Error updating job reference time.");
        }
        if (handOver.IsError()) {
            ZTLOG(LOG_ERROR, "%s", handOver.AsString().c_str());
        }
    }

    ZTJobStatus status = ZTJOB_STATUS_FAILED;
    ZTJobStatusFor statusFor = 1;
    if (failJob) {
        statusFor = 2;
    } else if (success && !handOver.IsError()) {
        if (bag.m_nFailedContent == 0) {
            status = ZTJOB_STATUS_SUCCESS;
        } else if (bag.m_nSuccessfulSnaps != 0) {
            status = ZTJOB_STATUS_PARTIAL_SUCCESS;
        }
    }
    ZTLOG(LOG_INFO, "Completing job with status [%d] for [%d].", status, statusFor);
    CYqError completed;
    if (!client.complete(status, statusFor, 0, 0)) {
        completed = FXErrorUtil::ErrorInt(FXLOC, 1, "Error reporting the job's completion status [%d].", status);
        ZTLOG(LOG_ERROR, "%s", completed.AsString().c_str());
    }

    if (bag.m_ptrJobCtrlClient) {
        bag.m_ptrJobCtrlClient->finishedWorkWithoutExit(kFinishedWorkTimeout);
    }
    return handOver.IsError() ? handOver : completed;
}

CYqError CsFileSystemSnapshotBackup::Abort(CFSSAbortSnapPhases phases)
{
    ZTLOG_TRACE_IN();
    ZTLOG(LOG_INFO, "Aborting job, phases [0x%X].", phases);
    m_ptrJobBag->SetJobStatusAborting(true);

    // Every step runs whatever the earlier ones answered: each releases something of its own.
    // The first failure is the one returned, so a later success cannot hide it.
    CYqError result;
    auto keep = [&result](CYqError step, const char* format) {
        if (!step.IsError()) {
            return;
        }
        ZTLOG(LOG_ERROR, format, step.AsString().c_str());
        if (!result.IsError()) {
            result = step;
        }
    };

    // A refresh that finds no snapshot of the job (a job that failed before its snapshots, or
    // whose snapshots are gone) leaves nothing for it to undo: the release steps below still run
    // on the record the job kept, and their results decide. A refresh the manager refused still
    // counts, since then nobody knows what is left.
    CYqError refreshed = UpdateSnapshotInfo();
    if (FXErrorUtil::IsInt(refreshed, CSSNAP_ERR_NOT_FOUND)) {
        ZTLOG(LOG_INFO, "No snapshot of the job to refresh [%s].", refreshed.AsString().c_str());
    } else {
        keep(refreshed, "Failure encountered while updating local snapshot info [%s].");
    }
    if (phases & CFSS_ABORT_UNQUIESCE) {
        keep(UnquiesceResources(true), "Failure encountered while unquiescing resources [%s].");
    }
    if (phases & CFSS_ABORT_UNMOUNT) {
        keep(UnmountVolumeSnapshots(), "Failure encountered while unmounting snapshots [%s].");
    }
    if (phases & CFSS_ABORT_DELETE_SNAPSHOTS) {
        keep(DeleteVolumeSnapshots(), "Failure encountered while deleting snapshots [%s].");
    }
    // The post-snapshot task is the subclient's own script: its failure is logged, but the abort
    // answers for what the job itself held.
    if ((phases & CFSS_ABORT_POST_SNAP_TASK) && m_ptrJobBag->IsPreSnapScriptExecuted()) {
        CYqError task = ExecutePrePostSnapTask(PREPOST_SNAP_CMD_PHASE_POST);
        if (task.IsError()) {
            ZTLOG(LOG_ERROR, "Failure encountered during post snap task operation [%s].", task.AsString().c_str());
        }
    }
    return result.IsError() ? result.Push(FXLOC) : result;
}

CYqError CsFileSystemSnapshotBackup::UpdateJobPhaseInfo()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}
