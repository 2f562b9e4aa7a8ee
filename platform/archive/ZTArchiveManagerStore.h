// What the archive manager knows: the jobs of each application and the archive files of each job.
//
// This is the one entry point through which tests fill and inspect the archive manager that
// ArMgrClientAPI (and later the archive-file reservation client) talks to.
//
// What holds:
//   - a job is known once, by its job id (non-zero); it belongs to one application and one
//     Tarnhold, has a backup level (1 full, 2 incremental, 4 differential, 0x40 synthetic full),
//     start and end times, a completion status and whether it was a snapshot job;
//   - an archive file belongs to exactly one known job and has a unique non-zero id. Its backup
//     type and snapshot flag are those of its job, so a history cannot contradict itself;
//   - AddArchiveFile with id 0 allocates the next free id (one above the highest ever held), which
//     is how a reservation creates an archive file;
//   - an archive file marked invalid stays in the store (tests see it) but no list query of the
//     archive manager returns it any more;
//   - times are whatever unit the test chooses (Unix seconds by habit); only their order counts.
// Nothing here is a call point: these are the test's hands on the service, not calls the job
// makes. CallPoints::Reset() empties the store. All operations are thread-safe.
#pragma once

#include <boost/optional.hpp>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/CYqError.h"

class ZTArchiveManagerStore {
public:
    struct Job {
        unsigned long long jobId = 0;
        unsigned long long appId = 0;
        unsigned long long tarnholdId = 0;
        unsigned long long clientId = 0;
        unsigned long backupLevel = 1;
        unsigned long long startTime = 0;
        unsigned long long endTime = 0;
        int status = 1;  // the job manager's completion status; 1 completed
        bool snapshot = true;
    };

    struct ArchiveFile {
        unsigned long archFileId = 0;  // 0 in AddArchiveFile: the store allocates one
        unsigned long long jobId = 0;
        unsigned long fileType = 1;
        unsigned long long creationTime = 0;
        int groupId = 0;
        unsigned long long copyId = 0;
        std::string name;
        bool valid = true;
    };

    static ZTArchiveManagerStore& Instance();

    // Fails (code 87) for job id 0, and (code 3, already exists) for a job id already known.
    CYqError AddJob(const Job& job);
    // Fails (code 2) when the job is unknown, (code 3) when the id is taken; on success the id
    // the file holds is in *assignedId when given.
    CYqError AddArchiveFile(const ArchiveFile& file, unsigned long* assignedId = nullptr);
    // Fails (code 2) for an unknown archive file.
    CYqError SetArchiveFileValid(unsigned long archFileId, bool valid);
    void Clear();

    boost::optional<Job> FindJob(unsigned long long jobId) const;
    boost::optional<ArchiveFile> FindArchiveFile(unsigned long archFileId) const;
    // Every job, in job-id order.
    std::vector<Job> Jobs() const;
    // Every archive file, valid or not, in the order they were added.
    std::vector<ArchiveFile> ArchiveFiles() const;

    // Queries of the archive manager's clients. A Tarnhold id of 0 in a query matches jobs of
    // any Tarnhold; otherwise only jobs of that Tarnhold answer.
    // The jobs of an application, in job-id order.
    std::vector<Job> JobsOfApplication(unsigned long long appId) const;
    // The valid archive files of the listed jobs whose file type is listed: each file once, in
    // the order of the job list, then in the order the files were added.
    std::vector<ArchiveFile> ArchiveFilesOfJobs(unsigned long long tarnholdId,
                                                const std::vector<unsigned long long>& jobIds,
                                                const std::vector<int>& fileTypes) const;
    // The valid archive files of one job, any file type, in the order they were added.
    std::vector<ArchiveFile> ArchiveFilesOfJob(unsigned long long tarnholdId, unsigned long long jobId) const;

    // One invalidation request as the archive manager accepted it.
    struct Invalidation {
        long long jobId = 0;
        unsigned long long tarnholdId = 0;
        std::vector<long> archFileIds;
    };
    // Marks the files invalid and keeps the request: fails (code 87) for job id 0, an empty list,
    // or a file that is not the job's, and then marks nothing.
    CYqError Invalidate(const Invalidation& request);
    // The accepted invalidation requests, in order.
    std::vector<Invalidation> Invalidations() const;

private:
    ZTArchiveManagerStore() = default;
    bool JobMatches(unsigned long long tarnholdId, unsigned long long jobId) const;

    mutable std::mutex m_Mutex;
    std::map<unsigned long long, Job> m_Jobs;
    std::vector<ArchiveFile> m_Files;  // in the order they were added
    std::unordered_map<unsigned long, size_t> m_FileById;  // ids are unique
    unsigned long m_HighestFileId = 0;
    std::vector<Invalidation> m_Invalidations;
};
