/*
 * Implements the service side as one process-wide instance. Each of the three entries enters its
 * call point first, then refuses an empty client name, then takes the mutex and answers from the
 * set answers. Locks are kept in two places: m_Locked holds the current lock of each client, and
 * m_LocksTaken holds every lock granted. The setters, the readers and Clear take the same mutex,
 * and the registered reset calls Clear.
 */
#include "platform/search/SearchOperationService.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/search/SearchOperation.h"

ZT_REGISTER_RESET("SearchOperationService", { SearchOperationService::Instance().Clear(); })

namespace {
const char kNoClient[] = "no client name";
}

SearchOperationService& SearchOperationService::Instance()
{
    static SearchOperationService service;
    return service;
}

bool SearchOperationService::GetBackupContent(long long jobId, const std::string& clientName,
                                              const std::string& moniker, std::vector<std::string>& paths,
                                              std::string& error)
{
    // The call point comes before every other check, so an injected failure takes priority over an
    // empty client name. Its message becomes the error and nothing below runs.
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("SearchOperationService::GetBackupContent",
                                         FXFormat("job=%lld [%s] [%s]", jobId, clientName.c_str(), moniker.c_str()))) {
        error = failure->message;
        return false;
    }
    if (clientName.empty()) {
        error = kNoClient;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Content.answered) {
        error = m_Content.error;
        return false;
    }
    // The paths are appended, not replaced: a caller list of [a] with an answer of [b, c] ends as
    // [a, b, c]. The moniker plays no part beyond the call-point detail.
    paths.insert(paths.end(), m_Content.paths.begin(), m_Content.paths.end());
    return true;
}

int SearchOperationService::QuiesceAndLockIndex(long long jobId, const std::string& clientName, std::string& error)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "SearchOperationService::QuiesceAndLockIndex", FXFormat("job=%lld [%s]", jobId, clientName.c_str()))) {
        error = failure->message;
        return ZT_SEARCH_STATUS_TOTAL_FAILURE;
    }
    if (clientName.empty()) {
        error = kNoClient;
        return ZT_SEARCH_STATUS_TOTAL_FAILURE;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // This check runs before the set status is read, so a second lock of the same client answers 0
    // even when the status is 1. The entry keeps the first job's id.
    auto held = m_Locked.find(clientName);
    if (held != m_Locked.end()) {
        error = FXFormat("index of client [%s] already locked by job %lld", clientName.c_str(), held->second);
        return ZT_SEARCH_STATUS_TOTAL_FAILURE;
    }
    const int status = m_Quiesce.status;
    // Both 1 and 2 record the lock. m_LocksTaken grows on each such call, even after unlocks,
    // while m_Locked keeps one entry per client.
    if (status == ZT_SEARCH_STATUS_SUCCESS || status == ZT_SEARCH_STATUS_PARTIAL_SUCCESS) {
        m_Locked[clientName] = jobId;
        m_LocksTaken.push_back(clientName);
    }
    // Status 2 both locks and returns the error text. An unknown status returns the text and locks
    // nothing.
    if (status != ZT_SEARCH_STATUS_SUCCESS) {
        error = m_Quiesce.error;
    }
    return status;
}

int SearchOperationService::UnlockAndResumeIndex(long long jobId, const std::string& clientName, bool snapshotMade,
                                                  int flags, std::string& error)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "SearchOperationService::UnlockAndResumeIndex",
            FXFormat("job=%lld [%s] snapshotMade=%d flags=%d", jobId, clientName.c_str(), snapshotMade ? 1 : 0, flags))) {
        error = failure->message;
        return ZT_SEARCH_STATUS_TOTAL_FAILURE;
    }
    if (clientName.empty()) {
        error = kNoClient;
        return ZT_SEARCH_STATUS_TOTAL_FAILURE;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The locking job is not compared with jobId, so any job can release a client's lock.
    auto held = m_Locked.find(clientName);
    if (held == m_Locked.end()) {
        error = FXFormat("index of client [%s] not locked", clientName.c_str());
        return ZT_SEARCH_STATUS_TOTAL_FAILURE;
    }
    const int status = m_Unlock.status;
    // Only status 1 erases the entry. With 0 or 2 the lock stays, so a later unlock can still find
    // it.
    if (status == ZT_SEARCH_STATUS_SUCCESS) {
        m_Locked.erase(held);
    } else {
        error = m_Unlock.error;
    }
    return status;
}

// The whole answer is replaced under the mutex and takes effect at the next call; current locks
// are untouched.
void SearchOperationService::SetContentAnswer(const ContentAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Content = answer;
}

void SearchOperationService::SetQuiesceAnswer(const StatusAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Quiesce = answer;
}

void SearchOperationService::SetUnlockAnswer(const StatusAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Unlock = answer;
}

// Returns a copy taken under the mutex, so the caller can read it while other threads keep
// calling.
std::vector<std::string> SearchOperationService::LocksTaken() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LocksTaken;
}

std::map<std::string, long long> SearchOperationService::Locked() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Locked;
}

// Restores the default answers (answered with no path, status 1) and clears both the current locks
// and the history.
void SearchOperationService::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Content = ContentAnswer();
    m_Quiesce = StatusAnswer();
    m_Unlock = StatusAnswer();
    m_Locked.clear();
    m_LocksTaken.clear();
}
