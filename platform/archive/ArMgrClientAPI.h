// Client of the archive manager: the job and archive-file history of an application.
//
// The client is cheap to construct and holds no state of its own; callers make a local object
// per call. The archive manager behind it is ZTArchiveManagerStore, which tests fill.
//
// What callers may rely on (every operation returns 0 on success):
//   - getJobListByAppId fills the reply with every job of the application, in no promised order;
//     an application without jobs is a success with an empty list;
//   - getArchFileListForJobList appends to the caller's vector one record per valid archive file
//     of the listed jobs whose file type is listed (a job listed twice still gives each file
//     once); records come in no promised order of creation time: sort them when order matters;
//   - getArchFileListForSnapshotJob fills the reply with the valid archive files of the request's
//     reference job, every file type; a reference job without files is a success with an empty
//     list;
//   - a request naming a Tarnhold id other than 0 sees only jobs of that Tarnhold;
//   - on a non-zero return the reply is left exactly as the caller gave it;
//   - a null request or reply returns 87 and changes nothing.
//   - invalidateArchFilesByJob marks the listed archive files of the job invalid (no list query
//     returns them any more) and keeps the request (ZTArchiveManagerStore::Invalidations); an
//     empty list, a job id of 0, or a listed file that is not the job's is refused with 87 and
//     nothing is marked. The Tarnhold id is taken at its full 64-bit width.
// Call points (detail: the ids asked for): "ArMgrClientAPI::getJobListByAppId",
// "ArMgrClientAPI::getArchFileListForJobList", "ArMgrClientAPI::getArchFileListForSnapshotJob",
// "ArMgrClientAPI::invalidateArchFilesByJob".
// A scripted failure returns its code (-1 when it scripts 0, which would read as success).
#pragma once

#include <string>
#include <vector>

// One job of an application. Only the job id is the archive manager's promise to every caller;
// the other fields describe the job as the store holds it.
struct JobIdListEl_t {
    unsigned long long jobId = 0;
    unsigned long backupLevel = 0;
    unsigned long long startTime = 0;
    unsigned long long endTime = 0;
    int status = 0;
};

struct GetJobListByAppIdArgsCC_t {
    unsigned long long appId = 0;
};

struct GetJobListByAppIdRetCC_t {
    std::vector<JobIdListEl_t> jobs;
};

struct GetArchFileListForJobListArgsCC_t {
    unsigned long long tarnholdId = 0;
    std::vector<unsigned long long> jobIds;
    std::vector<int> fileTypes;
    unsigned long long flags = 0;  // no flag is defined; callers leave it 0
};

// One archive file of an earlier job. Field order is part of the interface.
struct GetArchFileListForJobRetCC_t {
    unsigned long long tarnholdId = 0;
    unsigned long long jobId = 0;
    unsigned long long appId = 0;
    unsigned long archFileId = 0;
    unsigned long long copyId = 0;
    unsigned long backupType = 0;  // the job's backup level: 1, 2, 4 or 0x40
    unsigned long fileType = 0;
    unsigned long long creationTime = 0;
    unsigned long long clientId = 0;
    int groupId = 0;
    bool isSnapshot = false;  // the archive file of a snapshot job
    std::string name;
};

// Sort predicate of an archive-file history: ascending creation time, compared unsigned.
inline bool funcArchFileCreationTimeSort(const GetArchFileListForJobRetCC_t& a, const GetArchFileListForJobRetCC_t& b)
{
    return a.creationTime < b.creationTime;
}

struct GetArchFileInfoForSnapJob_ArgsCC_t {
    unsigned long long jobId = 0;  // the job that asks
    unsigned long long clientId = 0;
    unsigned long long tarnholdId = 0;
    unsigned long long refJobId = 0;  // the job whose archive files are listed
    unsigned long long reserved1 = 0;
    unsigned long long reserved2 = 0;
    unsigned long long reserved3 = 0;
};

struct GetArchFileInfoForSnapJob_Ret_t {
    // The reference job as the archive manager holds it (all 0 when unknown).
    unsigned long long refJobId = 0;
    unsigned long long appId = 0;
    unsigned long long backupLevel = 0;
    unsigned long long startTime = 0;
    unsigned long long endTime = 0;
    long long status = 0;
    std::string message;
    std::vector<GetArchFileListForJobRetCC_t> archFiles;
};

// The archive files of a job that must not be used: their content is not in the backup.
struct InvalidateArchFilesByJobArgs_t {
    long long jobId = 0;
    unsigned long long tarnholdId = 0;
    std::vector<long> archFileIds;
    unsigned long long reserved1 = 0;
    unsigned long long reserved2 = 0;
    std::string text;
};

struct InvalidateArchFilesByJobRet_t {
    unsigned long long reserved1 = 0;
    unsigned long long reserved2 = 0;
    std::string text;
};

class ArMgrClientAPI {
public:
    ArMgrClientAPI();
    ~ArMgrClientAPI();
    ArMgrClientAPI(const ArMgrClientAPI&) = delete;
    ArMgrClientAPI& operator=(const ArMgrClientAPI&) = delete;

    int getJobListByAppId(GetJobListByAppIdArgsCC_t* args, GetJobListByAppIdRetCC_t* ret);
    int getArchFileListForJobList(GetArchFileListForJobListArgsCC_t* args,
                                  std::vector<GetArchFileListForJobRetCC_t>* ret);
    int getArchFileListForSnapshotJob(GetArchFileInfoForSnapJob_ArgsCC_t* args, GetArchFileInfoForSnapJob_Ret_t* ret);
    int invalidateArchFilesByJob(InvalidateArchFilesByJobArgs_t* args, InvalidateArchFilesByJobRet_t* ret);
};
