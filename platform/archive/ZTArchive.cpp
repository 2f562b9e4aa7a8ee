/*
 * Creates and closes the archive files of snapshot backup jobs, keeping state shared by all
 * ZTArchive objects in one process-wide ArchiveServiceState under its mutex. Each object takes the
 * next session number when built. SetJobID must come before CreateArchiveForSnapBackup, which
 * registers the job and the file with ZTArchiveManagerStore and remembers the file as open;
 * closeAfile then marks it closed. Every create or close request, failed or not, is logged for
 * Requests, and the registered reset puts the state back to its starting values.
 */
#include "platform/archive/ZTArchive.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/archive/ZTArchiveManagerStore.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {

const int kInvalidParameter = 87;
const int kNotFound = 1168;
// The copy id given to new files until SetCopyId changes it.
const int kPrimaryCopy = 1;

struct ArchiveServiceState {
    std::mutex mutex;
    std::vector<ZTArchiveRequestRecord> requests;
    std::vector<ZTArchiveFileRecord> files;  // in creation order
    // emplace keeps the first position of an id, so a later file with the same id does not replace
    // it here.
    std::unordered_map<unsigned long long, size_t> fileById;  // the first file of each id
    // One group per job: every file of a job gets the same group id, numbered from 1 in order of
    // first use.
    std::map<unsigned long long, int> groupOfJob;
    int nextSession = 1;
    int nextGroup = 1;
    int copyId = kPrimaryCopy;
};

ArchiveServiceState& State()
{
    static ArchiveServiceState* state = new ArchiveServiceState;  // never destroyed: callers may run at exit
    return *state;
}

void Record(const ZTArchiveRequestRecord& record)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    State().requests.push_back(record);
}

}  // namespace

// Puts both counters back to 1 and the copy id back to the primary one, so numbering restarts
// after a reset.
ZT_REGISTER_RESET("ZTArchive", {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().requests.clear();
    State().files.clear();
    State().fileById.clear();
    State().groupOfJob.clear();
    State().nextSession = 1;
    State().nextGroup = 1;
    State().copyId = kPrimaryCopy;
})

ZTArchive::ZTArchive(ZTJobCtrlClient*, bool, const char*) : m_JobId(0), m_SessionId(0), m_LastCopyId(0)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // Sessions count from 1 in order of construction, e.g. the third ZTArchive built since a reset
    // gets session 3.
    m_SessionId = State().nextSession++;
}

ZTArchive::~ZTArchive() {}

void ZTArchive::SetJobID(unsigned long long jobId)
{
    m_JobId = jobId;
}

int ZTArchive::GetCopyId() const
{
    return m_LastCopyId;
}

int ZTArchive::CreateArchiveForSnapBackup(CreateArgs_t* args, CreateRet_t* ret)
{
    ZTArchiveRequestRecord record;
    record.kind = ZTArchiveRequestRecord::Create;
    record.jobId = m_JobId;
    std::string detail = "null request";
    if (args != nullptr) {
        record.create = *args;
        detail = FXFormat("job=%llu kind=%s level=%llu type=%llu new=%llu app=%llu client=%llu appType=%llu "
                          "instance=%llu",
                          m_JobId, args->snapKind.c_str(), args->backupLevel, args->fileType, args->createNew,
                          args->appId, args->clientId, args->appTypeId, args->instanceId);
    }
    // The request is recorded even when a scripted failure or a refusal ends the call.
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ZTArchive::CreateArchiveForSnapBackup", detail)) {
        record.result = failure->ResultCode(-1);
        Record(record);
        return record.result;
    }
    // Refused with 87 when no job id was set, the kind is not "FS_SNAP" or createNew is 0.
    if (args == nullptr || ret == nullptr || m_JobId == 0 || args->snapKind != "FS_SNAP" || args->createNew == 0) {
        record.result = kInvalidParameter;
        Record(record);
        return record.result;
    }

    ZTArchiveManagerStore& store = ZTArchiveManagerStore::Instance();
    // The job is added to the archive manager only when absent, as a running snapshot job, so list
    // queries can join the new file with its job.
    if (!store.FindJob(m_JobId)) {
        ZTArchiveManagerStore::Job job;
        job.jobId = m_JobId;
        job.appId = args->appId;
        job.clientId = args->clientId;
        job.backupLevel = static_cast<unsigned long>(args->backupLevel);
        job.status = 0;  // running
        job.snapshot = true;
        store.AddJob(job);  // a job added meanwhile by a test is just as good
    }

    ZTArchiveFileRecord file;
    file.jobId = m_JobId;
    file.sessionId = m_SessionId;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        auto group = State().groupOfJob.find(m_JobId);
        if (group == State().groupOfJob.end()) {
            group = State().groupOfJob.insert(std::make_pair(m_JobId, State().nextGroup++)).first;
        }
        file.groupId = group->second;
        file.copyId = State().copyId;
    }

    ZTArchiveManagerStore::ArchiveFile stored;
    stored.jobId = m_JobId;
    stored.fileType = static_cast<unsigned long>(args->fileType);
    stored.groupId = file.groupId;
    stored.copyId = static_cast<unsigned long long>(file.copyId);
    stored.name = args->snapKind;
    unsigned long assigned = 0;
    // The archive manager assigns the file id; a refusal there ends the call with 1168 and nothing
    // is kept here.
    CYqError added = store.AddArchiveFile(stored, &assigned);
    if (added.IsError()) {
        record.result = kNotFound;
        Record(record);
        return record.result;
    }
    file.archFileId = assigned;

    {
        std::lock_guard<std::mutex> guard(State().mutex);
        // The position is the index the file gets in `files`, taken before the push.
        State().fileById.emplace(file.archFileId, State().files.size());
        State().files.push_back(file);
    }
    m_LastCopyId = file.copyId;
    // Clearing createNew makes a second call with the same arguments a refusal (87) rather than a
    // second file.
    args->createNew = 0;
    ret->status = 0;
    ret->sessionId = file.sessionId;
    ret->groupId = file.groupId;
    ret->archFileId = file.archFileId;
    record.archFileId = file.archFileId;
    Record(record);
    return 0;
}

int ZTArchive::closeAfile(CloseAfileArgs_t* args, CloseAfileRet_t* ret)
{
    ZTArchiveRequestRecord record;
    record.kind = ZTArchiveRequestRecord::Close;
    record.jobId = m_JobId;
    std::string detail = "null request";
    if (args != nullptr) {
        record.close = *args;
        record.archFileId = args->archFileId;
        detail = FXFormat("job=%llu session=%d group=%d archFile=%llu", m_JobId, args->sessionId, args->groupId,
                          args->archFileId);
    }
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZTArchive::closeAfile", detail)) {
        record.result = failure->ResultCode(-1);
        Record(record);
        return record.result;
    }
    if (args == nullptr || ret == nullptr) {
        record.result = kInvalidParameter;
        Record(record);
        return record.result;
    }
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        record.result = kNotFound;
        // A file matches only when all three ids agree and it is still open, so closing the same
        // file twice returns 1168.
        auto matches = [args](const ZTArchiveFileRecord& file) {
            return file.archFileId == args->archFileId && file.sessionId == args->sessionId &&
                   file.groupId == args->groupId && file.open;
        };
        auto found = State().fileById.find(args->archFileId);
        if (found != State().fileById.end() && matches(State().files[found->second])) {
            State().files[found->second].open = false;
            record.result = 0;
        } else {
            // An id made again after the archive manager alone was emptied: the earlier file.
            for (ZTArchiveFileRecord& file : State().files) {
                if (matches(file)) {
                    file.open = false;
                    record.result = 0;
                    break;
                }
            }
        }
        // Pushed directly rather than through Record, which would lock the same mutex again.
        State().requests.push_back(record);
    }
    // The reply status is set only on success; otherwise ret is left as given.
    if (record.result == 0) {
        ret->status = 0;
    }
    return record.result;
}

std::vector<ZTArchiveRequestRecord> ZTArchive::Requests()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().requests;
}

std::vector<ZTArchiveFileRecord> ZTArchive::ArchiveFilesOfJob(unsigned long long jobId)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    std::vector<ZTArchiveFileRecord> out;
    // Files come in creation order, closed ones included.
    for (const ZTArchiveFileRecord& file : State().files) {
        if (file.jobId == jobId) {
            out.push_back(file);
        }
    }
    return out;
}

bool ZTArchive::IsOpen(unsigned long long archFileId)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    auto found = State().fileById.find(archFileId);
    // Only the first file recorded for the id is checked.
    return found != State().fileById.end() && State().files[found->second].open;
}

void ZTArchive::SetCopyId(int copyId)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // Affects only files created later; existing records keep their copy id.
    State().copyId = copyId;
}
