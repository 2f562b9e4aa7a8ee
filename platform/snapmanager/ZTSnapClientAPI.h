// Client of the snapshot manager.
//
// A ZTSnapClientAPI object is a connection only: every object in the process talks to the same
// stand-in snapshot manager, whose state outlives the clients and is emptied by a reset of the
// call points. The snapshot operations (prepare, create, mount, unmount, delete and list of the
// snapshots of an SMVolSnapInfo record) join this class as further operations on that same state.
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
#pragma once

#include <vector>

#include "platform/jobmanager/ZTBkpLevel.h"

enum ZTPrePostSnapCmdPhase : int {
    PREPOST_SNAP_CMD_PHASE_PRE = 1,
    PREPOST_SNAP_CMD_PHASE_POST = 2,
};

struct ZTPrePostSnapTaskRecord {
    unsigned long long appId = 0;
    int phase = 0;
    int postFlag = 0;
    int level = 0;
    long long jobId = 0;
    int result = 0;
};

class ZTSnapClientAPI {
public:
    ZTSnapClientAPI();
    virtual ~ZTSnapClientAPI();

    ZTSnapClientAPI(const ZTSnapClientAPI&) = delete;
    ZTSnapClientAPI& operator=(const ZTSnapClientAPI&) = delete;

    int runPrePostSnapTask(unsigned long long appId, ZTPrePostSnapCmdPhase phase, int postFlag, ZTBkpLevel level,
                           long long jobId);

    // The stand-in's entry point for tests: the tasks run since the last reset, in order.
    static std::vector<ZTPrePostSnapTaskRecord> PrePostSnapTasks();
};
