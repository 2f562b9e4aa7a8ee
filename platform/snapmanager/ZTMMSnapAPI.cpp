/*
 * Keeps a process-wide table of replication settings keyed by application id and answers queries
 * from it. SetReplication writes an entry under the table's mutex. isReplicationEnabled first
 * enters its call point, which may hand back a scripted failure; otherwise it copies the entry out
 * under the lock and falls back to a default when the id is absent. The registered reset empties
 * the table.
 */
#include "platform/snapmanager/ZTMMSnapAPI.h"

#include <map>
#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {
struct Replication {
    bool enabled = false;
    int type = 0;
};

struct MediaManagerState {
    std::mutex mutex;
    std::map<unsigned long long, Replication> replication;
};

MediaManagerState& State()
{
    static MediaManagerState* state = new MediaManagerState;  // never destroyed: callers may run at exit
    return *state;
}
}  // namespace

ZT_REGISTER_RESET("ZTMMSnapAPI", {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().replication.clear();
})

void ZTMMSnapAPI::SetReplication(unsigned long long appId, bool enabled, int replicationType)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // operator[] creates the entry on first use, so a later call for the same id overwrites both
    // fields.
    Replication& entry = State().replication[appId];
    entry.enabled = enabled;
    entry.type = replicationType;
}

int ZTMMSnapAPI::isReplicationEnabled(unsigned long long appId, int copyId, bool& enabled, int& replicationType,
                                      std::string& error)
{
    std::string detail = FXFormat("kind=%d app=%llu copy=%d", getPlatformKind(), appId, copyId);
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZTMMSnapAPI::isReplicationEnabled",
                                                                            detail)) {
        // The failure's code is taken with 1 in place of 0, so an injected failure is never
        // reported as success.
        m_nLastError = failure->ResultCode(1);
        m_sLastError = failure->message;
        error = failure->message;
        return m_nLastError;
    }
    // Default-constructed: not enabled, type 0. This is what an application without an entry
    // answers.
    Replication answer;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        auto found = State().replication.find(appId);
        if (found != State().replication.end()) {
            answer = found->second;
        }
    }
    enabled = answer.enabled;
    replicationType = answer.type;
    m_nLastError = 0;
    m_sLastError.clear();
    return 0;
}
