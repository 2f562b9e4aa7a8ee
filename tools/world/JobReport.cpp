#include "tools/world/JobReport.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <unordered_map>

#include "content/CFSSSnapshotBackupType.h"
#include "direct/CsFileSystemRAWSnapshotBackup.h"
#include "platform/archive/ZTArchive.h"
#include "platform/cache/CacheInstanceStore.h"
#include "platform/core/CallPoints.h"
#include "platform/dataclassifier/UdcService.h"
#include "platform/index/StoreResults.h"
#include "platform/search/SearchOperationService.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"

namespace {
// The journal names CollectOutcome and FailedContentOf read; ReportedJournalPoints hands out
// exactly these three, so a process that journals only them still gives this file everything it
// reads.
const char* const kProcessStartPoint = "ZtProcess::Start";
const char* const kClassifierFreezePoint = "UdcService::Freeze";
const char* const kResultsLinePoint = "StoreResults::putLine";

// Maps a job manager event kind to the word kept in JobRun::Event; any kind outside the four
// listed becomes "event" rather than being dropped.
const char* EventKind(int kind)
{
    switch (kind) {
    case ZTJM_EVENT_INFO:
        return "info";
    case ZTJM_EVENT_MINOR:
        return "minor";
    case ZTJM_EVENT_MAJOR:
        return "major";
    case ZTJM_EVENT_CRITICAL:
        return "critical";
    default:
        return "event";
    }
}

// Writes a value in hexadecimal with a "0x" prefix, e.g. 255 gives "0xff"; used for event codes
// and the backup type value.
std::string Hex(long long value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// An offline run has no job manager state, so its verdict comes from Succeeded and
// PartlySucceeded; an online run uses the job manager's status number.
std::string StatusText(const JobRun& run)
{
    if (run.offline) {
        const char* verdict = run.Succeeded() ? "success" : (run.PartlySucceeded() ? "partial success" : "failed");
        return std::string(verdict) + " (offline: no job manager was told)";
    }
    if (!run.completed) {
        return "not completed";
    }
    // Statuses 1, 2 and 3 get words; any other number is printed as it is, e.g. 7 gives "status
    // 7".
    switch (run.status) {
    case 1:
        return "success";
    case 2:
        // A statusFor of 2 marks the failure as coming from the fail-job option; any other
        // statusFor prints plain "failed".
        return run.statusFor == 2 ? "failed (fail-job option)" : "failed";
    case 3:
        return "partial success";
    default:
        return "status " + std::to_string(run.status);
    }
}

// A folder that cannot be opened gives an empty list, not an error; the names are sorted so the
// report does not depend on readdir's order.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return files;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            files.push_back(name);
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// What the job recorded of content it could not back up. The job-failed list holds what reached
// it; a line the results store refused is not in it but was still failed content. The list is the
// only kind of results file a job writes, so every refused line belongs to it.
std::vector<std::string> FailedContentOf(const ZtWorld& world)
{
    std::vector<std::string> failed;
    // The results store is built only to learn where the job-failed list lives for this world's
    // ids; a missing file just yields no lines.
    const StoreResults results(static_cast<unsigned int>(world.tarnholdId), world.jobId, true, nullptr);
    std::ifstream in(results.PathOf(RESULTS_FILE_JOB_FAILED_LIST));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            failed.push_back(line);
        }
    }
    // Refused lines come after the list's own lines, in journal order, so the list keeps its
    // recorded order at the front.
    for (const CallRecord& call : CallPoints::Instance().Journal(kResultsLinePoint)) {
        if (call.failed) {
            failed.push_back(call.detail);
        }
    }
    return failed;
}

// The Cache instances of the machine with what the job did to them.
void CollectCacheInstances(JobRun& run)
{
    // Both the current quiesced list and the action log are taken once, before the loop over
    // instances.
    CacheInstanceStore& store = CacheInstanceStore::Instance();
    const std::vector<std::string> quiesced = store.Quiesced();
    const std::vector<CacheQuiesceAction> actions = store.Actions();
    for (const CacheInstanceRecord& record : store.Instances()) {
        JobRun::CacheInstance instance;
        instance.name = record.name;
        for (const CacheQuiesceAction& action : actions) {
            if (action.instance == record.name) {
                // Each action on this instance bumps one counter; e.g. quiesce, release, quiesce
                // gives quiesced 2 and released 1.
                ++(action.quiesce ? instance.quiesced : instance.released);
            }
        }
        // Whether an instance is quiesced still comes from the store's current list, not from
        // comparing the counts.
        instance.stillQuiesced = std::find(quiesced.begin(), quiesced.end(), record.name) != quiesced.end();
        if (instance.stillQuiesced) {
            // Listing it in stillFrozen puts it on the report's STILL FROZEN line beside xfs
            // mounts and classifier volumes.
            run.stillFrozen.push_back("cache instance " + record.name);
        }
        run.cacheInstances.push_back(instance);
    }
}

void ReportCacheInstances(const JobRun& run, std::ostream& out)
{
    // A machine with no Cache instances gets no cache line at all.
    if (run.cacheInstances.empty()) {
        return;
    }
    out << "  cache        ";
    for (const JobRun::CacheInstance& instance : run.cacheInstances) {
        out << " " << instance.name << " (quiesced " << instance.quiesced << ", released " << instance.released
            << (instance.stillQuiesced ? ", STILL QUIESCED" : "") << ")";
    }
    out << "\n";
}

// What was frozen and released on one line, what is still frozen on a line of its own, each name
// once in the order it was first frozen.
void ReportFrozen(const JobRun& run, std::ostream& out)
{
    // Worked case: frozen [xfs /a, xfs /b, xfs /a] with stillFrozen [xfs /b] prints "xfs /a:
    // frozen and released", then "STILL FROZEN  xfs /b".
    auto isStillFrozen = [&run](const std::string& name) {
        return std::find(run.stillFrozen.begin(), run.stillFrozen.end(), name) != run.stillFrozen.end();
    };
    std::vector<std::string> released;
    for (const std::string& name : run.frozen) {
        // The second check keeps a name frozen several times from being listed more than once
        // among the released.
        if (!isStillFrozen(name) && std::find(released.begin(), released.end(), name) == released.end()) {
            released.push_back(name);
        }
    }
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : ", ") + name;
        }
        return text;
    };
    // When names were frozen but all are still held, the line reads "nothing released"; with no
    // freezes at all it reads "nothing".
    out << "  frozen        "
        << (!released.empty() ? join(released) + ": frozen and released"
                              : (run.frozen.empty() ? "nothing" : "nothing released"))
        << "\n";
    if (!run.stillFrozen.empty()) {
        out << "  STILL FROZEN  " << join(run.stillFrozen) << "\n";
    }
}
}  // namespace

// The class name is checked before the type value, since the listed classes carry another class's
// type value and only their name tells them apart.
std::string BackupKindText(unsigned int backupType, const std::string& className)
{
    // The classes that carry another class's type value: the Solr class is built on the direct
    // one and keeps its value, the EPIC kind keeps the simple one.
    static const struct {
        const char* className;
        const char* words;
    } kSharedTypeClasses[] = {
        {"CsFileSystemDirectSOLRReplicationBackup", "Solr index replication"},
        {"CsFileSystemEPICSnapshotBackup", "EPIC"},
    };
    for (const auto& shared : kSharedTypeClasses) {
        if (className == shared.className) {
            return shared.words;
        }
    }
    // The type value each class gives its objects (the UNIX kinds carry their own bit alone, not
    // the factory's mask with the operating-system bit), then the other bits of the mask.
    static const struct {
        unsigned int bits;
        const char* words;
    } kFamilies[] = {
        {CFSS_SNAPSHOT_BACKUP_TYPE_NETAPP, "NetApp NFS"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB, "InterSystems Cache"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_NAS_SHARE, "NAS share"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_SOLR_REPLICATION, "Solr index replication"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_ACTIVE_DIRECTORY, "Active Directory"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DDR, "DDR"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_Wxr, "Wxr"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_SP_REPLICATION, "replication engine"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_INFINITE_VOLUME, "infinite volume"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_BLOCK_LEVEL, "block level"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_APPAWARE_ENGINE, "application-aware replication engine"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_RAW, "raw volume"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_MEDITECH, "Meditech"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_SIMPLE, "simple file system"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT, "direct"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_EPIC, "EPIC"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_VSS, "VSS"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_UTILITY, "utility"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DEDUPE_DB, "deduplication database"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT_NATIVE, "direct native"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX, "UNIX file system"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_OS_OTHER, "simple file system"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM, "file system"},
    };
    // The first entry whose bits are all set in backupType wins, so a value with several listed
    // bits set gets the earliest entry's words; moving an entry changes the answer.
    for (const auto& family : kFamilies) {
        if ((backupType & family.bits) == family.bits) {
            return family.words;
        }
    }
    // No entry matched: a zero type means the job built no backup object, anything else is
    // reported as unknown.
    return backupType == 0 ? "no backup object" : "unknown kind";
}

void CollectOutcome(JobRun& run)
{
    ZTJobManagerStore& jobManager = ZTJobManagerStore::Instance();
    // Events and pending causes stay interleaved in record order; records of any other kind are
    // left out.
    for (const ZTJMRecord& record : jobManager.Records()) {
        if (record.what == ZTJMRecord::Event) {
            run.events.push_back(JobRun::Event{EventKind(record.kind), record.code, record.args});
        } else if (record.what == ZTJMRecord::PendingCause) {
            run.events.push_back(JobRun::Event{"pending cause", record.code, record.args});
        }
    }
    // The job's final state is looked up by the world's job id, so a world with a different id
    // reads a different job's state.
    ZTJMJobState job = jobManager.Job(run.world.jobId);
    run.nextPhase = job.phaseParams;
    run.completed = job.completed;
    run.status = job.status;
    run.statusFor = job.statusFor;
    run.workFinished = job.workFinished;
    run.filesToTransfer = job.filesToXfer;

    // Every snapshot of the job, the ones still there and the deleted ones.
    for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots()) {
        // Snapshots still present come first; created is true only for those the snapshot manager
        // reports as created.
        run.snapshots.push_back(JobRun::Snapshot{snapshot.sourcePath, snapshot.snapId, snapshot.mounted, false,
                                                 snapshot.snapStatus == SMSNAP_STATUS_CREATED});
    }
    for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::DeletedSnapshots()) {
        // Deleted snapshots are listed as unmounted whatever their record says.
        run.snapshots.push_back(JobRun::Snapshot{snapshot.sourcePath, snapshot.snapId, false, true,
                                                 snapshot.snapStatus == SMSNAP_STATUS_CREATED});
    }
    // A volume's flags as the job last sent them with the volume to a prepare or create.
    // One pass over the requests in order, the later request's flags winning.
    std::unordered_map<std::string, int> flagsByVolume;
    // Only prepare and create requests count; since the pass goes in request order, a volume sent
    // twice keeps the flags of its later request.
    ZTSnapClientAPI::VisitRequests([&flagsByVolume](const ZTSnapRequestRecord& request) {
        if (request.operation != "prepareVolumeSnaps" && request.operation != "createVolumeSnaps") {
            return;
        }
        for (const SMVolumeInfo& volume : request.volumes) {
            flagsByVolume[volume.getSourcePath()] = volume.getVolumeFlags();
        }
    });
    // A snapshot whose volume appears in no such request keeps flags 0, so it is not shown as raw.
    for (JobRun::Snapshot& snapshot : run.snapshots) {
        auto flags = flagsByVolume.find(snapshot.volume);
        if (flags != flagsByVolume.end()) {
            snapshot.volumeFlags = flags->second;
        }
    }
    for (const ZTArchiveFileRecord& file : ZTArchive::ArchiveFilesOfJob(static_cast<unsigned long long>(run.world.jobId))) {
        run.archiveFiles.push_back(file.archFileId);
    }

    // Freezes: the xfs freeze commands the job ran ("-f -- <mount>", "-u -- <mount>") and the
    // data classifier's volumes; what is frozen now was never released.
    std::vector<std::string> xfsFrozen;
    // A process start counts only if it succeeded, names xfs_freeze and its detail ends in a
    // bracketed argument, which is taken as the mount.
    for (const CallRecord& call : CallPoints::Instance().Journal(kProcessStartPoint)) {
        const std::string& detail = call.detail;
        size_t last = detail.rfind(" [");
        if (call.failed || detail.find("xfs_freeze") == std::string::npos || last == std::string::npos ||
            detail.back() != ']') {
            continue;
        }
        // For a detail ending in " [/mnt/a]", last points at that space, and the substring drops
        // the space, the two brackets and everything before: "/mnt/a".
        const std::string mount = detail.substr(last + 2, detail.size() - last - 3);
        // The freeze flag is checked first, so a detail holding both " [-f]" and " [-u]" is
        // counted as a freeze.
        if (detail.find(" [-f]") != std::string::npos) {
            run.frozen.push_back("xfs " + mount);
            xfsFrozen.push_back(mount);
        } else if (detail.find(" [-u]") != std::string::npos) {
            // A thaw drops every pending freeze of that mount; a thaw of a mount never frozen
            // leaves the list as it was.
            xfsFrozen.erase(std::remove(xfsFrozen.begin(), xfsFrozen.end(), mount), xfsFrozen.end());
        }
    }
    // Whatever no later thaw removed is reported as still frozen.
    for (const std::string& mount : xfsFrozen) {
        run.stillFrozen.push_back("xfs " + mount);
    }
    // Failed classifier freezes are skipped; which volumes are still frozen comes from the
    // service's present state, not the journal.
    for (const CallRecord& call : CallPoints::Instance().Journal(kClassifierFreezePoint)) {
        if (call.failed) {
            continue;
        }
        run.frozen.push_back("data classifier " + call.detail);
    }
    for (const std::string& volume : UdcService::Instance().Frozen()) {
        run.stillFrozen.push_back("data classifier " + volume);
    }
    // Solr index locks are held like freezes: what the search service still holds was never
    // released.
    for (const std::string& client : SearchOperationService::Instance().LocksTaken()) {
        run.frozen.push_back("solr index " + client);
    }
    for (const auto& locked : SearchOperationService::Instance().Locked()) {
        run.stillFrozen.push_back("solr index " + locked.first);
    }

    // A scripted failure the job never met tells the reader that the run did not take the path
    // the world asked for.
    for (const UnfiredScript& script : CallPoints::Instance().Unfired()) {
        run.unfiredFailures.push_back(script.Describe());
    }
    CollectCacheInstances(run);

    // The results folder is built from the world's base and ids, e.g. base "/r", tarnhold 3,
    // application 7 gives "/r/3/7".
    run.resultsFolder = run.world.resultsBase + "/" + std::to_string(run.world.tarnholdId) + "/" +
                        std::to_string(run.world.appId);
    run.resultsFiles = FilesIn(run.resultsFolder);
    run.failedContent = FailedContentOf(run.world);
}

const std::vector<std::string>& ReportedJournalPoints()
{
    // Built once on first call; the returned reference stays valid for the life of the process.
    static const std::vector<std::string> points = {kProcessStartPoint, kClassifierFreezePoint, kResultsLinePoint};
    return points;
}

std::string ReportText(const JobRun& run)
{
    std::ostringstream out;
    const ZtWorld& world = run.world;
    out << "Job " << world.jobId << ", level " << world.backupLevel << ", application " << world.tarnholdId << ":"
        << world.appId << " on client " << world.clientName << "\n";
    // A class the world names is built through the typed entry: the EPIC kind keeps the simple
    // type value, so only the name tells the two apart.
    out << "  kind          " << BackupKindText(run.backupType, run.backupClassName) << " (" << Hex(run.backupType) << ")"
        << (world.backupClass.empty() ? "" : ", class \"" + world.backupClass + "\" of the world") << "\n";
    // The content line lists the world's paths first, then its Cache monikers, all on one line.
    out << "  content      ";
    for (const std::string& path : world.content) {
        out << " " << path;
    }
    for (const std::string& moniker : world.cacheMonikers) {
        out << " " << moniker;
    }
    out << "\n";
    out << "  volumes      ";
    // Only the raw volume flag is shown per volume; other flag bits are left out of the text.
    for (const JobRun::Snapshot& snapshot : run.snapshots) {
        out << " " << snapshot.volume
            << ((snapshot.volumeFlags & CsFileSystemRAWSnapshotBackup::kRawVolumeFlag) != 0 ? " (raw)" : "");
    }
    // With no snapshots the volumes line ends in " none" rather than staying blank.
    out << (run.snapshots.empty() ? " none" : "");
    out << "\n";
    ReportFrozen(run, out);
    ReportCacheInstances(run, out);
    // One snapshot can count as deleted, mounted and created at once, so the three counts need not
    // add up to the number of snapshots.
    size_t deleted = 0;
    size_t mounted = 0;
    for (const JobRun::Snapshot& snapshot : run.snapshots) {
        deleted += snapshot.deleted ? 1 : 0;
        mounted += snapshot.mounted ? 1 : 0;
    }
    size_t created = 0;
    for (const JobRun::Snapshot& snapshot : run.snapshots) {
        created += snapshot.created ? 1 : 0;
    }
    out << "  snapshots     created " << created << ", deleted " << deleted << ", mounted " << mounted << "\n";
    out << "  archive files";
    for (unsigned long long id : run.archiveFiles) {
        out << " " << id;
    }
    out << (run.archiveFiles.empty() ? " none" : "") << "\n";
    // With events present this line ends after its label, and each event follows on its own
    // indented line.
    out << "  events        " << (run.events.empty() ? "none" : "") << "\n";
    for (const JobRun::Event& event : run.events) {
        out << "    " << event.kind << " " << Hex(event.code);
        for (const std::string& arg : event.args) {
            out << " [" << arg << "]";
        }
        out << "\n";
    }
    // The next phase is quoted so an empty one still shows as "".
    out << "  next phase    \"" << run.nextPhase << "\"\n";
    if (!run.failedStep.empty()) {
        out << "  failed in     " << run.failedStep << ": " << run.error << "\n";
    }
    // An abort with no error reads as a clean release of what the job held.
    if (run.aborted) {
        out << "  abort         " << (run.abortError.empty() ? "released what the job held" : run.abortError)
            << "\n";
    }
    for (const std::string& failure : run.unfiredFailures) {
        out << "  not failed    " << failure << ": no call met this failure of the world\n";
    }
    if (!run.failedContent.empty()) {
        out << "  failed content";
        for (const std::string& path : run.failedContent) {
            out << " " << path;
        }
        out << "\n";
    }
    // The status line goes through StatusText, so an offline run shows its own verdict instead of
    // a job manager status.
    out << "  status        " << StatusText(run) << "\n";
    out << "  results       " << run.resultsFolder;
    for (const std::string& file : run.resultsFiles) {
        out << "\n                  " << file;
    }
    out << "\n";
    return out.str();
}

// Mirrors the run field by field for machine readers, with the backup kind in words and the
// computed success and partial-success verdicts; completeError, which the text report never
// prints, is included here.
nlohmann::json ReportJson(const JobRun& run)
{
    nlohmann::json out;
    out["jobId"] = run.world.jobId;
    out["backupLevel"] = run.world.backupLevel;
    out["backupType"] = run.backupType;
    out["backupKind"] = BackupKindText(run.backupType, run.backupClassName);
    out["backupClass"] = run.world.backupClass;
    out["backupClassName"] = run.backupClassName;
    out["offline"] = run.offline;
    out["content"] = run.world.content;
    out["cacheMonikers"] = run.world.cacheMonikers;
    nlohmann::json snapshots = nlohmann::json::array();
    for (const JobRun::Snapshot& snapshot : run.snapshots) {
        snapshots.push_back({{"volume", snapshot.volume},
                             {"id", snapshot.id},
                             {"mounted", snapshot.mounted},
                             {"deleted", snapshot.deleted},
                             {"created", snapshot.created},
                             {"volumeFlags", snapshot.volumeFlags}});
    }
    out["snapshots"] = snapshots;
    out["archiveFiles"] = run.archiveFiles;
    out["frozen"] = run.frozen;
    out["stillFrozen"] = run.stillFrozen;
    nlohmann::json cacheInstances = nlohmann::json::array();
    for (const JobRun::CacheInstance& instance : run.cacheInstances) {
        cacheInstances.push_back({{"name", instance.name},
                                  {"quiesced", instance.quiesced},
                                  {"released", instance.released},
                                  {"stillQuiesced", instance.stillQuiesced}});
    }
    out["cacheInstances"] = cacheInstances;
    nlohmann::json events = nlohmann::json::array();
    for (const JobRun::Event& event : run.events) {
        events.push_back({{"kind", event.kind}, {"code", event.code}, {"args", event.args}});
    }
    out["events"] = events;
    out["nextPhase"] = run.nextPhase;
    out["failedStep"] = run.failedStep;
    out["error"] = run.error;
    out["aborted"] = run.aborted;
    out["abortError"] = run.abortError;
    out["completeError"] = run.completeError;
    out["completed"] = run.completed;
    out["status"] = run.status;
    out["statusFor"] = run.statusFor;
    out["workFinished"] = run.workFinished;
    out["filesToTransfer"] = run.filesToTransfer;
    out["succeeded"] = run.Succeeded();
    out["partlySucceeded"] = run.PartlySucceeded();
    out["resultsFolder"] = run.resultsFolder;
    out["resultsFiles"] = run.resultsFiles;
    out["failedContent"] = run.failedContent;
    out["unfiredFailures"] = run.unfiredFailures;
    return out;
}
