/*
 * Runs an in-process snapshot manager whose mutex-guarded state holds, per job, the volumes and
 * snapshots built up by the engine's requests, plus logs of requests, pre/post tasks and deleted
 * snapshots that the static accessors read back. Each request operation builds an Operation, which
 * enters the call point before locking, refuses scripted failures, and logs the request's record
 * when it is destroyed. prepareVolumeSnaps gives out the volume and snapshot ids and map entries
 * that create, mount, unmount and the pre/post steps check for. getVolumeSnaps rebuilds a request
 * from the job's set, and deleteVolumeSnaps drops snapshots and any volume left without one.
 */
#include "platform/snapmanager/ZTSnapClientAPI.h"

#include <algorithm>
#include <boost/optional.hpp>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/archive/ZTArchiveManagerStore.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {

// Set as the request status when the request itself is unusable: it has no volumes, an archive
// file belongs to another job, a volume is unprepared, or a volume has no mount host.
const int kInvalidParameter = 87;

// A snapshot as the manager keeps it. record is what Snapshots reports and the deletion log
// copies; info is the SMSnapInfo copied back into requests.
struct StoredSnap {
    ZTSnapshotRecord record;
    SMSnapInfo info;
};

// One job's snapshot set: the volumes as the engine last sent them, its snapshots, and the
// parameters of its latest request. Volumes and snapshots are found by id through an index of
// their positions (ids are unique in a set: the manager gives them out), so that an operation on
// a request of N volumes costs time in proportion to N.
struct JobSet {
    std::vector<SMVolumeInfo> volumes;
    std::vector<StoredSnap> snaps;  // in creation order
    long long sourceClientId = 0;
    long long appTypeId = 0;
    int snapEngineId = 0;
    int copyParamType = 0;
    long long copyParam = 0;
    int reserveField1 = 0;

    // The pointer addresses an element of volumes, so it is valid only until volumes next grows or
    // is erased.
    SMVolumeInfo* FindVolume(int volumeId)
    {
        auto found = volumeAt.find(volumeId);
        return found == volumeAt.end() ? nullptr : &volumes[found->second];
    }
    StoredSnap* FindSnap(int snapId)
    {
        auto found = snapAt.find(snapId);
        return found == snapAt.end() ? nullptr : &snaps[found->second];
    }
    void Add(const SMVolumeInfo& volume, const StoredSnap& snap)
    {
        // emplace keeps the first position for an id, so an entry added with an id already present
        // is stored but is not found by id.
        volumeAt.emplace(volume.getSMVolumeId(), volumes.size());
        volumes.push_back(volume);
        snapAt.emplace(snap.record.snapId, snaps.size());
        snaps.push_back(snap);
    }
    // After volumes or snapshots were taken out.
    void Reindex()
    {
        // Erasing shifts positions, so both maps are rebuilt from scratch. With duplicate ids the
        // earliest position wins, as in Add.
        volumeAt.clear();
        snapAt.clear();
        for (size_t i = 0; i < volumes.size(); ++i) {
            volumeAt.emplace(volumes[i].getSMVolumeId(), i);
        }
        for (size_t i = 0; i < snaps.size(); ++i) {
            snapAt.emplace(snaps[i].record.snapId, i);
        }
    }

private:
    std::unordered_map<int, size_t> volumeAt;
    std::unordered_map<int, size_t> snapAt;
};

// A request's volume-to-snapshot map by volume id, in map order, and its own snapshot entries by
// id (the first of an id, as SMVolSnapInfo::findSnap gives it), read once per operation.
class RequestIndex {
public:
    // Map entries are grouped by volume id in the request's order. For snapshot entries emplace
    // keeps the first of an id. The stored pointers address the request's own snapshot entries,
    // which Reflect later overwrites in place.
    explicit RequestIndex(SMVolSnapInfo& request)
    {
        for (auto it = request.volSnapMapListBegin(); it != request.volSnapMapListEnd(); ++it) {
            AddMapEntry(it->getSMVolumeId(), it->getSMSnapId());
        }
        for (auto it = request.snapListBegin(); it != request.snapListEnd(); ++it) {
            m_Snaps.emplace(it->getSMSnapId(), &*it);
        }
    }

    // The request's map entries that name the volume.
    const std::vector<int>& SnapsOfVolume(int volumeId) const
    {
        // A static empty vector lets the method return a reference for a volume with no map entry.
        static const std::vector<int> kNone;
        auto found = m_Map.find(volumeId);
        return found == m_Map.end() ? kNone : found->second;
    }
    // Lets a caller that adds map entries to the request after construction keep the index in
    // step.
    void AddMapEntry(int volumeId, int snapId) { m_Map[volumeId].push_back(snapId); }
    void AddSnap(SMSnapInfo* snap) { m_Snaps.emplace(snap->getSMSnapId(), snap); }
    SMSnapInfo* FindSnap(int snapId) const
    {
        auto found = m_Snaps.find(snapId);
        return found == m_Snaps.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<int, std::vector<int>> m_Map;
    std::unordered_map<int, SMSnapInfo*> m_Snaps;
};

// A scripted per-volume failure set by FailVolume; its code defaults to 1.
struct VolumeFailure {
    int code = 1;
    std::string text;
};

struct SnapManagerState {
    std::mutex mutex;
    std::vector<ZTPrePostSnapTaskRecord> tasks;
    std::vector<ZTSnapRequestRecord> requests;
    std::map<long long, JobSet> jobs;
    std::vector<ZTSnapshotRecord> deleted;
    std::map<std::pair<std::string, std::string>, VolumeFailure> volumeFailures;  // (operation, source path)
    // These are the last ids given out, shared across jobs. Pre-increment makes the first id 1, so
    // 0 never names a prepared volume or snapshot.
    int nextVolumeId = 0;
    int nextSnapId = 0;
    int controlHostId = 0;  // the array control host prepare answers; 0: none
};

SnapManagerState& State()
{
    static SnapManagerState* state = new SnapManagerState;  // never destroyed: callers may run at exit
    return *state;
}

// Picks the snapshot job id if set, else the job id, else the first volume's job id, else 0.
// Example: snapJobId 0 and jobId 42 give 42. All zero, or no volumes, groups the request under job
// 0.
long long JobKey(const SMVolSnapInfo& request)
{
    if (request.getSnapJobId() != 0) {
        return request.getSnapJobId();
    }
    if (request.getJobId() != 0) {
        return request.getJobId();
    }
    return request.numOfVolumes() ? request.volumeListBegin()->getJobId() : 0;
}

// Taken before the operation changes the request, so the log shows what the engine sent. answer
// and status are filled in later by Fail or Done.
ZTSnapRequestRecord Describe(const char* operation, const SMVolSnapInfo& request)
{
    ZTSnapRequestRecord record;
    record.operation = operation;
    record.jobId = request.getJobId();
    record.snapJobId = request.getSnapJobId();
    record.sourceClientId = request.getSourceClientId();
    record.appTypeId = request.getAppTypeId();
    record.snapEngineId = request.getSnapShotEngineId();
    record.copyParamType = request.getCopyParamType();
    record.copyParam = request.getCopyParam();
    record.reserveField1 = request.getReserveField1();
    record.opMode = request.getOpMode();
    record.snapActionFlags = request.getSnapActionFlags();
    record.snapActionFlagsEx = request.getSnapActionFlagsEx();
    record.retrieveValidFlags = request.getRetrieveValidFlags();
    record.volumes.assign(request.volumeListBegin(), request.volumeListEnd());
    return record;
}

// An operation on one request: journals the call, answers scripted failures and refusals, and
// records what the manager answered. Runs under the state's lock from Begin on.
class Operation {
public:
    Operation(const char* name, SMVolSnapInfo& request)
        : m_Request(request), m_Record(Describe(name, request)), m_Guard(State().mutex, std::defer_lock)
    {
        std::string detail = FXFormat("job=%lld snapJob=%lld mode=%d flags=%d flagsEx=0x%llx reserve1=%d engine=%d "
                                      "volumes=%zu",
                                      m_Record.jobId, m_Record.snapJobId, static_cast<int>(m_Record.opMode),
                                      m_Record.snapActionFlags, m_Record.snapActionFlagsEx, m_Record.reserveField1,
                                      m_Record.snapEngineId, m_Record.volumes.size());
        // The lock is taken only after Enter returns, so the call point runs without the state's
        // mutex held.
        m_Failure = CallPoints::Instance().Enter(std::string("ZTSnapClientAPI::") + name, detail);
        m_Guard.lock();
    }
    // Runs on every exit path, including refusals. Members are destroyed after this body, so the
    // push still happens under the lock.
    ~Operation() { State().requests.push_back(m_Record); }

    // The scripted failure, a request without volumes, or a volume a test made fail this
    // operation: false is answered, nothing changes.
    bool Refused(bool needsVolumes = true)
    {
        // A scripted failure from the call point takes precedence over every other check.
        if (m_Failure) {
            return Fail(m_Failure->ResultCode(1), m_Failure->message);
        }
        if (needsVolumes && m_Request.numOfVolumes() == 0) {
            return Fail(kInvalidParameter, "The request holds no volume.");
        }
        // The loop condition skips the scan when no volume failure is scripted. Failures scripted
        // for createVolumeSnaps are not applied here: that operation applies them per snapshot
        // instead of refusing the whole request.
        for (auto it = m_Request.volumeListBegin(); !State().volumeFailures.empty() && it != m_Request.volumeListEnd();
             ++it) {
            auto failure = State().volumeFailures.find(std::make_pair(m_Record.operation, it->getSourcePath()));
            if (failure != State().volumeFailures.end() && m_Record.operation != "createVolumeSnaps") {
                return Fail(failure->second.code, failure->second.text);
            }
        }
        return false;
    }

    // Every volume of the request must have been prepared in this request for the job.
    bool RefusedUnprepared(JobSet& set, const RequestIndex& index)
    {
        for (auto it = m_Request.volumeListBegin(); it != m_Request.volumeListEnd(); ++it) {
            // A volume counts as prepared only if the job's set knows its id and this request
            // carries at least one map entry for it. A known volume whose map entries were dropped
            // is refused.
            if (set.FindVolume(it->getSMVolumeId()) == nullptr || index.SnapsOfVolume(it->getSMVolumeId()).empty()) {
                return Fail(kInvalidParameter, FXFormat("Volume [%s] was not prepared.", it->getSourcePath().c_str()));
            }
        }
        return false;
    }

    // Returns true, meaning refused, which Refused and RefusedUnprepared pass on. The request and
    // the log record get the same status.
    bool Fail(int status, const std::string& text)
    {
        m_Request.setStatus(status);
        m_Request.setErrorText(text);
        m_Record.answer = false;
        m_Record.status = status;
        return true;
    }

    // Clears the request's error text. The status stays 0 unless a partial success is being
    // reported.
    bool Done(int status = 0)
    {
        m_Request.setStatus(status);
        m_Request.setErrorText(std::string());
        m_Record.answer = true;
        m_Record.status = status;
        return true;
    }

    bool Answer() const { return m_Record.answer; }

private:
    SMVolSnapInfo& m_Request;
    ZTSnapRequestRecord m_Record;
    boost::optional<CallFailure> m_Failure;
    std::unique_lock<std::mutex> m_Guard;
};

// Keeps the job's copies of the request's volumes and the callers' names of its snapshots.
void Remember(JobSet& set, const SMVolSnapInfo& request)
{
    for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        // Only volumes already in the set are overwritten; an id the set does not hold is ignored,
        // so the set keeps exactly what prepareVolumeSnaps admitted.
        if (SMVolumeInfo* held = set.FindVolume(it->getSMVolumeId())) {
            *held = *it;
        }
    }
    for (auto it = request.snapListBegin(); it != request.snapListEnd(); ++it) {
        if (StoredSnap* held = set.FindSnap(it->getSMSnapId())) {
            // Only the unique identifier is taken from the caller's snapshot entries. Status,
            // times and paths stay the manager's.
            held->info.setUniqueIdentifier(it->getUniqueIdentifier());
            held->record.uniqueIdentifier = it->getUniqueIdentifier();
        }
    }
    // These job-wide parameters are what getVolumeSnaps writes back into a request later.
    set.sourceClientId = request.getSourceClientId();
    set.appTypeId = request.getAppTypeId();
    set.snapEngineId = request.getSnapShotEngineId();
    set.copyParamType = request.getCopyParamType();
    set.copyParam = request.getCopyParam();
    set.reserveField1 = request.getReserveField1();
}

// Copies the manager's view of a snapshot into the request's own entry.
void Reflect(const RequestIndex& index, const StoredSnap& snap)
{
    // Everything but the caller's unique identifier is replaced by the manager's info. Snapshots
    // the request does not list are left alone.
    if (SMSnapInfo* mine = index.FindSnap(snap.record.snapId)) {
        std::string identifier = mine->getUniqueIdentifier();
        *mine = snap.info;
        mine->setUniqueIdentifier(identifier);
    }
}

// The steps around creation: they succeed for a request whose volumes are all prepared, and keep
// what the request carries.
bool AcknowledgePrepared(const char* name, SMVolSnapInfo& request)
{
    Operation op(name, request);
    if (op.Refused()) {
        return false;
    }
    // operator[] creates an empty set for an unknown job, which then refuses every volume as
    // unprepared.
    JobSet& set = State().jobs[JobKey(request)];
    if (op.RefusedUnprepared(set, RequestIndex(request))) {
        return false;
    }
    Remember(set, request);
    return op.Done();
}

// Sets the mount status of every volume of the request with the id.
class MountStatusSetter {
public:
    // Several volume entries may carry the same id, so each id maps to every such entry and Set
    // updates all of them.
    explicit MountStatusSetter(SMVolSnapInfo& request)
    {
        for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
            m_Volumes[it->getSMVolumeId()].push_back(&*it);
        }
    }
    void Set(int volumeId, int status)
    {
        auto found = m_Volumes.find(volumeId);
        if (found != m_Volumes.end()) {
            for (SMVolumeInfo* volume : found->second) {
                volume->setMountStatus(status);
            }
        }
    }

private:
    std::unordered_map<int, std::vector<SMVolumeInfo*>> m_Volumes;
};

}  // namespace

ZT_REGISTER_RESET("ZTSnapClientAPI", {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().tasks.clear();
    State().requests.clear();
    State().jobs.clear();
    State().deleted.clear();
    State().volumeFailures.clear();
    State().nextVolumeId = 0;
    State().nextSnapId = 0;
    State().controlHostId = 0;
})

ZTSnapClientAPI::ZTSnapClientAPI() {}

ZTSnapClientAPI::~ZTSnapClientAPI() {}

bool ZTSnapClientAPI::prepareVolumeSnaps(SMVolSnapInfo& request)
{
    Operation op("prepareVolumeSnaps", request);
    if (op.Refused()) {
        return false;
    }
    const long long job = JobKey(request);
    for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        // Volumes without an archive file skip the ownership check. An archive file the store does
        // not know is also accepted.
        if (it->getArchFileId() == 0) {
            continue;
        }
        boost::optional<ZTArchiveManagerStore::ArchiveFile> file =
            ZTArchiveManagerStore::Instance().FindArchiveFile(static_cast<unsigned long>(it->getArchFileId()));
        // Example: an archive file of job 7 in a request keyed to job 9 fails with 87 before any
        // id is given out, so nothing changes.
        if (file && static_cast<long long>(file->jobId) != job) {
            op.Fail(kInvalidParameter, FXFormat("Archive file [%lld] of volume [%s] belongs to job [%llu], not [%lld].",
                                                it->getArchFileId(), it->getSourcePath().c_str(), file->jobId, job));
            return false;
        }
    }

    JobSet& set = State().jobs[job];
    // A non-zero control host is written into the request. With 0 the request keeps its own value.
    if (State().controlHostId != 0) {
        request.setControlHostId(State().controlHostId);
    }
    RequestIndex index(request);
    for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        // A volume already in the set and already mapped in this request keeps its ids, so
        // repeating prepare with the answered request adds nothing. Any other volume, including a
        // known id without map entries, gets fresh ids.
        bool prepared = set.FindVolume(it->getSMVolumeId()) != nullptr && !index.SnapsOfVolume(it->getSMVolumeId()).empty();
        if (prepared) {
            continue;
        }
        // The new id overwrites the caller's, and the set stores a copy taken after the overwrite.
        // Example: with nextVolumeId 3 and nextSnapId 5, the next new volume gets 4 and its
        // snapshot 6.
        it->setSMVolumeId(++State().nextVolumeId);
        StoredSnap snap;
        snap.record.job = job;
        snap.record.snapId = ++State().nextSnapId;
        snap.record.volumeId = it->getSMVolumeId();
        snap.record.sourcePath = it->getSourcePath();
        snap.record.archFileId = it->getArchFileId();
        snap.info.setSMSnapId(snap.record.snapId);
        set.Add(*it, snap);

        // The snapshot entry and map entry added here are what let later create, mount and unmount
        // calls with this request pass the prepared check.
        request.addSnap(snap.info);
        SMVolSnapMapInfo entry;
        entry.setSMVolumeId(snap.record.volumeId);
        entry.setSMSnapId(snap.record.snapId);
        request.addVolSnapMap(entry);
        index.AddMapEntry(snap.record.volumeId, snap.record.snapId);
    }
    // Runs after the loop so it sees the volumes with their new ids.
    Remember(set, request);
    return op.Done();
}

bool ZTSnapClientAPI::preCreateVolumeSnaps(SMVolSnapInfo& request)
{
    return AcknowledgePrepared("preCreateVolumeSnaps", request);
}

bool ZTSnapClientAPI::createVolumeSnaps(SMVolSnapInfo& request)
{
    Operation op("createVolumeSnaps", request);
    if (op.Refused()) {
        return false;
    }
    JobSet& set = State().jobs[JobKey(request)];
    const RequestIndex index(request);
    if (op.RefusedUnprepared(set, index)) {
        return false;
    }
    Remember(set, request);

    // Decide every snapshot first: without partial snapshots one failure creates none.
    struct Outcome {
        StoredSnap* snap;
        const VolumeFailure* failure;
    };
    std::vector<Outcome> outcomes;
    const VolumeFailure* first = nullptr;
    for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        auto failure = State().volumeFailures.find(std::make_pair(std::string("createVolumeSnaps"), it->getSourcePath()));
        const VolumeFailure* fails = failure != State().volumeFailures.end() ? &failure->second : nullptr;
        for (int snapId : index.SnapsOfVolume(it->getSMVolumeId())) {
            StoredSnap* snap = set.FindSnap(snapId);
            // Snapshots that are already created are skipped, so repeating create with the same
            // request retries only the rest and creates nothing twice.
            if (snap == nullptr || snap->info.getSnapStatus() == SMSNAP_STATUS_CREATED) {
                continue;
            }
            outcomes.push_back(Outcome{snap, fails});
            if (fails != nullptr && first == nullptr) {
                first = fails;
            }
        }
    }
    // Without the partial flag, one failing volume leaves every other pending snapshot in its
    // previous state. With it, the others are created and the answer is partial success.
    const bool partial = (request.getSnapActionFlagsEx() & VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP) != 0;
    for (Outcome& outcome : outcomes) {
        StoredSnap& snap = *outcome.snap;
        if (outcome.failure != nullptr) {
            snap.info.setSnapStatus(SMSNAP_STATUS_FAILED);
            snap.info.setStatus(outcome.failure->code);
            snap.info.setErrorCode(outcome.failure->code);
            snap.info.setErrorText(outcome.failure->text);
        } else if (first == nullptr || partial) {
            snap.info.setSnapStatus(SMSNAP_STATUS_CREATED);
            snap.info.setStatus(0);
            snap.info.setErrorCode(0);
            snap.info.setErrorText(std::string());
            snap.info.setCreationTime(static_cast<long long>(time(nullptr)));
            SMVolumeInfo* volume = set.FindVolume(snap.record.volumeId);
            // Example: source device /dev/sdb1 and snapshot 6 give /dev/sdb1@ztsnap_6. A volume
            // without a source device uses its source path instead.
            std::string source = volume && !volume->getSourceDevice().empty() ? volume->getSourceDevice()
                                                                               : snap.record.sourcePath;
            snap.info.setSnapSourceDevice(FXFormat("%s@ztsnap_%d", source.c_str(), snap.record.snapId));
        }
        // The record is refreshed for every outcome, including an unchanged one, and the request's
        // own entry is updated through Reflect.
        snap.record.snapStatus = snap.info.getSnapStatus();
        snap.record.errorCode = snap.info.getErrorCode();
        snap.record.errorText = snap.info.getErrorText();
        Reflect(index, snap);
    }
    if (first == nullptr) {
        return op.Done();
    }
    // Partial success answers true with a non-zero status and empty error text.
    if (partial) {
        op.Done(SMVOLSNAP_STATUS_PARTIAL_SUCCESS);
        return true;
    }
    // The error reported is that of the first failing volume in the request's order.
    op.Fail(first->code, first->text);
    return false;
}

bool ZTSnapClientAPI::postCreateVolumeSnaps(SMVolSnapInfo& request)
{
    return AcknowledgePrepared("postCreateVolumeSnaps", request);
}

bool ZTSnapClientAPI::getVolumeSnaps(SMVolSnapInfo& request)
{
    Operation op("getVolumeSnaps", request);
    // An empty request is allowed here, since this call fills it.
    if (op.Refused(false)) {
        return false;
    }
    request.reset(SMRESET_KEEP_PARAMETERS);
    // JobKey is evaluated after the reset, from whatever the request still holds.
    auto found = State().jobs.find(JobKey(request));
    // A job without snapshots answers success with the request left empty. The job's volumes are
    // returned only together with its snapshots.
    if (found != State().jobs.end() && !found->second.snaps.empty()) {
        JobSet& set = found->second;
        for (const SMVolumeInfo& volume : set.volumes) {
            request.addVolume(volume, false);
        }
        for (const StoredSnap& snap : set.snaps) {
            request.addSnap(snap.info);
            // Map entries are rebuilt from each snapshot's record, in creation order.
            SMVolSnapMapInfo entry;
            entry.setSMVolumeId(snap.record.volumeId);
            entry.setSMSnapId(snap.record.snapId);
            request.addVolSnapMap(entry);
        }
        request.setSourceClientId(set.sourceClientId);
        request.setAppTypeId(set.appTypeId);
        request.setSnapShotEngineId(set.snapEngineId);
        request.setCopyParamType(set.copyParamType);
        request.setCopyParam(set.copyParam);
        request.setReserveField1(set.reserveField1);
    }
    return op.Done();
}

bool ZTSnapClientAPI::mountVolumes(SMVolSnapInfo& request)
{
    Operation op("mountVolumes", request);
    if (op.Refused()) {
        return false;
    }
    JobSet& set = State().jobs[JobKey(request)];
    const RequestIndex index(request);
    std::vector<std::pair<StoredSnap*, long long>> toMount;
    for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        const long long host = it->getMountHostId();
        // Every volume needs a mount host, even one without a created snapshot. The first volume
        // without one fails the request before anything is mounted.
        if (host == 0) {
            op.Fail(kInvalidParameter, FXFormat("No mount host for volume [%s].", it->getSourcePath().c_str()));
            return false;
        }
        for (int snapId : index.SnapsOfVolume(it->getSMVolumeId())) {
            StoredSnap* snap = set.FindSnap(snapId);
            if (snap == nullptr || snap->info.getSnapStatus() != SMSNAP_STATUS_CREATED) {
                continue;
            }
            // Mounting again on the same host is allowed and rewrites the path. A different host
            // gets EBUSY.
            if (snap->record.mounted && snap->record.mountHostId != host) {
                op.Fail(EBUSY, FXFormat("Snapshot [%d] is mounted on host [%lld].", snapId, snap->record.mountHostId));
                return false;
            }
            toMount.push_back(std::make_pair(snap, host));
        }
    }
    // Fails with ENOENT when no volume of the request had a created snapshot.
    if (toMount.empty()) {
        op.Fail(ENOENT, "No created snapshot to mount.");
        return false;
    }
    // Changes are applied only after every check passed, so a refused request mounts nothing.
    MountStatusSetter mountStatus(request);
    for (auto& entry : toMount) {
        StoredSnap& snap = *entry.first;
        snap.record.mounted = true;
        snap.record.mountHostId = entry.second;
        // Example: job 42 with snapshot 6 gives /ztsnap/42/6. The request's volumes for that id
        // get mount status 1.
        snap.record.mountPath = FXFormat("/ztsnap/%lld/%d", snap.record.job, snap.record.snapId);
        snap.info.setMountPath(snap.record.mountPath);
        Reflect(index, snap);
        mountStatus.Set(snap.record.volumeId, 1);
    }
    // The set's volumes then take the request's copies, which now carry the mount status.
    Remember(set, request);
    return op.Done();
}

bool ZTSnapClientAPI::unmountVolumes(SMVolSnapInfo& request)
{
    Operation op("unmountVolumes", request);
    if (op.Refused()) {
        return false;
    }
    JobSet& set = State().jobs[JobKey(request)];
    const RequestIndex index(request);
    std::vector<StoredSnap*> toUnmount;
    for (auto it = request.volumeListBegin(); it != request.volumeListEnd(); ++it) {
        for (int snapId : index.SnapsOfVolume(it->getSMVolumeId())) {
            StoredSnap* snap = set.FindSnap(snapId);
            // Snapshots that are not mounted are skipped. Unmounting twice therefore succeeds and
            // changes nothing, even when no snapshot was mounted.
            if (snap == nullptr || !snap->record.mounted) {
                continue;
            }
            // The volume's mount host must equal the host the snapshot is mounted on. A mismatch
            // gets EPERM, and nothing is unmounted.
            if (snap->record.mountHostId != it->getMountHostId()) {
                op.Fail(EPERM, FXFormat("Snapshot [%d] is mounted on host [%lld], not [%lld].", snapId,
                                        snap->record.mountHostId, it->getMountHostId()));
                return false;
            }
            toUnmount.push_back(snap);
        }
    }
    MountStatusSetter mountStatus(request);
    for (StoredSnap* snap : toUnmount) {
        snap->record.mounted = false;
        snap->record.mountPath.clear();
        snap->info.setMountPath(std::string());
        Reflect(index, *snap);
        mountStatus.Set(snap->record.volumeId, 0);
    }
    Remember(set, request);
    return op.Done();
}

bool ZTSnapClientAPI::deleteVolumeSnaps(SMVolSnapInfo& request)
{
    Operation op("deleteVolumeSnaps", request);
    if (op.Refused()) {
        return false;
    }
    // An unknown job still answers success.
    auto found = State().jobs.find(JobKey(request));
    if (found != State().jobs.end()) {
        JobSet& set = found->second;
        // Deleted in the request's order; a snapshot named twice goes once.
        std::unordered_set<int> gone;
        for (auto it = request.snapListBegin(); it != request.snapListEnd(); ++it) {
            StoredSnap* held = set.FindSnap(it->getSMSnapId());
            if (held != nullptr && gone.insert(held->record.snapId).second) {
                // The deletion log keeps the record as unmounted, whatever its mount state was.
                ZTSnapshotRecord record = held->record;
                record.mounted = false;
                record.mountPath.clear();
                State().deleted.push_back(record);
            }
        }
        // Erasing shifts positions, so Reindex must run before the set is searched by id again.
        set.snaps.erase(std::remove_if(set.snaps.begin(), set.snaps.end(),
                                       [&](const StoredSnap& snap) { return gone.count(snap.record.snapId) != 0; }),
                        set.snaps.end());
        // A volume whose last snapshot is gone leaves the set with it.
        std::unordered_set<int> withSnaps;
        for (const StoredSnap& snap : set.snaps) {
            withSnaps.insert(snap.record.volumeId);
        }
        set.volumes.erase(std::remove_if(set.volumes.begin(), set.volumes.end(),
                                         [&](const SMVolumeInfo& volume) {
                                             return withSnaps.count(volume.getSMVolumeId()) == 0;
                                         }),
                          set.volumes.end());
        set.Reindex();
    }
    return op.Done();
}

int ZTSnapClientAPI::runPrePostSnapTask(unsigned long long appId, ZTPrePostSnapCmdPhase phase, int postFlag,
                                        ZTBkpLevel level, long long jobId)
{
    ZTPrePostSnapTaskRecord record;
    record.appId = appId;
    record.phase = static_cast<int>(phase);
    record.postFlag = postFlag;
    record.level = static_cast<int>(level);
    record.jobId = jobId;

    std::string detail = FXFormat("app=%llu phase=%d post=%d level=%d job=%lld", appId, record.phase, postFlag,
                                  record.level, jobId);
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZTSnapClientAPI::runPrePostSnapTask",
                                                                            detail)) {
        // A scripted failure takes precedence over the phase check. Any phase other than pre or
        // post gives EINVAL. Every call is logged, failing or not, and its result is returned.
        record.result = failure->ResultCode(1);
    } else if (phase != PREPOST_SNAP_CMD_PHASE_PRE && phase != PREPOST_SNAP_CMD_PHASE_POST) {
        record.result = EINVAL;
    }

    // The lock is taken only after the call point returns.
    std::lock_guard<std::mutex> guard(State().mutex);
    State().tasks.push_back(record);
    return record.result;
}

std::vector<ZTSnapRequestRecord> ZTSnapClientAPI::Requests()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // Returns a copy taken under the lock.
    return State().requests;
}

void ZTSnapClientAPI::VisitRequests(const std::function<void(const ZTSnapRequestRecord&)>& visit)
{
    // visit runs with the state's mutex held, so it must not call back into a locking method of
    // this class.
    std::lock_guard<std::mutex> guard(State().mutex);
    for (const ZTSnapRequestRecord& request : State().requests) {
        visit(request);
    }
}

std::vector<ZTSnapshotRecord> ZTSnapClientAPI::Snapshots(long long job)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    std::vector<ZTSnapshotRecord> out;
    for (const auto& entry : State().jobs) {
        // Job 0 selects every job. Results come by ascending job id, then in creation order.
        if (job != 0 && entry.first != job) {
            continue;
        }
        for (const StoredSnap& snap : entry.second.snaps) {
            out.push_back(snap.record);
        }
    }
    return out;
}

std::vector<ZTSnapshotRecord> ZTSnapClientAPI::DeletedSnapshots()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().deleted;
}

void ZTSnapClientAPI::FailVolume(const std::string& operation, const std::string& sourcePath, int errorCode,
                                 const std::string& errorText)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // A later call for the same operation and source path replaces the earlier failure. The
    // operation must match a name used by the operations, such as "mountVolumes", and the failure
    // stays until the reset.
    State().volumeFailures[std::make_pair(operation, sourcePath)] = VolumeFailure{errorCode, errorText};
}

std::vector<ZTPrePostSnapTaskRecord> ZTSnapClientAPI::PrePostSnapTasks()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().tasks;
}

void ZTSnapClientAPI::SetControlHostId(int controlHostId)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // 0 turns the control host off: prepareVolumeSnaps then leaves the request's value alone.
    State().controlHostId = controlHostId;
}
