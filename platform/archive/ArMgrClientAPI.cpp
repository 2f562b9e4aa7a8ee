/*
 * Answers archive-manager queries from ZTArchiveManagerStore. Each operation first builds a detail
 * text from the request ids and runs its call point. It then rejects a null request or reply with
 * 87, and only after that reads the store. Job lists are copied field by field; archive files
 * become reply records through MakeRecords, which joins each file with its job. Replies are built
 * in locals and handed over at the end, so an early return leaves the caller's data as given.
 */
#include "platform/archive/ArMgrClientAPI.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXString.h"
#include "platform/archive/ZTArchiveManagerStore.h"

namespace {

// Returned for a null request or reply and for a refused invalidation.
const int kInvalidParameter = 87;

// Job-level fields (Tarnhold, application, client, backup level, snapshot flag) come from the job;
// file-level fields come from the file.
GetArchFileListForJobRetCC_t MakeRecord(const ZTArchiveManagerStore::ArchiveFile& file,
                                        const ZTArchiveManagerStore::Job& job)
{
    GetArchFileListForJobRetCC_t record;
    record.tarnholdId = job.tarnholdId;
    record.jobId = file.jobId;
    record.appId = job.appId;
    record.archFileId = file.archFileId;
    record.copyId = file.copyId;
    record.backupType = job.backupLevel;
    record.fileType = file.fileType;
    record.creationTime = file.creationTime;
    record.clientId = job.clientId;
    record.groupId = file.groupId;
    record.isSnapshot = job.snapshot;
    record.name = file.name;
    return record;
}

std::vector<GetArchFileListForJobRetCC_t> MakeRecords(const std::vector<ZTArchiveManagerStore::ArchiveFile>& files)
{
    ZTArchiveManagerStore& store = ZTArchiveManagerStore::Instance();
    std::vector<GetArchFileListForJobRetCC_t> out;
    for (const ZTArchiveManagerStore::ArchiveFile& file : files) {
        // A file whose job the store does not hold is left out of the reply, not returned with
        // zero job fields.
        if (boost::optional<ZTArchiveManagerStore::Job> job = store.FindJob(file.jobId)) {
            out.push_back(MakeRecord(file, *job));
        }
    }
    return out;
}

}  // namespace

ArMgrClientAPI::ArMgrClientAPI() {}

ArMgrClientAPI::~ArMgrClientAPI() {}

int ArMgrClientAPI::getJobListByAppId(GetJobListByAppIdArgsCC_t* args, GetJobListByAppIdRetCC_t* ret)
{
    // The call point runs before the null check, so a null request still reaches it, with the
    // detail "null request".
    std::string detail = args ? FXString::Format("appId=%llu", args->appId) : std::string("null request");
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ArMgrClientAPI::getJobListByAppId", detail)) {
        // ResultCode(-1) turns a scripted 0 into -1, so the failure never reads as success.
        return failure->ResultCode(-1);
    }
    if (args == nullptr || ret == nullptr) {
        ZTLOG(LOG_VERBOSE, "getJobListByAppId called without request or reply");
        return kInvalidParameter;
    }
    std::vector<JobIdListEl_t> jobs;
    for (const ZTArchiveManagerStore::Job& job : ZTArchiveManagerStore::Instance().JobsOfApplication(args->appId)) {
        JobIdListEl_t element;
        element.jobId = job.jobId;
        element.backupLevel = job.backupLevel;
        element.startTime = job.startTime;
        element.endTime = job.endTime;
        element.status = job.status;
        jobs.push_back(element);
    }
    // Swapping replaces whatever list the reply held; unlike getArchFileListForJobList, nothing is
    // appended.
    ret->jobs.swap(jobs);
    return 0;
}

int ArMgrClientAPI::getArchFileListForJobList(GetArchFileListForJobListArgsCC_t* args,
                                              std::vector<GetArchFileListForJobRetCC_t>* ret)
{
    std::string detail;
    if (args != nullptr) {
        detail = FXString::Format("tarnholdId=%llu jobs=", args->tarnholdId);
        for (size_t i = 0; i < args->jobIds.size(); ++i) {
            // Ids are comma-joined, e.g. Tarnhold 3 with jobs 7 and 9 gives "tarnholdId=3
            // jobs=7,9".
            detail += FXString::Format(i ? ",%llu" : "%llu", args->jobIds[i]);
        }
    } else {
        detail = "null request";
    }
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ArMgrClientAPI::getArchFileListForJobList", detail)) {
        return failure->ResultCode(-1);
    }
    if (args == nullptr || ret == nullptr) {
        ZTLOG(LOG_VERBOSE, "getArchFileListForJobList called without request or reply");
        return kInvalidParameter;
    }
    std::vector<GetArchFileListForJobRetCC_t> records = MakeRecords(
        ZTArchiveManagerStore::Instance().ArchiveFilesOfJobs(args->tarnholdId, args->jobIds, args->fileTypes));
    // Appends to the caller's vector, so entries already in it are kept.
    ret->insert(ret->end(), records.begin(), records.end());
    return 0;
}

int ArMgrClientAPI::getArchFileListForSnapshotJob(GetArchFileInfoForSnapJob_ArgsCC_t* args,
                                                  GetArchFileInfoForSnapJob_Ret_t* ret)
{
    std::string detail = args ? FXString::Format("jobId=%llu refJobId=%llu tarnholdId=%llu clientId=%llu",
                                                 args->jobId, args->refJobId, args->tarnholdId, args->clientId)
                              : std::string("null request");
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ArMgrClientAPI::getArchFileListForSnapshotJob", detail)) {
        return failure->ResultCode(-1);
    }
    if (args == nullptr || ret == nullptr) {
        ZTLOG(LOG_VERBOSE, "getArchFileListForSnapshotJob called without request or reply");
        return kInvalidParameter;
    }
    ZTArchiveManagerStore& store = ZTArchiveManagerStore::Instance();
    GetArchFileInfoForSnapJob_Ret_t reply;
    boost::optional<ZTArchiveManagerStore::Job> job = store.FindJob(args->refJobId);
    // A Tarnhold id of 0 accepts the job whatever its Tarnhold; a mismatch is handled like an
    // unknown job.
    if (job && (args->tarnholdId == 0 || job->tarnholdId == args->tarnholdId)) {
        reply.refJobId = job->jobId;
        reply.appId = job->appId;
        reply.backupLevel = job->backupLevel;
        reply.startTime = job->startTime;
        reply.endTime = job->endTime;
        reply.status = job->status;
        // Files of every type come back, because this store query takes no file-type list.
        reply.archFiles = MakeRecords(store.ArchiveFilesOfJob(args->tarnholdId, args->refJobId));
    } else {
        // An unknown job is still a success: the reply carries only this message and zeroed job
        // fields.
        reply.message = FXString::Format("Job [%llu] is not known to the archive manager", args->refJobId);
    }
    *ret = reply;
    return 0;
}

int ArMgrClientAPI::invalidateArchFilesByJob(InvalidateArchFilesByJobArgs_t* args, InvalidateArchFilesByJobRet_t* ret)
{
    std::string detail = "null request";
    // Job 12 of Tarnhold 3 with files 4 and 5 gives "jobId=12 tarnholdId=3 files=4,5".
    if (args != nullptr) {
        detail = FXString::Format("jobId=%lld tarnholdId=%llu files=", args->jobId, args->tarnholdId);
        for (size_t i = 0; i < args->archFileIds.size(); ++i) {
            detail += FXString::Format("%s%ld", i == 0 ? "" : ",", args->archFileIds[i]);
        }
    }
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ArMgrClientAPI::invalidateArchFilesByJob", detail)) {
        return failure->ResultCode(-1);
    }
    if (args == nullptr || ret == nullptr) {
        ZTLOG(LOG_VERBOSE, "invalidateArchFilesByJob called without request or reply");
        return kInvalidParameter;
    }
    ZTArchiveManagerStore::Invalidation request;
    request.jobId = args->jobId;
    request.tarnholdId = args->tarnholdId;
    request.archFileIds = args->archFileIds;
    // Any refusal by the store maps to 87; its reason text goes only to the verbose log.
    CYqError done = ZTArchiveManagerStore::Instance().Invalidate(request);
    if (done.IsError()) {
        ZTLOG(LOG_VERBOSE, "invalidateArchFilesByJob refused: %s", done.AsString().c_str());
        return kInvalidParameter;
    }
    return 0;
}
