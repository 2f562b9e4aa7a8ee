// The direct snapshot backup: volume parameters, shadow creation and registration.
#include "direct/CsFileSystemDirectSnapshotBackup.h"

#include <cctype>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/CsSnapContent.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"
#include "platform/core/FXString.h"
#include "platform/os/FXPath.h"

namespace {
// Bits of reserve field 1, OR-ed by ReserveBits; they have the same values the snapshot layer
// writes on the job's request, so item records and the request carry matching bits.
enum : int {
    RESERVE1_DATA_CLASSIFIER = 0x1,
    RESERVE1_FULL_BACKUP = 0x2,
    RESERVE1_CRASH_CONSISTENT = 0x4,
};
// Values each item record receives; copy parameter type 2 with copy parameter 0 matches what the
// snapshot layer writes on the request.
const int kCopyParamTypeDefault = 2;
const int kPruneFlags = 1;
const int kMountStatusNone = 0;
// Compared with the job bag's backup type to decide the full-backup bit.
const long long kFullBackup = 1;

// Factory callback; it ignores its flag, and the nothrow new yields null instead of throwing when
// allocation fails.
CsFileSystemSnapshotBackup* CreateDirectSnapshotBackup(bool)
{
    return new (std::nothrow) CsFileSystemDirectSnapshotBackup();
}

// The comma expression makes the registration run during static initialization of this file; the
// stored true only gives the call a place to live.
const bool g_Registered = (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_DIRECT,
                                                                                  CreateDirectSnapshotBackup),
                           true);

// Source paths compare ignoring letter case (ASCII, as FXString::CompareNoCase compares).
std::string CaseKey(const std::string& text)
{
    // Each byte of a copy is lowered; the unsigned char cast keeps bytes above 0x7F out of
    // tolower's undefined range. Example: "/Data/Set" becomes "/data/set".
    std::string key(text);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}
}  // namespace

// Delegates so that a subclass passing its own type goes through the same Init.
CsFileSystemDirectSnapshotBackup::CsFileSystemDirectSnapshotBackup()
    : CsFileSystemDirectSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT)
{
}

CsFileSystemDirectSnapshotBackup::CsFileSystemDirectSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemSimpleSnapshotBackup(type)
{
    // Runs after the simple base's own Init, so the values set here are the ones that stay.
    Init();
}

CsFileSystemDirectSnapshotBackup::~CsFileSystemDirectSnapshotBackup() {}

void CsFileSystemDirectSnapshotBackup::Init()
{
    m_SelectVolumePhases = 1;
    // Volume selection and volume resources only; SelectSnapContent checks each bit, so subclient
    // properties are never enumerated for this kind.
    m_SelectContentPhases = CFSS_SELECT_CONTENT_VOLUMES | CFSS_SELECT_CONTENT_VOLUME_RESOURCES;
}

std::string CsFileSystemDirectSnapshotBackup::UniqueIdentifier(unsigned long long tarnholdId, long long jobId,
                                                               long long refTime, int snapId)
{
    // Example: Tarnhold id 7, job 42, reference time 1000 and snapshot 3 give "7_42_1000_3"; equal
    // inputs always give equal text.
    return FXFormat("%llu_%lld_%lld_%d", tarnholdId, jobId, refTime, snapId);
}

int CsFileSystemDirectSnapshotBackup::ReserveBits()
{
    // Read from the current bags on each call. Example: data classifier on, crash-consistent
    // snapshot on, not a full backup gives 0x1 | 0x4 = 0x5.
    int reserve = 0;
    if (m_ptrJobBag->IsUseDataClassifier()) {
        reserve |= RESERVE1_DATA_CLASSIFIER;
    }
    if (m_ptrJobBag->GetBackupType() == kFullBackup) {
        reserve |= RESERVE1_FULL_BACKUP;
    }
    if (m_ptrSnapBag->IsCreateCrashConsistentSnap()) {
        reserve |= RESERVE1_CRASH_CONSISTENT;
    }
    return reserve;
}

CYqError CsFileSystemDirectSnapshotBackup::SetVolumeSnapshotParameters(SMVolSnapInfo& request)
{
    ZTLOG_TRACE_IN();
    const long long engine = m_ptrJobBag->GetSnapEngineType();
    // Any other engine is overridden: the request gets 81 at once and the job bag is asked to keep
    // it; a refusal there is only logged, since the request is forced to 81 again after the base
    // step.
    if (engine != kDirectSnapEngine) {
        ZTLOG(LOG_INFO, "Snap engine type returned [%llu] was not FS Direct, resetting.",
              static_cast<unsigned long long>(engine));
        request.setSnapShotEngineId(static_cast<int>(kDirectSnapEngine));
        CYqError stored = m_ptrJobBag->SetSnapEngineType(kDirectSnapEngine);
        if (stored.IsError()) {
            ZTLOG(LOG_ERROR, "The job bag keeps its snap engine type; the snapshots still use engine [%lld] [%s].",
                  kDirectSnapEngine, stored.AsString().c_str());
        }
    }
    const int reserve = ReserveBits();
    // Item records are filled only in horizontal order, which the snapshot layer's Init turns on
    // from a diagnostic; in vertical order only the job's request is set.
    if (m_ptrSnapBag->GetSnapCreationSequence() == CSSNAP_CREATION_SEQUENCE_HORIZONTAL) {
        // Runs before the base parameters, so a failure returns before the request's client, job
        // id and reserve bits are written.
        CYqError result = FillItemRecords(request, reserve);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // The base writes client, copy parameters, job id and reserve bits on the request; its error
    // is returned only after the engine override below, so the request carries 81 either way.
    CYqError result = CsFileSystemSnapshot::SetVolumeSnapshotParameters(request);
    // The layer takes the engine from the job bag, which may not have taken 81.
    request.setSnapShotEngineId(static_cast<int>(kDirectSnapEngine));
    return result.IsError() ? result.Push(FXLOC) : result;
}

CYqError CsFileSystemDirectSnapshotBackup::FillItemRecords(const SMVolSnapInfo& request, int reserve)
{
    // Without backup content there are no items and so no records; the step succeeds doing
    // nothing.
    CsSnapContentPtr content = m_ptrJobBag->m_ptrBackupContent;
    if (!content) {
        return CYqError::Success();
    }
    // The first volume of the request for each source path.
    std::unordered_map<std::string, const SMVolumeInfo*> byPath;
    // emplace leaves an existing key alone, so when two volumes share a path up to case, for
    // example "/Data" and "/data", the first in request order is the one copied.
    for (SMVolSnapInfo::SMVolumeList::const_iterator it = request.volumeListBegin(); it != request.volumeListEnd();
         ++it) {
        byPath.emplace(CaseKey(it->getSourcePath()), &*it);
    }
    // The volumes every item's record receives: those the content's items name, in content
    // order. An item that names none fails the step before any record is touched by it.
    std::vector<std::pair<std::string, const SMVolumeInfo*>> volumes;
    // One entry per item, null when its text matches no request volume; an item that appears twice
    // in the content gives two entries and so two copies.
    for (CsSnapContent::ItemIterator it = content->ItemListBegin(); it != content->ItemListEnd(); ++it) {
        const std::string text = (*it)->AsString();
        auto found = byPath.find(CaseKey(text));
        volumes.emplace_back(text, found == byPath.end() ? nullptr : found->second);
    }

    const long long clientId = m_ptrJobBag->GetClientID();
    const long long jobId = m_ptrJobBag->GetJobID();
    // Example: items "/a" and "/b" with request volumes "/A", "/b" and "/c": every record that
    // names no volumes gets copies of "/A" then "/b", not only its own item's volume, and "/c" is
    // never copied.
    for (CsSnapContent::ItemIterator outer = content->ItemListBegin(); outer != content->ItemListEnd(); ++outer) {
        // A null record ends the whole step; records of earlier items keep what was already
        // written to them.
        SMVolSnapInfoPtr record = (*outer)->GetSMVolSnap();
        if (!record) {
            return FXErrorUtil::ErrorInt(FXLOC, 1, "Failed to allocate SM vol snap info content object.");
        }
        // Same parameters as the base writes on the request, except the engine is fixed to 81 and
        // the reserve bits come precomputed from the caller.
        record->setSourceClientId(clientId);
        record->setCopyParamType(kCopyParamTypeDefault);
        record->setCopyParam(0);
        record->setSnapShotEngineId(static_cast<int>(kDirectSnapEngine));
        record->setJobId(jobId);
        record->setReserveField1(reserve);
        // Parameters above are rewritten on every run, while volumes are added only to an empty
        // record, so repeated calls never add a second set.
        if (record->numOfVolumes() != 0) {
            ZTLOG(LOG_DETAIL, "The record of [%s] already names its volumes.", (*outer)->AsString().c_str());
            continue;
        }
        // All entries are checked before any addVolume, so a record gets every volume or none; its
        // parameters are already set when this check fails.
        for (const auto& volume : volumes) {
            if (volume.second == nullptr) {
                return FXErrorUtil::ErrorInt(FXLOC, 1, "Failed to find reference SMVolume entry for [%s].",
                                             volume.first.c_str());
            }
        }
        for (const auto& volume : volumes) {
            ZTLOG(LOG_INFO, "Adding local SMVolume entry for LUN [%s].", volume.first.c_str());
            record->addVolume(*volume.second, true);
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemDirectSnapshotBackup::CompleteVolumes(SMVolSnapInfo& request)
{
    // Every volume of the request is rewritten; the first mount point that cannot be resolved
    // stops the loop, leaving earlier volumes completed and later ones unchanged.
    const long long appId = m_ptrJobBag->GetAppID();
    for (SMVolSnapInfo::SMVolumeList::iterator it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        const std::string path = it->getSourcePath();
        // The device is read before it is overwritten with the path below, so a device already
        // present becomes the GUID as it stands.
        std::string guid = it->getSourceDevice();
        if (guid.empty()) {
            // A UNC path is not resolved through a mount point: its leading "/UNC-NT_" or
            // "UNC-NT_", ignoring case, becomes two backslashes, so "/UNC-NT_host/share" gives
            // "\\host/share".
            if (IsUncPath(path)) {
                guid = path;
                FXString::ReplaceLeftNoCase(guid, "/UNC-NT_", "\\\\");
                FXString::ReplaceLeftNoCase(guid, "UNC-NT_", "\\\\");
            } else {
                CYqError result = FXPath::ZTGetVolumeNameOfMountPoint(path, guid);
                if (result.IsError()) {
                    const std::string reason = result.AsString();
                    return result.Push(FXLOC, "Failed to get the volume name for mount point [%s], error=%s",
                                       path.c_str(), reason.c_str());
                }
            }
        }
        it->setAppId(appId);
        // The device becomes the source path itself while the GUID keeps the resolved name;
        // application id, prune flags and mount status are the same for every volume.
        it->setSourceDevice(path);
        it->setSourceGUID(guid);
        it->setPruneFlags(kPruneFlags);
        it->setMountStatus(kMountStatusNone);
    }
    return CYqError::Success();
}

// Every snapshot that the request's map binds to one of its volumes; the identifier depends on
// the snapshot alone, so a snapshot reached through several volumes gets one text.
void CsFileSystemDirectSnapshotBackup::SetUniqueIdentifiers(SMVolSnapInfo& request)
{
    // Read once per call, so every identified snapshot shares the first three parts of its text.
    const unsigned long long tarnholdId = static_cast<unsigned long long>(m_ptrJobBag->GetTarnholdID());
    const long long jobId = m_ptrJobBag->GetJobID();
    const long long refTime = m_ptrJobBag->GetJobRefTime();

    // A snapshot qualifies only if a map entry ties it to a volume in this request's volume list;
    // any other snapshot keeps its identifier.
    std::unordered_set<int> volumeIds;
    for (SMVolSnapInfo::SMVolumeList::const_iterator it = request.volumeListBegin(); it != request.volumeListEnd();
         ++it) {
        volumeIds.insert(it->getSMVolumeId());
    }
    std::unordered_set<int> snapIds;
    for (SMVolSnapInfo::SMVolSnapMapList::const_iterator it = request.volSnapMapListBegin();
         it != request.volSnapMapListEnd(); ++it) {
        if (volumeIds.count(it->getSMVolumeId())) {
            snapIds.insert(it->getSMSnapId());
        }
    }
    for (SMVolSnapInfo::SMSnapList::iterator it = request.snapListBegin(); it != request.snapListEnd(); ++it) {
        if (snapIds.count(it->getSMSnapId())) {
            it->setUniqueIdentifier(UniqueIdentifier(tarnholdId, jobId, refTime, it->getSMSnapId()));
        }
    }
}

CYqError CsFileSystemDirectSnapshotBackup::CreateShadow(CFSSCreateSnapshotPhases phases)
{
    ZTLOG_TRACE_IN();
    // A call without the pre-snapshot phases runs the layer's own table for its bits, bypassing
    // the simple backup's CreateShadow.
    if (!RunsCreationSequence(phases)) {
        ZTLOG(LOG_DETAIL, "Snapshots of the job were prepared and created with the pre-snapshot phases; phases [0x%X].",
              phases);
        CYqError result = CsFileSystemSnapshot::CreateShadow(phases);
        return result.IsError() ? result.Push(FXLOC) : result;
    }
    // No quit poll before the phases; the prepare, like the create, goes in execute mode.
    SnapManagerCreation how;
    how.prePhasesFailure = "Failed to execute pre - snapshot phases.";
    how.prepareMode = SMOPMODE_EXECUTE;
    // Runs inside the prepare step just before the manager is asked: volumes are completed first
    // and the direct flag is OR-ed into the existing action flags only on success; a failure skips
    // the prepare call.
    how.beforePrepare = [this](SMVolSnapInfo& request) {
        CYqError result = CompleteVolumes(request);
        if (!result.IsError()) {
            request.setSnapActionFlags(request.getSnapActionFlags() | kDirectSnapActionFlag);
        }
        return result;
    };
    // Runs only after a successful prepare, so identifiers are written on the request as the
    // prepare left it.
    how.beforeCreate = [this](SMVolSnapInfo& request) { SetUniqueIdentifiers(request); };
    return CreateThroughSnapManager(FXLOC, how);
}

CYqError CsFileSystemDirectSnapshotBackup::Abort(CFSSAbortSnapPhases phases)
{
    // Passes straight to the simple backup's abort, which passes to the job driver's.
    return CsFileSystemSimpleSnapshotBackup::Abort(phases);
}
