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

    // The job succeeded as the job manager saw it: completed with status 1 and the host saw no
    // failure.
    bool Succeeded() const { return failedStep.empty() && completeError.empty() && completed && status == 1; }
};

// The kind of job a backup object's type mask stands for, in words ("UNIX file system"), after the
// classes the factory's mask selects.
std::string BackupKindText(unsigned int backupType);

// Reads the stand-ins' state into the run.
void CollectOutcome(JobRun& run);
// The call points whose journal CollectOutcome reads. A process that reads no other point keeps
// only these in the journal (CallPoints::JournalOnly), so that its journal does not grow with the
// job's content.
const std::vector<std::string>& ReportedJournalPoints();

std::string ReportText(const JobRun& run);
nlohmann::json ReportJson(const JobRun& run);
