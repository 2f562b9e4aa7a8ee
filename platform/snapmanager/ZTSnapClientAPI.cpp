#include "platform/snapmanager/ZTSnapClientAPI.h"

#include <cerrno>
#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {
// What the stand-in snapshot manager knows. Later operations keep their snapshots here too.
struct SnapManagerState {
    std::mutex mutex;
    std::vector<ZTPrePostSnapTaskRecord> tasks;
};

SnapManagerState& State()
{
    static SnapManagerState* state = new SnapManagerState;  // never destroyed: callers may run at exit
    return *state;
}
}  // namespace

ZT_REGISTER_RESET("ZTSnapClientAPI", {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().tasks.clear();
})

ZTSnapClientAPI::ZTSnapClientAPI() {}

ZTSnapClientAPI::~ZTSnapClientAPI() {}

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
        record.result = failure->ResultCode(1);
    } else if (phase != PREPOST_SNAP_CMD_PHASE_PRE && phase != PREPOST_SNAP_CMD_PHASE_POST) {
        record.result = EINVAL;
    }

    std::lock_guard<std::mutex> guard(State().mutex);
    State().tasks.push_back(record);
    return record.result;
}

std::vector<ZTPrePostSnapTaskRecord> ZTSnapClientAPI::PrePostSnapTasks()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().tasks;
}
