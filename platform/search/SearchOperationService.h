// The client's search service, as the search-operation library reaches it: which paths hold the
// index of a content moniker, and whether the index is locked for a snapshot now. The library
// libZtSearchOperation.so (built as a test fixture) is a thin layer over this service; tests and
// runner worlds set its answers and read its state here.
//
// What holds:
//   - GetBackupContent answers what SetContentAnswer last set (by default: answered, no path),
//     for any moniker; the paths are appended to the caller's list in the set order;
//   - QuiesceAndLockIndex answers the status SetQuiesceAnswer set (by default 1). Status 1 locks
//     the client's index and so does 2 (a partial lock holds part of it); any other status locks
//     nothing. An index that is locked already is not locked again: the call answers 0 with
//     "already locked" and changes nothing;
//   - UnlockAndResumeIndex answers the status SetUnlockAnswer set (by default 1) and releases the
//     lock only with status 1. An index that is not locked answers 0 with "not locked", so an
//     unlock without its lock, or a second one, is seen;
//   - an empty client name is refused (false or 0, "no client name") and changes nothing;
//   - every status but 1, and a false content answer, comes with the set error text;
//   - Locked() lists the clients whose index is locked now, with the job that locked it;
//     LocksTaken() every lock the service gave (status 1 or 2), in order, released or not;
//   - an injected failure answers false or status 0 with the failure's message and changes
//     nothing.
// Call points (detail: the job, the texts in brackets so that an empty one still shows):
//   "SearchOperationService::GetBackupContent"     "job=<id> [<client>] [<moniker>]"
//   "SearchOperationService::QuiesceAndLockIndex"  "job=<id> [<client>]"
//   "SearchOperationService::UnlockAndResumeIndex" "job=<id> [<client>] snapshotMade=<0|1> flags=<n>"
// Reset of the call points brings the defaults back and forgets every lock. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

class SearchOperationService {
public:
    struct ContentAnswer {
        bool answered = true;
        std::vector<std::string> paths;
        std::string error;
    };
    struct StatusAnswer {
        int status = 1;
        std::string error;
    };

    static SearchOperationService& Instance();

    // The service's side, called by the library's entries.
    bool GetBackupContent(long long jobId, const std::string& clientName, const std::string& moniker,
                          std::vector<std::string>& paths, std::string& error);
    int QuiesceAndLockIndex(long long jobId, const std::string& clientName, std::string& error);
    int UnlockAndResumeIndex(long long jobId, const std::string& clientName, bool snapshotMade, int flags,
                             std::string& error);

    // What tests and worlds set.
    void SetContentAnswer(const ContentAnswer& answer);
    void SetQuiesceAnswer(const StatusAnswer& answer);
    void SetUnlockAnswer(const StatusAnswer& answer);

    // Client name to the job that locked its index, for every index locked now.
    std::map<std::string, long long> Locked() const;
    bool IsLocked() const { return !Locked().empty(); }
    std::vector<std::string> LocksTaken() const;

    void Clear();

private:
    SearchOperationService() = default;

    mutable std::mutex m_Mutex;
    ContentAnswer m_Content;
    StatusAnswer m_Quiesce;
    StatusAnswer m_Unlock;
    std::map<std::string, long long> m_Locked;
    std::vector<std::string> m_LocksTaken;
};
