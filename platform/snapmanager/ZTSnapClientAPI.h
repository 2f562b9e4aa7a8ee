// Client of the snapshot manager.
//
// A ZTSnapClientAPI object is a connection only: every object in the process talks to the same
// stand-in snapshot manager, whose state outlives the clients and is emptied by a reset of the
// call points.
//
// The snapshot manager keeps the snapshot sets of jobs, keyed by the request's snapshot job id
// (its job id when the snapshot job id is 0, else the job id of its first volume). Each snapshot
// operation takes an SMVolSnapInfo record, reads it and fills it in; it returns true when done.
//
// What callers may rely on:
//   - prepareVolumeSnaps gives every volume of the request that this job has not prepared yet a
//     new SM volume id and one new snapshot (SM snapshot id, snapshot status 0), and records the
//     pair in the request's volume-to-snapshot map; a volume already prepared in this request
//     keeps its id and snapshot, so a repeated prepare adds nothing. SM volume and snapshot ids
//     are unique in the whole snapshot manager. The job's set keeps a copy of every volume as
//     the request carried it (archive file id, flags, reserve fields, paths, ids).
//   - a volume whose archive file id the archive manager (ZTArchiveManagerStore) holds for
//     another job is refused: an archive file belongs to one job. An id it does not know is
//     accepted (records filled by hand).
//   - preCreateVolumeSnaps and postCreateVolumeSnaps succeed for a request whose volumes are all
//     prepared; createVolumeSnaps creates the snapshots of the request's map: each gets snapshot
//     status SMSNAP_STATUS_CREATED (5), a creation time and a source device, or, for a volume a
//     test made fail, status 7 with that error code and text. The request's overall status is
//     0 when all were created; when some failed it is SMVOLSNAP_STATUS_PARTIAL_SUCCESS (60501,
//     answer true) if the request allows partial snapshots (VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP),
//     else the first failure's code (answer false) and no snapshot of the request is created.
//   - getVolumeSnaps answers the job's set (by the request's snapshot job id, or its job id):
//     volumes as the engine last sent them, snapshots that exist with their statuses and mount
//     state, the map, and the set's parameters. A job without snapshots answers true with empty
//     lists. Deleted snapshots are gone, with their volumes' map entries.
//   - mountVolumes mounts the request's created snapshots on each volume's mount host (non-zero,
//     else refused), sets mount status 1 on the volumes and a mount path on the snapshots; a
//     snapshot mounted on another host is refused. unmountVolumes unmounts them; the volume's
//     mount host must be the host the snapshot is mounted on, else refused. A snapshot that is not
//     mounted is left as it is.
//   - deleteVolumeSnaps removes the request's snapshots from the job's set (unmounting a mounted
//     one first); a snapshot already gone is not an error.
//   - a request without volumes is refused by every operation but getVolumeSnaps: false, status
//     87 and an error text on the request.
//   - a refused or failed operation answers false with a non-zero status and an error text on the
//     request and changes nothing in the snapshot manager, except that a create that fails on a
//     volume keeps that snapshot's failed status (in the manager and in the request).
//   - ids are taken at their full 64-bit width.
// Call points: "ZTSnapClientAPI::<operation>", detail "job=<id> snapJob=<id> mode=<op mode>
// flags=<action flags> flagsEx=<hex> reserve1=<value> engine=<id> volumes=<n>". A scripted failure
// answers false, with the scripted code (1 for 0) as status and its message as error text.
//
// Pre- and post-snapshot tasks:
//   - runPrePostSnapTask runs the subclient's task of the phase for the job and returns 0 on
//     success, a non-zero code on failure. Ids are taken at their full 64-bit width.
//   - every call is kept as a ZTPrePostSnapTaskRecord, in order, with the result it returned;
//     PrePostSnapTasks() gives them to tests.
//   - a phase other than 1 or 2 is refused with 22 (EINVAL) and still recorded.
//   - an injected failure returns its code (1 when the injected code is 0: a failed task never
//     reads as success).
// Call point: "ZTSnapClientAPI::runPrePostSnapTask", detail
// "app=<id> phase=<1|2> post=<flag> level=<level> job=<id>".
//
// Test entry points (static): Requests() (every snapshot operation with a copy of what its
// request carried and the answer), Snapshots() (the snapshots that exist, with their volume,
// status and mount state), DeletedSnapshots(), FailVolume() (make one volume fail an operation,
// or give its snapshot an error code at creation), PrePostSnapTasks().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/jobmanager/ZTBkpLevel.h"
#include "platform/snapmanager/SMVolSnapInfo.h"

enum ZTPrePostSnapCmdPhase : int {
    PREPOST_SNAP_CMD_PHASE_PRE = 1,
    PREPOST_SNAP_CMD_PHASE_POST = 2,
};

// Snapshot status of a snapshot whose creation failed.
const int SMSNAP_STATUS_FAILED = 7;

struct ZTPrePostSnapTaskRecord {
    unsigned long long appId = 0;
    int phase = 0;
    int postFlag = 0;
    int level = 0;
    long long jobId = 0;
    int result = 0;
};

// One snapshot operation as the snapshot manager received it.
struct ZTSnapRequestRecord {
    std::string operation;  // "prepareVolumeSnaps", "createVolumeSnaps", ...
    long long jobId = 0;
    long long snapJobId = 0;
    long long sourceClientId = 0;
    long long appTypeId = 0;
    int snapEngineId = 0;
    int copyParamType = 0;
    long long copyParam = 0;
    int reserveField1 = 0;
    SMOpMode opMode = SMOPMODE_NONE;
    int snapActionFlags = 0;
    unsigned long long snapActionFlagsEx = 0;
    int retrieveValidFlags = 0;
    std::vector<SMVolumeInfo> volumes;  // as the request carried them
    bool answer = false;
    int status = 0;
};

// One snapshot the snapshot manager holds (or held, for DeletedSnapshots).
struct ZTSnapshotRecord {
    long long job = 0;  // the job key of its set
    int snapId = 0;
    int volumeId = 0;
    std::string sourcePath;
    long long archFileId = 0;
    int snapStatus = 0;  // 0 prepared, SMSNAP_STATUS_CREATED, SMSNAP_STATUS_FAILED
    int errorCode = 0;
    std::string errorText;
    std::string uniqueIdentifier;
    bool mounted = false;
    long long mountHostId = 0;
    std::string mountPath;
};

class ZTSnapClientAPI {
public:
    ZTSnapClientAPI();
    virtual ~ZTSnapClientAPI();

    ZTSnapClientAPI(const ZTSnapClientAPI&) = delete;
    ZTSnapClientAPI& operator=(const ZTSnapClientAPI&) = delete;

    bool prepareVolumeSnaps(SMVolSnapInfo& request);
    bool preCreateVolumeSnaps(SMVolSnapInfo& request);
    bool createVolumeSnaps(SMVolSnapInfo& request);
    bool postCreateVolumeSnaps(SMVolSnapInfo& request);
    bool mountVolumes(SMVolSnapInfo& request);
    bool unmountVolumes(SMVolSnapInfo& request);
    bool deleteVolumeSnaps(SMVolSnapInfo& request);
    bool getVolumeSnaps(SMVolSnapInfo& request);

    int runPrePostSnapTask(unsigned long long appId, ZTPrePostSnapCmdPhase phase, int postFlag, ZTBkpLevel level,
                           long long jobId);

    // Test entry points.
    static std::vector<ZTSnapRequestRecord> Requests();
    // Each request in order, without copying them: `visit` must not call the stand-in.
    static void VisitRequests(const std::function<void(const ZTSnapRequestRecord&)>& visit);
    // Every snapshot that exists (of one job when job is not 0): by job key, each job's in
    // creation order.
    static std::vector<ZTSnapshotRecord> Snapshots(long long job = 0);
    static std::vector<ZTSnapshotRecord> DeletedSnapshots();
    // From now on the volume with this source path fails `operation` ("createVolumeSnaps": its
    // snapshot gets the error code and text; any other operation: a request holding it fails as
    // a whole with that code and text). 60531 and 60532 are the offline and read-only codes.
    static void FailVolume(const std::string& operation, const std::string& sourcePath, int errorCode,
                           const std::string& errorText);
    static std::vector<ZTPrePostSnapTaskRecord> PrePostSnapTasks();
    // The control host of the storage array that holds the volumes: from now on prepare writes
    // it into every request it prepares (SMVolSnapInfo::getControlHostId); 0, the default after
    // a reset, leaves the request's own.
    static void SetControlHostId(int controlHostId);
};
