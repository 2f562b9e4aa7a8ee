// The search-operation library libZtSearchOperation.so, as the engine sees it: the client side of
// the search service that owns the client's Solr indexes. The library lives in the installation's
// base directory and is loaded at run time by its full path; it exports three C entries whose
// types are below.
//
// What callers may rely on:
//   - GetBackupContent ("GetBackupContent") turns the content moniker of a subclient (such as
//     "%AUTOINDEX%core1") into the paths that hold that index, in the order the service gives
//     them, appended to `paths`. true: answered (possibly with no path); false: not answered, with
//     the reason in `error`. The paths are absolute as the service sends them, but a caller takes
//     nothing on trust: the library is outside the engine;
//   - QuiesceAndLockIndex ("QuiesceAndLockIndex") stops updates to the client's index and locks it
//     for a snapshot. Status 1: locked; 2: partly locked (part of the index is held and must be
//     released like a whole lock); 0: nothing locked; any other value is a status the caller does
//     not know. `error` carries the service's text for every status but 1;
//   - UnlockAndResumeIndex ("UnlockAndResumeIndex") releases the lock and resumes updates.
//     `snapshotMade` tells the service whether the snapshot it was locked for exists; callers give
//     the flags 0. Statuses as for the lock; only 1 means the index is unlocked;
//   - the client name is the job's client, never empty; the texts are read during the call only.
#pragma once

#include <string>
#include <vector>

extern "C" {
typedef bool (*SearchGetBackupContent_t)(long long jobId, const char* clientName, const char* moniker,
                                         std::vector<std::string>& paths, std::string& error);
typedef int (*SearchQuiesceAndLockIndex_t)(long long jobId, const char* clientName, std::string& error);
typedef int (*SearchUnlockAndResumeIndex_t)(long long jobId, const char* clientName, bool snapshotMade, int flags,
                                            std::string& error);
}

#define ZT_SEARCH_LIBRARY_NAME "libZtSearchOperation.so"
#define ZT_SEARCH_GET_BACKUP_CONTENT_SYMBOL "GetBackupContent"
#define ZT_SEARCH_QUIESCE_SYMBOL "QuiesceAndLockIndex"
#define ZT_SEARCH_UNQUIESCE_SYMBOL "UnlockAndResumeIndex"

// Statuses of the two index operations.
enum : int {
    ZT_SEARCH_STATUS_TOTAL_FAILURE = 0,
    ZT_SEARCH_STATUS_SUCCESS = 1,
    ZT_SEARCH_STATUS_PARTIAL_SUCCESS = 2,
};
