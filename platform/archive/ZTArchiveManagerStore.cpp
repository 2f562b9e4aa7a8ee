/*
 * Holds the archive manager's jobs and archive files in one process-wide instance, and every
 * public method takes the single mutex m_Mutex. Jobs sit in a map keyed by job id. Archive files
 * sit in a vector in the order they were added, with an id-to-index map beside it, so a lookup by
 * id is direct while list queries keep insertion order. Nothing removes a single file:
 * invalidation only clears its valid flag, so stored indexes stay correct and m_HighestFileId only
 * grows until Clear.
 */
#include "platform/archive/ZTArchiveManagerStore.h"

#include <algorithm>
#include <set>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

// CallPoints::Reset() runs this hook, which also restarts id allocation so the next allocated
// archive file id is 1.
ZT_REGISTER_RESET("ZTArchiveManagerStore", { ZTArchiveManagerStore::Instance().Clear(); })

ZTArchiveManagerStore& ZTArchiveManagerStore::Instance()
{
    // A function-local static is initialized once, even when first called from several threads.
    static ZTArchiveManagerStore* instance = new ZTArchiveManagerStore;  // never destroyed: used at exit
    return *instance;
}

CYqError ZTArchiveManagerStore::AddJob(const Job& job)
{
    // Checked before locking because it needs no stored state.
    if (job.jobId == 0) {
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Job id 0 cannot be stored in the archive manager");
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    // insert never overwrites, so on a duplicate id the job stored first stays unchanged.
    if (!m_Jobs.insert(std::make_pair(job.jobId, job)).second) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_EXISTS, "Job [%llu] is already known to the archive manager",
                                     job.jobId);
    }
    return CYqError::Success();
}

CYqError ZTArchiveManagerStore::AddArchiveFile(const ArchiveFile& file, unsigned long* assignedId)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // A file cannot be added before its job, so AddJob must come first.
    if (m_Jobs.find(file.jobId) == m_Jobs.end()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Archive file for unknown job [%llu]", file.jobId);
    }
    ArchiveFile stored = file;
    // Id 0 asks for allocation: with ids 3 and 7 held, the new file gets 8.
    if (stored.archFileId == 0) {
        stored.archFileId = m_HighestFileId + 1;
    } else {
        // An explicit id is accepted only if unused, and it may jump ahead: adding id 10 makes the
        // next allocated id 11.
        if (m_FileById.count(stored.archFileId) != 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_EXISTS, "Archive file [%lu] already exists",
                                         stored.archFileId);
        }
    }
    m_HighestFileId = std::max(m_HighestFileId, stored.archFileId);
    // The index is taken before push_back, so it is the new element's position.
    m_FileById[stored.archFileId] = m_Files.size();
    m_Files.push_back(stored);
    if (assignedId != nullptr) {
        *assignedId = stored.archFileId;
    }
    return CYqError::Success();
}

CYqError ZTArchiveManagerStore::SetArchiveFileValid(unsigned long archFileId, bool valid)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_FileById.find(archFileId);
    if (found != m_FileById.end()) {
        // Setting valid back to true makes the file visible to the list queries again.
        m_Files[found->second].valid = valid;
        return CYqError::Success();
    }
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Unknown archive file [%lu]", archFileId);
}

void ZTArchiveManagerStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Jobs.clear();
    m_Files.clear();
    m_FileById.clear();
    m_HighestFileId = 0;
    m_Invalidations.clear();
}

CYqError ZTArchiveManagerStore::Invalidate(const Invalidation& request)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // jobId is signed, so both zero and negative ids are refused.
    if (request.jobId <= 0 || request.archFileIds.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, 87, "Invalidation of job [%lld] names no job or no archive file",
                                     request.jobId);
    }
    // Every id is checked before any is marked, so one bad id leaves the whole list untouched.
    // With ids {5, 9} where 9 belongs to another job, the call fails and 5 stays valid.
    std::vector<ArchiveFile*> files;
    for (long id : request.archFileIds) {
        ArchiveFile* found = nullptr;
        // Ids of 0 or below are not looked up and fail as not belonging to the job.
        auto held = id > 0 ? m_FileById.find(static_cast<unsigned long>(id)) : m_FileById.end();
        if (held != m_FileById.end()) {
            found = &m_Files[held->second];
        }
        if (found == nullptr || found->jobId != static_cast<unsigned long long>(request.jobId)) {
            return FXErrorUtil::ErrorInt(FXLOC, 87, "Archive file [%ld] is not one of job [%lld]", id, request.jobId);
        }
        files.push_back(found);
    }
    for (ArchiveFile* file : files) {
        file->valid = false;
    }
    // Only accepted requests are kept, exactly as given, including any repeated ids.
    m_Invalidations.push_back(request);
    return CYqError::Success();
}

std::vector<ZTArchiveManagerStore::Invalidation> ZTArchiveManagerStore::Invalidations() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Invalidations;
}

boost::optional<ZTArchiveManagerStore::Job> ZTArchiveManagerStore::FindJob(unsigned long long jobId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Jobs.find(jobId);
    if (found == m_Jobs.end()) {
        return boost::none;
    }
    return found->second;
}

boost::optional<ZTArchiveManagerStore::ArchiveFile> ZTArchiveManagerStore::FindArchiveFile(
    unsigned long archFileId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_FileById.find(archFileId);
    if (found != m_FileById.end()) {
        return m_Files[found->second];
    }
    return boost::none;
}

std::vector<ZTArchiveManagerStore::Job> ZTArchiveManagerStore::Jobs() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<Job> out;
    // Map iteration gives ascending job-id order.
    for (const auto& entry : m_Jobs) {
        out.push_back(entry.second);
    }
    return out;
}

std::vector<ZTArchiveManagerStore::ArchiveFile> ZTArchiveManagerStore::ArchiveFiles() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Files;
}

std::vector<ZTArchiveManagerStore::Job> ZTArchiveManagerStore::JobsOfApplication(unsigned long long appId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<Job> out;
    for (const auto& entry : m_Jobs) {
        if (entry.second.appId == appId) {
            out.push_back(entry.second);
        }
    }
    return out;
}

// Takes no lock: both callers call it while already holding m_Mutex.
bool ZTArchiveManagerStore::JobMatches(unsigned long long tarnholdId, unsigned long long jobId) const
{
    auto found = m_Jobs.find(jobId);
    // A Tarnhold id of 0 matches any job. Otherwise the job's own Tarnhold must be equal, and an
    // unknown job never matches.
    return found != m_Jobs.end() && (tarnholdId == 0 || found->second.tarnholdId == tarnholdId);
}

std::vector<ZTArchiveManagerStore::ArchiveFile> ZTArchiveManagerStore::ArchiveFilesOfJobs(
    unsigned long long tarnholdId, const std::vector<unsigned long long>& jobIds,
    const std::vector<int>& fileTypes) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<ArchiveFile> out;
    std::set<unsigned long long> seenJobs;
    for (unsigned long long jobId : jobIds) {
        // A job named twice in the request still gives each of its files once.
        if (!seenJobs.insert(jobId).second || !JobMatches(tarnholdId, jobId)) {
            continue;
        }
        // The whole file list is scanned once per requested job, so jobIds {4, 2} yield job 4's
        // files, then job 2's, each group in insertion order.
        for (const ArchiveFile& held : m_Files) {
            // An empty fileTypes list matches no file, so the result is empty.
            bool typeListed = std::find(fileTypes.begin(), fileTypes.end(), static_cast<long long>(held.fileType)) !=
                              fileTypes.end();
            if (held.jobId == jobId && held.valid && typeListed) {
                out.push_back(held);
            }
        }
    }
    return out;
}

std::vector<ZTArchiveManagerStore::ArchiveFile> ZTArchiveManagerStore::ArchiveFilesOfJob(
    unsigned long long tarnholdId, unsigned long long jobId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<ArchiveFile> out;
    // An unknown job and a Tarnhold mismatch both give an empty list, just like a job with no
    // valid files.
    if (!JobMatches(tarnholdId, jobId)) {
        return out;
    }
    for (const ArchiveFile& held : m_Files) {
        if (held.jobId == jobId && held.valid) {
            out.push_back(held);
        }
    }
    return out;
}
