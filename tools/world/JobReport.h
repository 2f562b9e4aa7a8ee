// What one job did, read back from the platform stand-ins after the host's calls: the job
// manager's records, the snapshots, archive files and freezes. The job runner prints it; the
// whole-job tests and the fault sweep assert on it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/world/ZtWorld.h"

struct JobRun {
    // Filled by the host side.
    ZtWorld world;
    std::string library;
    std::string folder;
    unsigned int backupType = 0;
    // The class of the backup object, as its type information names it ("" when there was none):
    // kinds that share a type value (the Solr class and the direct one, EPIC and simple) differ
    // only in it.
    std::string backupClassName;
    // The job ran offline ("-njm"): it tells the job manager nothing, so the host's calls and the
    // job's own records (its job-failed list) show how it ended.
    bool offline = false;
    std::string failedStep;  // "" when Initialize and Run succeeded
    std::string error;
    bool aborted = false;
    std::string abortError;
    std::string completeError;

    // Filled by CollectOutcome from the stand-ins.
    struct Event {
        std::string kind;  // "info", "minor", "major", "critical", "pending cause"
        int code = 0;
        std::vector<std::string> args;
    };
    std::vector<Event> events;
    std::string nextPhase;
    bool completed = false;
    int status = 0;
    int statusFor = 0;
    bool workFinished = false;
    long long filesToTransfer = -1;
    std::string resultsFolder;
    std::vector<std::string> resultsFiles;
    // The content the job could not back up, as it recorded it in its job-failed list: the list's
    // lines, then any line the results store refused to write. An offline job has no other record
    // that tells it from a success.
    std::vector<std::string> failedContent;

    struct Snapshot {
        std::string volume;
        long long id = 0;
        bool mounted = false;
        bool deleted = false;
        bool created = false;  // the snapshot manager created it (a prepared or failed one was not)
        // The volume's flags in the last prepare or create request that carried it (the raw kind
        // marks every volume 0x1000000).
        int volumeFlags = 0;
    };
    std::vector<Snapshot> snapshots;
    std::vector<unsigned long long> archiveFiles;
    std::vector<std::string> frozen;      // freeze calls and Solr index locks that succeeded, in order
    std::vector<std::string> stillFrozen; // what no thaw or unlock released
    std::vector<std::string> unfiredFailures;  // the world's scripted failures that no call met

    // The machine's Cache instances: how often each was quiesced and released, and whether it is
    // quiesced still (such an instance is in stillFrozen too, as "cache instance <name>").
    struct CacheInstance {
        std::string name;
        unsigned int quiesced = 0;
        unsigned int released = 0;
        bool stillQuiesced = false;
    };
    std::vector<CacheInstance> cacheInstances;

    // The job succeeded: the host saw no failure and the job manager saw it complete with status
    // 1, or, for an offline job, which reports to no job manager, the host's calls all succeeded
    // and the job recorded no failed content.
    bool Succeeded() const
    {
        return failedStep.empty() && completeError.empty() &&
               (offline ? failedContent.empty() : completed && status == 1);
    }
    // Some content was backed up, some failed: the job manager saw the job complete with status 3,
    // or an offline job whose host calls all succeeded recorded failed content.
    bool PartlySucceeded() const
    {
        return failedStep.empty() && completeError.empty() &&
               (offline ? !failedContent.empty() : completed && status == 3);
    }
};

// The kind of job a backup object stands for, in words ("UNIX file system", "NetApp NFS"): its
// class where two kinds share a type value, otherwise its type value.
std::string BackupKindText(unsigned int backupType, const std::string& className);

// Reads the stand-ins' state into the run.
void CollectOutcome(JobRun& run);
// The call points whose journal CollectOutcome reads. A process that reads no other point keeps
// only these in the journal (CallPoints::JournalOnly), so that its journal does not grow with the
// job's content.
const std::vector<std::string>& ReportedJournalPoints();

std::string ReportText(const JobRun& run);
nlohmann::json ReportJson(const JobRun& run);
