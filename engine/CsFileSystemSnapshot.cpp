// Construction, the composite phases and the default steps of the snapshot layer.
#include "engine/CsFileSystemSnapshot.h"

#include <new>

#include "context/SXSnapDiagId.h"
#include "engine/CsFileSystemSnapshotPrivate.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"

namespace {
// Logged whenever either source turns the crash-consistent switch on, so it can appear twice in
// one Init.
const char* const kCrashConsistentLine = "*** Will create crash consistent snapshot.";

// Reserve field 1 of a snapshot request.
enum : int {
    RESERVE1_DATA_CLASSIFIER = 0x1,
    RESERVE1_FULL_BACKUP = 0x2,
    RESERVE1_CRASH_CONSISTENT = 0x4,
};

// Copy parameter type written on every request; the copy parameter beside it is always 0.
const int kCopyParamTypeDefault = 2;
}  // namespace

// Defaults are set here and again in Init, which also builds the private part and applies the
// crash-consistent and horizontal switches from the bags.
CsFileSystemSnapshot::CsFileSystemSnapshot()
    : m_InitializeSnapPhases(CFSS_INITIALIZE_SNAP_DEFAULT),
      m_SelectVolumePhases(CFSS_SELECT_VOLUME_DEFAULT),
      m_SelectContentPhases(CFSS_SELECT_CONTENT_ALL),
      m_CreateSnapshotPhases(CFSS_CREATE_SNAPSHOT_ALL)
{
    ZTLOG_TRACE_IN();
    Init();
}

CsFileSystemSnapshot::~CsFileSystemSnapshot()
{
    // Releases the private part; it was built with nothrow new, so it may already be null.
    m_ptrPrivate.reset();
}

// Runs once, after the base part has built both bags. The two switches are fixed in the snap bag
// here and never cleared: either source of the crash-consistent switch is enough.
void CsFileSystemSnapshot::Init()
{
    // An allocation failure leaves the private part null instead of throwing.
    m_ptrPrivate.reset(new (std::nothrow) CsFileSystemSnapshotPrivate());
    m_InitializeSnapPhases = CFSS_INITIALIZE_SNAP_DEFAULT;
    m_SelectVolumePhases = CFSS_SELECT_VOLUME_DEFAULT;
    m_SelectContentPhases = CFSS_SELECT_CONTENT_ALL;
    m_CreateSnapshotPhases = CFSS_CREATE_SNAPSHOT_ALL;

    // Either the job's diagnostic or the platform setting turns the switch on; neither turns it
    // off, so a true set earlier stays.
    if (m_ptrJobBag->IsDiagEnabled(SXSnapDiagId::idCreateCrashConsistentSnap, false)) {
        ZTLOG(LOG_INFO, "%s", kCrashConsistentLine);
        m_ptrSnapBag->SetCreateCrashConsistentSnap(true);
    }

    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long crashConsistent = 0;
    // The setting counts only when the read reports success and the value read is nonzero.
    if (settings.getNumber("FileSystemAgent", "nCreateCrashConsistentSnap", &crashConsistent) != 0 &&
        crashConsistent != 0) {
        ZTLOG(LOG_INFO, "%s", kCrashConsistentLine);
        m_ptrSnapBag->SetCreateCrashConsistentSnap(true);
    }

    // Only this switch selects horizontal order; the direct backup fills each item's record only
    // in that order.
    if (m_ptrJobBag->IsDiagEnabled(SXSnapDiagId::idSnapResourcesHorizontal, false)) {
        ZTLOG(LOG_INFO, "Enabling horizontal resource snap mode.");
        m_ptrSnapBag->SetSnapCreationSequence(CSSNAP_CREATION_SEQUENCE_HORIZONTAL);
    }
}

CYqError CsFileSystemSnapshot::PollQuitFlag()
{
    // Without a job bag or a job control client there is no flag to read, so the poll never fails.
    if (!m_ptrJobBag || !m_ptrJobBag->m_ptrJobCtrlClient) {
        return CYqError();
    }
    // A set quit flag becomes an error, which RunSteps and CreateThroughSnapManager return at once
    // so no later step starts.
    if (m_ptrJobBag->m_ptrJobCtrlClient->checkQuitFlag()) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Snap backup interrupted");
    }
    return CYqError();
}

CYqError CsFileSystemSnapshot::RunSteps(const FXCodeLocation& caller, const CsSnapStep* steps, size_t count,
                                        CsSnapStepPoll poll, unsigned int phases)
{
    // Steps run in table order; the first failure ends the run and every later step is skipped.
    for (const CsSnapStep* step = steps; step != steps + count; ++step) {
        // A step whose phase is 0 always runs; otherwise its bit must be in the mask. Example:
        // phases 0x3 run steps with phase 0x1 or 0x2 and skip one with 0x4.
        if (step->phase != 0 && (phases & step->phase) == 0) {
            continue;
        }
        CYqError result = step->run();
        if (result.IsError()) {
            // A nonzero pending cause is queued on the job bag before the error is returned.
            if (step->pendingCause != 0) {
                m_ptrJobBag->AddPendingEventMessage(step->pendingCause);
            }
            // A step's message, when given, is pushed as text above the step's own error; an empty
            // message pushes only the caller's location.
            return step->message.empty() ? result.Push(caller) : result.Push(caller, "%s", step->message.c_str());
        }
        // Polling follows each successful step, the last one included, so a quit seen after the
        // final step still fails the run.
        if (poll == CsSnapStepPoll::AfterEachStep) {
            result = PollQuitFlag();
            if (result.IsError()) {
                return result.Push(caller);
            }
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::InitializeSnap(CFSSInitializeSnapPhases)
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::SelectSnapContent(CFSSSelectContentPhases contentPhases,
                                                 CFSSSelectVolumePhases volumePhases)
{
    ZTLOG_TRACE_IN();
    // Volume selection is the only part whose failure ends this call.
    if (contentPhases & CFSS_SELECT_CONTENT_VOLUMES) {
        CYqError error = SelectFileSystemVolumes(volumePhases);
        if (error.IsError()) {
            return error.Push(FXLOC, "Failed to select filesystem volumes with phases [0x%X]", volumePhases);
        }
    }
    // Volume resources and subclient properties only enrich the job: their failures are noted
    // and the selection still stands.
    if (contentPhases & CFSS_SELECT_CONTENT_VOLUME_RESOURCES) {
        CYqError error = CreateVolumeResources();
        if (error.IsError()) {
            ZTLOG(LOG_INFO, "Failed to collect properties for local volumes.");
        }
    }
    if (contentPhases & CFSS_SELECT_CONTENT_SUBCLIENT_PROPERTIES) {
        CYqError error = EnumerateSubClientProperties();
        if (error.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to collect subclient properties. Error=%s", error.AsString().c_str());
        }
    }
    return CYqError::Success();
}

// The steps of shadow creation in their fixed order (not the order of the bit values). The
// resource ordering polls the quit flag around the whole phase, so the table polls never.
CYqError CsFileSystemSnapshot::CreateShadow(CFSSCreateSnapshotPhases phases)
{
    ZTLOG_TRACE_IN();
    // Each entry holds the action, the pending cause queued on failure, the message and the
    // enabling phase bit. The parameters step calls the virtual SetVolumeSnapshotParameters, so an
    // override such as the direct backup's runs here on the job's request.
    const CsSnapStep steps[] = {
        {[this] { return ReserveArchiveFiles(); }, CFSS_PENDING_EVENT_ARCHIVE_RESERVE_FAILED, "",
         CFSS_CREATE_SNAPSHOT_RESERVE_ARCHIVE_FILES},
        {[this] { return SetVolumeSnapshotParameters(*m_ptrSnapBag->m_ptrVolSnapInfo); }, 0, "",
         CFSS_CREATE_SNAPSHOT_SET_VOLUME_PARAMETERS},
        {[this] { return PrepareSnap(); }, 0, "", CFSS_CREATE_SNAPSHOT_PREPARE},
        {[this] { return MidQuiesceResources(false); }, 0, "", CFSS_CREATE_SNAPSHOT_MID_QUIESCE},
        {[this] { return CreateSnap(); }, 0, "", CFSS_CREATE_SNAPSHOT_CREATE},
        {[this] { return UpdateSnapshotTables(); }, CFSS_PENDING_EVENT_SNAPSHOT_UPDATE_FAILED, "",
         CFSS_CREATE_SNAPSHOT_UPDATE_TABLES},
        {[this] { return UpdateSnapshotInfo(); }, CFSS_PENDING_EVENT_SNAPSHOT_UPDATE_FAILED, "",
         CFSS_CREATE_SNAPSHOT_UPDATE_INFO},
    };
    // Never polls: a caller that wants quit checks polls around this whole call.
    return RunSteps(FXLOC, steps, CsSnapStepPoll::Never, phases);
}

// The defaults do nothing and succeed, so the table's prepare and create steps are no-ops unless
// overridden.
CYqError CsFileSystemSnapshot::PrepareSnap()
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::CreateSnap()
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::SelectFileSystemVolumes(CFSSSelectVolumePhases)
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::GetMetadataFiles(std::map<std::string, std::string>&)
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::GetSnapshotVolumes()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

// The request parameters every snapshot engine needs. Ids go to the snapshot manager at their
// full width: a job id above 32 bits would otherwise name another job's snapshots.
CYqError CsFileSystemSnapshot::SetVolumeSnapshotParameters(SMVolSnapInfo& record)
{
    ZTLOG_TRACE_IN();
    record.setSourceClientId(m_ptrJobBag->GetClientID());
    record.setCopyParamType(kCopyParamTypeDefault);
    record.setCopyParam(0);
    // The engine comes from the job bag as stored and is narrowed to int; the direct backup
    // overrides it afterwards.
    record.setSnapShotEngineId(static_cast<int>(m_ptrJobBag->GetSnapEngineType()));
    record.setJobId(m_ptrJobBag->GetJobID());

    // Example: a full backup with crash-consistent snapshots and no data classifier gives 0x2 |
    // 0x4 = 0x6.
    int reserve = 0;
    if (m_ptrJobBag->IsUseDataClassifier()) {
        reserve |= RESERVE1_DATA_CLASSIFIER;
    }
    if (m_ptrJobBag->GetBackupType() == ZT_BKP_LEVEL_FULL) {
        reserve |= RESERVE1_FULL_BACKUP;
    }
    if (m_ptrSnapBag->IsCreateCrashConsistentSnap()) {
        reserve |= RESERVE1_CRASH_CONSISTENT;
    }
    record.setReserveField1(reserve);
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::UpdateSnapshotTables()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::IsVolumeEligibleToSnap(const std::string&, bool&)
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::CreateVolumeResources()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::CreateVolumeResourceFile()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::QuiesceResources(bool)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::MidQuiesceResources(bool)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::UnquiesceResources(bool)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::QuiesceResources(boost::shared_ptr<CsSnapItem>, bool)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::MidQuiesceResources(boost::shared_ptr<CsSnapItem>, bool)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::UnquiesceResources(boost::shared_ptr<CsSnapItem>, bool)
{
    return CYqError::Success();
}

// Builds one error from what the manager left in the request: the overall status and text when
// either is set, then one clause per snapshot with a nonzero error code, a nonzero status or some
// text.
CYqError CsFileSystemSnapshot::SnapManagerRefusal(const FXCodeLocation& location, const char* operation,
                                                  const SMVolSnapInfo& request)
{
    std::string reason;
    if (request.getStatus() != 0 || !request.getErrorText().empty()) {
        reason = FXFormat(": status [%d] [%s]", request.getStatus(), request.getErrorText().c_str());
    }
    for (SMVolSnapInfo::SMSnapList::const_iterator snap = request.snapListBegin(); snap != request.snapListEnd();
         ++snap) {
        if (snap->getErrorCode() == 0 && snap->getStatus() == 0 && snap->getErrorText().empty()) {
            continue;
        }
        // The volume a snapshot belongs to comes from the request's map.
        std::string volume;
        // The loop stops at the first map entry for this snapshot whose volume is in the request;
        // with no match the clause shows "volume []".
        for (SMVolSnapInfo::SMVolSnapMapList::const_iterator entry = request.volSnapMapListBegin();
             entry != request.volSnapMapListEnd() && volume.empty(); ++entry) {
            if (entry->getSMSnapId() != snap->getSMSnapId()) {
                continue;
            }
            for (SMVolSnapInfo::SMVolumeList::const_iterator it = request.volumeListBegin();
                 it != request.volumeListEnd(); ++it) {
                if (it->getSMVolumeId() == entry->getSMVolumeId()) {
                    volume = it->getSourcePath();
                    break;
                }
            }
        }
        // Example clause: "; volume [/data] snapshot [3]: status [1] error [5] [text]".
        reason += FXFormat("; volume [%s] snapshot [%d]: status [%d] error [%d] [%s]", volume.c_str(),
                           snap->getSMSnapId(), snap->getStatus(), snap->getErrorCode(),
                           snap->getErrorText().c_str());
    }
    // Empty only when the overall status is 0 with no text and every snapshot reports nothing.
    if (reason.empty()) {
        return FXErrorUtil::ErrorInt(location, 1, "The snapshot manager refused %s and gave no reason.", operation);
    }
    return FXErrorUtil::ErrorInt(location, 1, "The snapshot manager refused %s%s", operation, reason.c_str());
}

CYqError CsFileSystemSnapshot::AskSnapManager(SMVolSnapInfo& request, SMOpMode mode,
                                              bool (ZTSnapClientAPI::*operation)(SMVolSnapInfo&),
                                              const char* operationName, const char* failure)
{
    // The mode is written into the request before the call, so the request keeps the last mode
    // used.
    request.setOpMode(mode);
    ZTSnapClientAPI client;
    // A false return becomes the refusal error built from the request, with the caller's failure
    // text pushed above it.
    if (!(client.*operation)(request)) {
        return SnapManagerRefusal(FXLOC, operationName, request).Push(FXLOC, "%s", failure);
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::CreateThroughSnapManager(const FXCodeLocation& caller, const SnapManagerCreation& how)
{
    // A quit seen here stops the sequence before the pre-snapshot phases run.
    if (how.pollFirst) {
        CYqError result = PollQuitFlag();
        if (result.IsError()) {
            return result.Push(caller);
        }
    }
    // The lambdas hold this reference and how by reference; both stay valid because RunSteps runs
    // every step before this function returns.
    SMVolSnapInfo& request = *m_ptrSnapBag->m_ptrVolSnapInfo;
    // The pre-snapshot phases are called through the qualified base name so a subclass's
    // CreateShadow override is not re-entered, which would start this sequence again.
    const CsSnapStep steps[] = {
        {[this] { return CsFileSystemSnapshot::CreateShadow(CFSS_CREATE_SNAPSHOT_PRE_PHASES); }, 0,
         how.prePhasesFailure},
        {[&request, &how] {
             // A beforePrepare failure is returned before the manager is asked, so nothing is
             // prepared.
             if (how.beforePrepare) {
                 CYqError changed = how.beforePrepare(request);
                 if (changed.IsError()) {
                     return changed;
                 }
             }
             return AskSnapManager(request, how.prepareMode, &ZTSnapClientAPI::prepareVolumeSnaps,
                                   "prepareVolumeSnaps", "Failed to prepare volume snapshots.");
         },
         0, ""},
        {[&request, &how] {
             // beforeCreate cannot fail; it runs right before the create and only after a
             // successful prepare.
             if (how.beforeCreate) {
                 how.beforeCreate(request);
             }
             // The create always goes in execute mode, whatever prepareMode is.
             return AskSnapManager(request, SMOPMODE_EXECUTE, &ZTSnapClientAPI::createVolumeSnaps,
                                   "createVolumeSnaps", "Failed to create volume snapshots.");
         },
         0, ""},
    };
    // Polls after the pre-snapshot phases, after the prepare and after the create; a quit seen
    // after the create fails the call although the snapshots exist.
    return RunSteps(caller, steps, CsSnapStepPoll::AfterEachStep);
}
