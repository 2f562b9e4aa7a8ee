// The fault sweep: every call a whole job makes to the platform is made to fail in turn, one job
// per call, each followed by the host's abort; then the job manager asks the job to stop after
// each of its polls in turn. It runs each job kind in the worlds that make it do its steps: a
// world that freezes nothing cannot show a file system left frozen. After every run it must hold
// that
//   - the job failed, unless the failed call is one the job may rightly ignore (listed below with
//     the reason), and the job manager never saw a success (complete 1/1) for a failed job;
//   - a failed job left no snapshot in the snapshot manager (a successful one keeps its own);
//   - no snapshot is left mounted, no file system frozen (as the freeze program's own state
//     says), no data-classifier volume frozen and no data-classifier database open, and no Cache
//     instance quiesced (as the Cache instance manager's own state says);
//   - nothing is mounted below the auto-mount root of NAS shares (as the machine's own mount
//     table says) and no auto-mount folder of the job is left there;
//   - and, under the sanitizer build, no sanitizer report came (any report ends the run).
//   - every run that reports success, with a failed call or without, shows the work its world
//     stands for (the world's `work` column: the Cache instances quiesced and released, the xfs
//     file system frozen and thawed, the share mounts made with "nosuid,nodev", ...).
// "Ignorable" excuses only the job's success: neither what a run leaves behind nor a success
// without its work is ever excused.
// Every broken run gives one message naming the world, the call (point and detail or nth, or the
// poll) and each property it broke; the messages of all runs are collected and shown together.
//
// Every call of every point is failed: a fault may hide behind the 39th read of a bag as well as
// behind the first. Each world is a test of its own, so ctest runs the worlds side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/cache/CacheInstanceStore.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/dataclassifier/UdcClient.h"
#include "platform/dataclassifier/UdcService.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/search/SearchOperationService.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/FixtureLibrary.h"
#include "tests/engine/JobFixture.h"
#include "tests/platform/BlkLvlBaseDir.h"
#include "tests/platform/SearchOperationBaseDir.h"
#include "tests/sweep/SyncSwitch.h"
#include "tests/unix/NasAutoMountHarness.h"
#include "tests/unix/UdcFreezeBaseDir.h"
#include "tests/unix/XfsFreezeStandIn.h"
#include "direct/CsFileSystemRAWSnapshotBackup.h"
#include "direct/ZtPYMSnapTypedEntry.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

namespace {

typedef std::vector<std::string> Strings;

// Calls whose failure the job may rightly ignore: the job still succeeds, and that is correct.
struct Ignorable {
    const char* point;
    const char* reason;
};
const Ignorable kIgnorable[] = {
    // Settings and the process's focus: what cannot be read keeps its preset default.
    {"ZTPlatformInfo::getRegInt", "a diagnostic switch that cannot be read is off"},
    {"ZTPlatformInfo::getNumber", "a number setting that cannot be read keeps its preset default"},
    {"ZTPlatformInfo::getString", "a list setting that cannot be read is no list"},
    {"ZTPlatformInfo::setFocus", "settings read without the focus fall back to their defaults"},
    {"ZTPI_Focus::getFocus", "answers the focus text and has no failure to give"},
    {"ZTPI_Focus::setFocus", "the job's instance is the one the host already works for; the failure is logged"},
    // The job bag lives in this process; its direct reads and writes drop their result.
    {"CBag::Write", "a key left unwritten reads as its default"},
    {"CBag::Read", "a key that cannot be read keeps the preset default"},
    // The subclient properties file: when it cannot be written the job goes on, and the
    // extent-eligible files are backed up whole, which costs time but loses nothing.
    {"QMMessageBase::setint64", "a field of the subclient properties record; the file is left out"},
    {"QMMessageBase::setstring", "a field of the subclient properties record; the file is left out"},
    {"QMMessageBase::setObjectAccessor", "a part of the subclient properties record; the file is left out"},
    {"QMMessageBase::serialize", "the subclient properties record; the file is left out"},
    {"Subclient::getReadOnSamePhysicalDisk", "a value of the subclient properties file; the file is left out"},
    {"AutoStreamHandler::GetMaxNumberOfStreams", "a value of the subclient properties file; the file is left out"},
    // The horizontal order's timing counters only feed the job's performance statistics.
    {"CCounterBase::EnableLogging", "a counter that does not log still times; the statistics are informational"},
    {"CCounterBase::SetName", "an unnamed counter still times; the statistics are informational"},
    {"CAverageCounter::Reset", "the counter starts from what it holds; the statistics are informational"},
    {"CAverageCounter::Start", "a step not timed; the statistics are informational"},
    {"CAverageCounter::Stop", "a step not timed; the statistics are informational"},
    {"CAverageCounter::PrintStatistics", "the statistics are informational and printed at the job's end"},
    // Markers are opt-in switches that root places in /tmp: one that cannot be read is absent.
    {"MarkerFile::IsPresent", "an unreadable marker file does not switch the job's mode"},
    // Reports whose answer the job does not test.
    {"ZTBkpJobClient::setFilesToXfer", "the count of items to transfer is informational; its result is not tested"},
    // Calls with nothing to answer.
    {"CJobInfoMetadataStore::SetStoreFlags", "returns nothing: the store keeps the flags it could take"},
    {"FreeMountDetails", "returns nothing: it releases the object's mount-details table at its end"},
    {"EvEvent::setJobId", "returns nothing: the event keeps the job id it is given"},
    {"QMMessageBase::reset", "empties a message that is about to be filled anyway"},
    // Job options whose failed query is logged and leaves the option at its default.
    {"BackupSet::isDefaultBackupSet", "not the default backup set"},
    {"Subclient::isDefaultSubclient", "not the default subclient"},
    {"Subclient::isUseDCforBackup", "the data classifier is not used"},
    {"shouldUseIndexingV2", "indexing version 1 is assumed"},
    {"Subclient::getSnapProxy", "no snapshot proxy"},
    {"ClientProperties::isVirtualClient", "not a cluster's virtual client"},
    {"Subclient::getLastBackupStartTime", "no last backup: the reference time is 0"},
    {"Subclient::IsFileExtentBackupDisabled", "file-extent backup is disabled"},
    {"FSSubclientConf::setAllowOverlapSCContent", "overlapping content is checked by the load that follows"},
    {"Subclient::setDate", "the filters are asked with the date of their own call"},
    // Content and filters.
    {"CFilterSet::AddFilterItem", "a filter line that cannot be added is logged and skipped"},
    {"CFilterSet::IsMatchEntireFolder", "an item not known to be filtered out is backed up"},
    {"CYqPath::IsDirectory", "a content path not known to be a folder keeps its text as given"},
    {"lstat_utf", "a content item whose status cannot be read keeps the preset type, a folder"},
    // The job-failed list and the end of the job.
    {"StoreResults::openFile", "without the list, the items that fail are still reported in the job's events"},
    {"StoreResults::closeFile", "the list is closed after the job's outcome was reported; the failure is logged"},
    {"ZTJobCtrlClient::finishedWorkWithoutExit", "sent after the completion; its answer is not used"},
    // The factory's detection of the job's kind: a test that cannot ask counts as no detection.
    {"Subclient::getMeditechSystems",
     "no Meditech content: Meditech mode builds the same UNIX class, and the later tests run"},
    {"Subclient::getUseBlockLevelBackup",
     "the subclient's block-level option reads as off: the setting and the marker file can still switch it on, "
     "otherwise the content is backed up file by file"},
    {"ZTPI_EventManager::setFocus",
     "the installation's roles and the media manager's answer do not depend on the focus"},
    {"ZTPI_Base::getPlatformType",
     "no role known: the media manager, which does not read the platform kind, is asked with kind 4, and a NAS "
     "client's data-mover check fails the job"},
    {"CCommandLineArguments::GetOption",
     "the reader's one failure is an absent option: without \"amr\" the job is no NAS-share job"},
    // The NAS-client check of the UNIX job: a role that cannot be read counts as none, as a missing
    // client record does; the job then only skips the NAS client's content and data-mover checks.
    {"ZTClient::isNASClient", "the client is taken for a non-NAS client"},
    {"ZTClient::isNonNDMPClient", "the client is taken for a non-NAS client"},
};

// Single calls whose failure the job may rightly ignore, where other calls of the same point must
// fail the job, so that the point as a whole is not ignorable. Like an open finding, each must
// still occur: when the job no longer succeeds with that call failing, the calls have moved or the
// job changed, and the entry has to be judged again.
//
// A run names its call "<point>[<detail>]", by the detail the call journals, when that detail is
// not empty and no other call of the point in the run without failures journals the same; the
// sweep's messages then name it so. Otherwise it is "<point>#<nth>", the nth call of the point,
// and either form matches an entry. Entries use the detail, which stays put when an earlier step
// adds a call; "#<nth>" is kept where the detail is empty, repeats within the job, or holds the
// test's temporary folders, which change from run to run.
struct IgnorableCall {
    const char* world;  // the worlds, "<kind>_<world>" (blank-separated), or "<kind>" for all of the kind
    const char* run;    // "<point>[<detail>]" or "<point>#<nth>"
    const char* reason;
};
const IgnorableCall kIgnorableCalls[] = {
    // The factory's storage-policy replication test: a failed query is logged as no replication.
    {"unix cache", "ZTMMSnapAPI::isReplicationEnabled[kind=4 app=35 copy=0]",
     "storage-policy replication only ends the detection chain and builds the same UNIX class; the later tests run"},
    // The first resolution of the results directory is the subclient properties file's; the file is
    // left out, and the extent-eligible files are backed up whole.
    {"unix", "ZTPI_PlatformBase::invalidZTPlatform#2", "the subclient properties file is left out"},
    {"unix", "ZTPI_Focus::getFocusClientName#2", "the subclient properties file is left out"},
    {"unix", "ZTPI_Frellick::getJobResultsDirectory[localhost]", "the subclient properties file is left out"},
    {"unix_plain unix_xfsfreeze unix_xfsnative unix_blocklevel", "ZTPI_PlatformBase::setFocus#3",
     "the subclient properties file is left out"},
    {"unix_dataclassifier", "ZTPI_PlatformBase::setFocus#4", "the subclient properties file is left out"},
    // The quiesce's installation directory goes only to the data classifier's freeze.
    {"unix_plain unix_xfsfreeze unix_xfsnative unix_blocklevel", "ZTPI_PlatformBase::setFocus#2",
     "the installation directory is the same without the focus"},
    {"unix_plain unix_xfsfreeze unix_xfsnative", "ZTPI_PlatformBase::getBaseHomeDirectory#1",
     "no data-classifier freeze in this job"},
    {"unix_blocklevel", "ZTPI_PlatformBase::getBaseHomeDirectory#2", "no data-classifier freeze in this job"},
    // The data classifier only speeds up the next phase's scan. Where its library cannot be loaded
    // the job runs without it, as with the option off; where a volume cannot be frozen or its
    // database opened, the volume is released at once, logged and snapshotted as it is.
    {"unix_dataclassifier", "ZTPI_PlatformBase::setFocus#2", "the library's folder is the same without the focus"},
    {"unix_dataclassifier", "ZTPI_PlatformBase::getBaseHomeDirectory#1", "no library folder: no data classifier"},
    {"unix_dataclassifier", "CYqLibrary::Load#1", "the library cannot be loaded: no data classifier"},
    {"unix_dataclassifier", "CYqLibrary::GetAddress[Freeze_n]", "the library lacks Freeze: no data classifier"},
    {"unix_dataclassifier", "CYqLibrary::GetAddress[UnFreeze_n]", "the library lacks UnFreeze: no data classifier"},
    {"unix_dataclassifier", "CYqLibrary::GetAddress[udc_open_db]", "the library lacks UdcOpenDB: no data classifier"},
    {"unix_dataclassifier", "CYqLibrary::GetAddress[udc_close_db]", "the library lacks UdcCloseDB: no data classifier"},
    {"unix_dataclassifier", "ZTPI_PlatformBase::setFocus#3", "the installation directory is the same without the focus"},
    {"unix_dataclassifier", "ZTPI_PlatformBase::getBaseHomeDirectory#2",
     "the freeze is asked with an empty installation folder; a volume it refuses is snapshotted as it is"},
    {"unix_dataclassifier", "ZtMntTab::find#1",
     "the item's volume is not known: the classifier is asked for the empty name, which freezes nothing of the "
     "content, and released from it; the next phase is told of no freeze, and the volume is snapshotted as it is"},
    {"unix_dataclassifier", "UdcService::Freeze#1", "the volume is logged and snapshotted as it is"},
    {"unix_dataclassifier", "UdcService::OpenDB#1", "the volume is released at once, logged and snapshotted as it is"},
    // The xfs freeze. A mount point whose device is not known is keyed by its text: frozen and
    // thawed all the same.
    {"unix_xfsfreeze", "ZtMntTab::find#1", "the file system is keyed by its mount point"},
    // Block-level metadata is an addition to a complete block-level backup. When the subclient's
    // option cannot be read the job collects none, and says so everywhere it counts: the
    // block-level library is configured without metadata, the next phase gets no
    // " -MetaDataEnabled " and the index the block-level-without-metadata flag. Nothing is lost:
    // every block of the volume is in the backup.
    {"unix_blocklevel", "Subclient::getEnableMetadataBackup[app=35]",
     "metadata collection off, as the next phase and the index are told; every block is backed up"},
    // The NetApp NFS kind: what it shares with the UNIX job, with its own numbering.
    {"netapp", "ZTMMSnapAPI::isReplicationEnabled[kind=2 app=35 copy=0]",
     "a failed query is logged as no replication; the later tests run and build the NetApp kind"},
    {"netapp", "ZTPI_PlatformBase::invalidZTPlatform#2", "the subclient properties file is left out"},
    {"netapp", "ZTPI_Focus::getFocusClientName#2", "the subclient properties file is left out"},
    {"netapp", "ZTPI_Frellick::getJobResultsDirectory[nfsclient]", "the subclient properties file is left out"},
    {"netapp", "ZTPI_PlatformBase::setFocus#3", "the subclient properties file is left out"},
    {"netapp", "ZTPI_PlatformBase::setFocus#2", "the installation directory is the same without the focus"},
    {"netapp", "ZTPI_PlatformBase::getBaseHomeDirectory#1", "no data-classifier freeze in this job"},
    // The array-to-client check. The client's array is looked up by its id first and by its host
    // name when that fails; the client's name only names it in the log and a mismatch's message;
    // the correction of the client recorded for the control host repairs the array service's
    // record and is no part of the backup: a client whose state cannot be read is taken for a
    // configured one, and a correction that fails is logged.
    {"netapp", "NASSnapUtil::GetArrayNameAndCredentialsByClientId[client=7]",
     "the array is found by the client's host name"},
    {"netapp", "ZTClient::getClientName[id=7]", "the client's name only names it in the log"},
    {"netapp", "ZTClient::lookup[id=5]", "the recorded client is taken for a configured one: no correction"},
    {"netapp", "ZTClient::getStatus[id=5]", "the recorded client is taken for a configured one: no correction"},
    {"netapp", "NASSnapUtil::UpdateClientIdForControlHost[client=7 controlHost=41 array=filer1]",
     "the failed correction is logged; the check holds"},
    // The Solr kind: the factory's storage-policy replication test cannot change the class, which
    // the content moniker decides; the installation's focus does not change the folder the search library is
    // loaded from; an unreadable list of content paths is no list, and the library is asked.
    // The NAS share kind: "-amr" decides the class, so the factory's storage-policy replication
    // test cannot change it; the subclient properties file and the installation's focus as for the UNIX job.
    {"nas", "ZTMMSnapAPI::isReplicationEnabled[kind=2 app=45 copy=0]",
     "storage-policy replication does not decide the NAS class"},
    {"nas", "ZTPI_PlatformBase::invalidZTPlatform#2", "the subclient properties file is left out"},
    {"nas", "ZTPI_Focus::getFocusClientName#2", "the subclient properties file is left out"},
    {"nas", "ZTPI_Frellick::getJobResultsDirectory[nasproxy]", "the subclient properties file is left out"},
    {"nas", "ZTPI_PlatformBase::setFocus#2", "the installation directory is the same without the focus"},
    {"nas", "ZTPI_PlatformBase::setFocus#3", "the subclient properties file is left out"},
    // The clean-up of the auto-mount folders earlier jobs left is best effort and only logged: it
    // cannot touch this job's folders, and nothing is left mounted (checked).
    {"nas", "ZTPI_Production::RegisterProductionDataMount#2", "the earlier jobs' clean-up finds no root: logged"},
    {"nas", "ZTPI_PlatformBase::getBaseHomeDirectory#2", "the earlier jobs' clean-up finds no root: logged"},
    {"nas", "ZTPI_PlatformBase::getBaseHomeDirectory#3", "the earlier jobs' clean-up finds no root: logged"},
    {"nas", "ZTPI_Tolvaner::getTarnholdId#1", "the domain's Tarnhold id falls back to 2, the same both ways"},
    {"nas", "ZTPI_Tolvaner::getTarnholdId#2", "the domain's Tarnhold id falls back to 2, the same both ways"},
    {"nas", "CYqDirReader::Open#1", "the earlier jobs' clean-up cannot read the root: logged"},
    {"nas", "CYqDirReader::Next#1", "the earlier jobs' clean-up stops at the failed read: logged"},
    // A share the expander cannot expand is backed up as it is.
    {"nas", "NASShareContentExpansion::ExpandContent[client=7 share=/filer1/vol/data]",
     "the share is backed up as it is"},
    {"nas", "NASShareContentExpansion::ExpandContent[client=7 share=/filer1/vol/docs]",
     "the share is backed up as it is"},
    {"nas", "NASShareContentExpansion::ExpandContent[client=7 share=/filer1/vol/logs]",
     "the share is backed up as it is"},
    // The stand-in's injected unmount failure does nothing; the unmount step logs it, and the job's
    // record, which keeps the share, unmounts it again when the job object ends: nothing is left
    // mounted (checked).
    {"nas", "ZTSnapOSUtilNASShare::UnMountNASShare#1", "the job's record unmounts the share when the job object ends"},
    {"nas", "ZTSnapOSUtilNASShare::UnMountNASShare#2", "the job's record unmounts the share when the job object ends"},
    {"nas", "ZTSnapOSUtilNASShare::UnMountNASShare#3", "the job's record unmounts the share when the job object ends"},
    {"solr", "ZTMMSnapAPI::isReplicationEnabled[kind=4 app=35 copy=0]",
     "storage-policy replication does not decide the Solr class"},
    {"solr", "ZTPI_PlatformBase::setFocus#2", "the search library's folder is the same without the focus"},
    {"solr", "ZTPI_PlatformBase::setFocus#3", "the search library's folder is the same without the focus"},
    {"solr_library", "ZTPI_PlatformBase::setFocus#4", "the search library's folder is the same without the focus"},
    {"solr_library", "ZTPlatformInfo::getMultiString[FileSystemAgent/sSOLRMigrationSourcePaths]",
     "no content paths are configured in this world: the library is asked either way"},
};

// What the sweep found and nobody has mended yet. The sweep prints these on every run and fails
// only on a finding that is not listed, or on a listed one that no longer occurs.
struct OpenFinding {
    const char* world;     // the worlds, as in the list above
    const char* run;       // as above, or "quit@<poll>"
    const char* property;  // the broken property, as the sweep names it
    const char* note;      // what happens, or "not judged yet"
};
// None is open: a finding the sweep reports joins this list only until it is mended.
const std::vector<OpenFinding> kOpenFindings = {};

// What a world needs beyond the default one: the freeze program it freezes with, and an
// installation base folder holding the libraries the engine loads (block level, data classifier).
struct SweepSetUp {
    std::string dataVolume;
    const XfsFreezeStandIn* freeze = nullptr;
    std::string baseFolder;
};

// The sweep reads no log line: every line is still formatted at the finest level, as the jobs of
// the other tests have theirs, but none is kept, so thousands of jobs pile up nothing.
class FormatOnlyLogWriter : public CLogWriterInterface {
public:
    int GetLogLevel() override { return LOG_TRACE; }

protected:
    void WriteLine(int, const char*, int, const std::string&) override {}
};

// The freeze program of the UNIX jobs of this process: never the real one, so a world that turns
// freezing on freezes the stand-in, whose state the checks read.
std::string g_FreezeProgram;

CsFileSystemSnapshotBackup* SnapshottingDriver(int, char**)
{
    return new SnapshottingBackup();
}

CsFileSystemSnapshotBackup* UnixJob(int argc, char** argv)
{
    CsFileSystemSnapshotBackup* backup = ZtPYMSnapGetSnapshotBackup(argc, argv);
    if (CsFileSystemUNIXSnapshotBackup* unix = dynamic_cast<CsFileSystemUNIXSnapshotBackup*>(backup)) {
        unix->SetXfsFreezeProgram(g_FreezeProgram);
    }
    return backup;
}

// The direct backup, as the runner builds it for a world that names the class.
CsFileSystemSnapshotBackup* DirectJob(int, char**)
{
    return ZtPYMSnapGetSnapshotBackupOfType(CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT);
}

bool Holds(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The details of the calls of a point that succeeded, in order.
std::vector<std::string> Succeeded(const std::string& point)
{
    std::vector<std::string> details;
    for (const CallRecord& record : CallPoints::Instance().Journal(point)) {
        if (!record.failed) {
            details.push_back(record.detail);
        }
    }
    return details;
}

// A world the sweep runs a job kind in: how it differs from the default world, and what a run
// that reports success must show of the steps the world is there for. Every run that succeeds,
// with or without a failed call, must show its work: an ignorable call may excuse the success,
// never a success that skipped what it stands for (a Cache snapshot with no instance quiesced,
// an xfs snapshot unfrozen). What only the run without failures must show on top, a step a
// failed call may rightly drop (the data classifier, the correction of a client record), is a
// column of its own. A world that silently stops doing its steps fails the sweep, rather than
// passing checks that could no longer fail.
struct SweepWorld {
    const char* name;                    // "<kind>_<world>", as the lists below name it
    ZtPYMSnapGetSnapshotBackup_t entry;  // builds the backup object from the job's command line
    void (*shape)(ZtWorld& world, const SweepSetUp& setUp);
    // What a run that reports success (status 1, or 3 for a partial success) failed to do, one
    // line each; read right after the run.
    std::vector<std::string> (*work)(const JobRun& run, const SweepSetUp& setUp);
    // What the run without failures failed to do beyond that.
    std::vector<std::string> (*cleanRun)(const JobRun& run, const SweepSetUp& setUp);
};

void Unchanged(ZtWorld&, const SweepSetUp&) {}
std::vector<std::string> NothingOwn(const JobRun&, const SweepSetUp&)
{
    return {};
}

// Whether the job read the world's number setting "<section>/<name>". The platform answers a
// failed read as an absent setting, which the job cannot tell apart: such a job does the work of
// the world without the setting, and is held to that.
bool SettingRead(const std::string& setting)
{
    const std::vector<std::string> reads = Succeeded("ZTPlatformInfo::getNumber");
    return std::find(reads.begin(), reads.end(), setting) != reads.end();
}

// The data classifier on: each volume frozen and its database opened before the snapshot, both
// released after it.
void DataClassifierOn(ZtWorld& world, const SweepSetUp& setUp)
{
    world.useDataClassifier = true;
    world.baseFolder = setUp.baseFolder;
}
// Every success: the data classifier only speeds up the next phase's scan, and a failed call may
// rightly leave it out; but a next phase told of a freeze trusts the classifier's database, so
// the freeze and the open of the volume must have been made.
std::vector<std::string> DataClassifierWork(const JobRun& run, const SweepSetUp& setUp)
{
    std::vector<std::string> missing;
    const std::string volume = "[" + setUp.dataVolume + "]";
    if (run.nextPhase.find(" --dcfreezed ") != std::string::npos &&
        (!Holds(Succeeded("UdcService::Freeze"), volume) || !Holds(Succeeded("UdcService::OpenDB"), volume))) {
        missing.push_back("the next phase is told of a data-classifier freeze of " + volume + " never made");
    }
    return missing;
}
// The run without failures freezes and releases the volume and says so.
std::vector<std::string> DataClassifierMissing(const JobRun& run, const SweepSetUp& setUp)
{
    std::vector<std::string> missing;
    const std::string volume = "[" + setUp.dataVolume + "]";
    if (!Holds(Succeeded("UdcService::Freeze"), volume) || !Holds(Succeeded("UdcService::OpenDB"), volume)) {
        missing.push_back("no data-classifier freeze and open of " + volume);
    }
    if (!Holds(Succeeded("UdcService::CloseDB"), volume) || !Holds(Succeeded("UdcService::UnFreeze"), volume)) {
        missing.push_back("no data-classifier close and unfreeze of " + volume);
    }
    if (run.nextPhase.find(" --dcfreezed ") == std::string::npos) {
        missing.push_back("the next phase is not told of the data-classifier freeze: \"" + run.nextPhase + "\"");
    }
    return missing;
}

// "nDoQuiesce" on, an engine that freezes (not the native engine 1, which uses the software
// provider and skips the file-system freeze), and the data volume an xfs file system.
void XfsFreezeOn(ZtWorld& world, const SweepSetUp& setUp)
{
    world.snapEngine = 2;
    world.settings.push_back(ZtWorldSetting{"FileSystemAgent", "nDoQuiesce", false, 1, ""});
    world.mounts = {{"/dev/sda1", "/", "ext4"}, {"/dev/sdb1", setUp.dataVolume, "xfs"}};
}
// Every success of a job that read "nDoQuiesce": the xfs file system frozen and thawed.
std::vector<std::string> XfsFreezeMissing(const JobRun&, const SweepSetUp& setUp)
{
    std::vector<std::string> missing;
    if (!SettingRead("FileSystemAgent/nDoQuiesce")) {
        return missing;
    }
    const std::vector<std::string> calls = setUp.freeze->Calls();
    for (const char* mode : {"-f", "-u"}) {
        const std::string call = std::string("[") + mode + "][--][" + setUp.dataVolume + "]";
        if (std::find(calls.begin(), calls.end(), call) == calls.end()) {
            missing.push_back("the freeze program never ran " + call);
        }
    }
    return missing;
}

// The same xfs file system and "nDoQuiesce" under the native engine 1: the software provider
// quiesces, so the job runs no freeze program. The world is there for a failed read of that
// choice, which must never leave a freeze without its thaw (the leftover checks): a job that
// could not read its engine and froze and thawed did no harm, so only the run without failures
// must freeze nothing.
void XfsUnderNativeEngine(ZtWorld& world, const SweepSetUp& setUp)
{
    XfsFreezeOn(world, setUp);
    world.snapEngine = 1;
}
std::vector<std::string> NativeEngineMissing(const JobRun&, const SweepSetUp& setUp)
{
    std::vector<std::string> missing;
    for (const std::string& call : setUp.freeze->Calls()) {
        missing.push_back("the native engine's job ran the freeze program " + call);
    }
    return missing;
}

// Block level with file-level metadata: the block-level library gets the volumes around the
// snapshot with metadata collection on, and the next phase is told both.
void BlockLevelWithMetadata(ZtWorld& world, const SweepSetUp& setUp)
{
    world.blockLevel = true;
    world.blockLevelMetadata = true;
    world.baseFolder = setUp.baseFolder;
}
// Every success: what the next phase is told was done. A job that could not read the block-level
// or metadata option backs the content up file by file, or without metadata, and says so; a next
// phase told of either trusts what the block-level library made.
std::vector<std::string> BlockLevelWork(const JobRun& run, const SweepSetUp&)
{
    std::vector<std::string> missing;
    const std::vector<std::string> tasks = Succeeded("ZtDeviceConfigHandler::ExecutePrePostSnapTask");
    if (run.nextPhase.find(" -BlockLevel ") != std::string::npos && (!Holds(tasks, "post=0") || !Holds(tasks, "post=1"))) {
        missing.push_back("the next phase is told of a block-level backup whose pre- and post-snapshot tasks did "
                          "not both run");
    }
    if (run.nextPhase.find(" -MetaDataEnabled ") != std::string::npos &&
        !Holds(Succeeded("ZtDeviceConfigHandler::WriteConfig"), "metadata=1")) {
        missing.push_back("the next phase is told of metadata the block-level library was not configured to collect");
    }
    return missing;
}
// The run without failures: block level with metadata, the tasks run and the next phase told.
std::vector<std::string> BlockLevelMissing(const JobRun& run, const SweepSetUp&)
{
    std::vector<std::string> missing;
    if (!Holds(Succeeded("ZtDeviceConfigHandler::WriteConfig"), "metadata=1")) {
        missing.push_back("the block-level configuration was not written with metadata collection on");
    }
    const std::vector<std::string> tasks = Succeeded("ZtDeviceConfigHandler::ExecutePrePostSnapTask");
    if (!Holds(tasks, "post=0") || !Holds(tasks, "post=1")) {
        missing.push_back("the block-level pre- and post-snapshot tasks did not both run");
    }
    for (const char* option : {" -BlockLevel ", " -MetaDataEnabled "}) {
        if (run.nextPhase.find(option) == std::string::npos) {
            missing.push_back(std::string("the next phase lacks \"") + option + "\": \"" + run.nextPhase + "\"");
        }
    }
    return missing;
}

// Two Cache instances with journals and databases on the data volume, named by the all-instances
// moniker: each is quiesced once around the snapshot and released once, the resource file is
// written, and the next phase is told of the Cache job.
void CacheInstances(ZtWorld& world, const SweepSetUp& setUp)
{
    const std::string data = setUp.dataVolume;
    world.content.clear();
    world.filters.clear();
    world.cacheMonikers = {"%CACHEDB%"};
    world.cacheInstances = {
        {"CACHE", data, data, {{"primary", data + "/logs"}}, {{"USER", data + "/docs"}, {"CACHESYS", data}}},
        {"TEST", data + "/docs", data + "/docs", {{"alt", data + "/logs"}}, {{"SAMPLES", data + "/docs"}}},
    };
}
// The same, quiesced before the prepare ("nSnapQuiesceAfterPrepare" 2).
void CacheInstancesBeforePrepare(ZtWorld& world, const SweepSetUp& setUp)
{
    CacheInstances(world, setUp);
    world.settings.push_back(ZtWorldSetting{"FileSystemAgent", "nSnapQuiesceAfterPrepare", false, 2, ""});
}
// Every success: each instance quiesced once and released once, at the point the setting names
// (between prepare and create when the job could not read it: the default).
std::vector<std::string> CacheWork(const JobRun& run, bool beforePrepare)
{
    std::vector<std::string> missing;
    beforePrepare = beforePrepare && SettingRead("FileSystemAgent/nSnapQuiesceAfterPrepare");
    for (const JobRun::CacheInstance& instance : run.cacheInstances) {
        if (instance.quiesced != 1 || instance.released != 1) {
            missing.push_back("Cache instance " + instance.name + " was not quiesced and released once");
        }
    }
    if (run.cacheInstances.size() != 2) {
        missing.push_back("the world's two Cache instances are not there");
    }
    const std::vector<std::string> points = CallPoints::Instance().Points();
    const auto first = [&points](const char* point) { return std::find(points.begin(), points.end(), point); };
    if ((first("CacheDB::Instance::Quiesce") < first("ZTSnapClientAPI::prepareVolumeSnaps")) != beforePrepare) {
        missing.push_back(std::string("the instances were not quiesced ") + (beforePrepare ? "before" : "after") +
                          " the prepare");
    }
    return missing;
}
// The run without failures: the resource file for the later phases, and the next phase told.
std::vector<std::string> CacheCleanRun(const JobRun& run, const SweepSetUp&)
{
    std::vector<std::string> missing;
    if (std::find(run.resultsFiles.begin(), run.resultsFiles.end(), "CacheDBResources.ztf") == run.resultsFiles.end()) {
        missing.push_back("no Cache resource file in the results folder");
    }
    if (run.nextPhase.find(" -cachedb") == std::string::npos) {
        missing.push_back("the next phase is not told of the Cache job: \"" + run.nextPhase + "\"");
    }
    return missing;
}
std::vector<std::string> CacheMidSnapshotWork(const JobRun& run, const SweepSetUp&)
{
    return CacheWork(run, false);
}
std::vector<std::string> CacheBeforePrepareWork(const JobRun& run, const SweepSetUp&)
{
    return CacheWork(run, true);
}

// NFS content of a NAS client under the array engine 3, skipping the catalog: the export paths go
// to the job manager in option 40, the paths to the NAS index sender, and the array-to-client
// check finds the client's control host by its host name (the array records an older client),
// sees the snapshot's control host match it and gives the control host to the job's client, as
// the client recorded for it was deconfigured. As tools/worlds/netapp-nfs.json.
void NetAppNfs(ZtWorld& world, const SweepSetUp& setUp)
{
    world.snapEngine = 3;
    world.extraArguments.push_back("-sc");
    world.clientName = "nfsclient";
    world.clientId = 7;
    world.nasClient = true;
    world.networkHostName = "filer1-ctl";
    world.otherClients = {ZtWorldClient{"nfsclient-old", 5, "", 0x2}};
    world.nasMultiSite = true;
    world.snapControlHostId = 41;
    world.nasArrays = {ZtWorldNasArray{"filer1", "filer1-ctl", 41, "", 0, 5, "snapadmin", "not-a-real-secret"}};
    world.mounts = {{"/dev/sda1", "/", "ext4"}, {"filer1:/vol/data", setUp.dataVolume, "nfs4"}};
    world.settings.push_back(ZtWorldSetting{"Installation", "nPlatformType", false, 2, ""});
}
// Every success: the export paths in option 40, the paths sent to the NAS index, and the
// array-to-client check made.
std::vector<std::string> NetAppNfsWork(const JobRun&, const SweepSetUp&)
{
    std::vector<std::string> missing;
    bool option40 = false;
    for (const ZTJMRecord& record : ZTJobManagerStore::Instance().Records(ZTJMRecord::MiscOption)) {
        option40 = option40 || (record.code == 40 && !record.text.empty());
    }
    if (!option40) {
        missing.push_back("no option 40 with the export paths");
    }
    if (Succeeded("CJobInfoIndexNasFs::SendBackupInfo").empty()) {
        missing.push_back("the paths did not go to the NAS index sender");
    }
    if (Succeeded("NASSnapUtil::GetArrayNameAndCredentialsByArrayId").empty()) {
        missing.push_back("the array-to-client check did not look the client's array up");
    }
    return missing;
}
// The run without failures also corrects the array service's record of the control host, which a
// failed call may rightly leave undone (it is logged; the check holds).
std::vector<std::string> NetAppNfsCleanRun(const JobRun&, const SweepSetUp&)
{
    std::vector<std::string> missing;
    if (Succeeded("NASSnapUtil::UpdateClientIdForControlHost").empty()) {
        missing.push_back("the control host was not given to the job's client");
    }
    return missing;
}

// A Solr index replication job: the subclient names an index, the search library answers its
// folders (the library query) or settings name folders whose files are taken (migration); the
// index is locked for the snapshot and released after it, told that the snapshot was made.
CsFileSystemSnapshotBackup* SolrJob(int argc, char** argv)
{
    return ZtPYMSnapGetSnapshotBackup(argc, argv);
}
void SolrLibraryQuery(ZtWorld& world, const SweepSetUp& setUp)
{
    world.content = {"//%AUTOINDEX%core1"};
    world.baseFolder = setUp.baseFolder;
    world.solr.contentPaths = {setUp.dataVolume + "/docs", setUp.dataVolume + "/logs"};
}
void SolrMigration(ZtWorld& world, const SweepSetUp& setUp)
{
    world.content = {"//%AUTOINDEX%core1"};
    world.baseFolder = setUp.baseFolder;
    world.solr.migration = true;
    world.solr.sourcePaths = Strings{setUp.dataVolume + "/logs", setUp.dataVolume + "/docs"};
}
// Every success: the index locked once and released with the snapshot made; in migration mode,
// when the job read that the migrated files are to be indexed, those files sent to the index.
std::vector<std::string> SolrLockMissing(const JobRun& run, const SweepSetUp&)
{
    std::vector<std::string> missing;
    if (Succeeded("SearchOperationService::QuiesceAndLockIndex").size() != 1) {
        missing.push_back("the Solr index was not locked once for the snapshot");
    }
    if (!Holds(Succeeded("SearchOperationService::UnlockAndResumeIndex"), "snapshotMade=1")) {
        missing.push_back("the Solr index was not released with the snapshot made");
    }
    if (run.world.solr.migration && SettingRead("FileSystemAgent/nIndexSOLRMigrationContent")) {
        bool sent = false;
        for (const ZTIndexBackupInfo& info : ZTIndexUploadStore::Instance().BackupInfoSends()) {
            sent = sent || (info.sender == "CJobInfoIndexVSSSnap" && info.records.size() == 3);
        }
        if (!sent) {
            missing.push_back("the migrated files were not sent to the browse index");
        }
    }
    return missing;
}

// The auto-mount root of the NAS share jobs below a world's base folder.
std::string AutoMountRoot(const SweepSetUp& setUp)
{
    return setUp.baseFolder + "/ProductionData/" + CsFileSystemNASShareAutoMount::kFolderName;
}

// A NAS share job ("-amr", indexing v2, a NAS client) of three shares, each bind-mounted from a
// folder of the data tree by the stand-in mount program, so the auto-mount folders are real mount
// points of the machine. As tools/worlds/nas-shares.json, with every snapshot created.
const char* const kNasShares[] = {"/filer1/vol/data", "/filer1/vol/docs", "/filer1/vol/logs"};
void NasShares(ZtWorld& world, const SweepSetUp& setUp)
{
    world.extraArguments.push_back("-amr");
    world.clientName = "nasproxy";
    world.clientId = 7;
    world.nasClient = true;
    world.appId = 45;
    world.indexingV2 = true;
    world.baseFolder = setUp.baseFolder;
    world.nasShareMountOptions = std::string("vers=3,sec=sys");
    world.nasShareMountProgram = std::string(ZT_BUILD_DIR) + "/fixtures/nfsmount/ztnfsmount";
    world.settings.push_back(ZtWorldSetting{"Installation", "nPlatformType", false, 2, ""});
    world.settings.push_back(ZtWorldSetting{"FileSystemAgent", "nNetworkShareEnablePartialSnap", false, 1, ""});
    world.content.clear();
    world.filters.clear();
    const std::string locals[] = {setUp.dataVolume, setUp.dataVolume + "/docs", setUp.dataVolume + "/logs"};
    for (size_t i = 0; i < 3; ++i) {
        ZtWorldNasShare share;
        share.share = kNasShares[i];
        share.localFolder = locals[i];
        world.nasShares.push_back(share);
        world.content.push_back(kNasShares[i]);
    }
    const std::string map = setUp.baseFolder + "/shares.map";
    std::string error;
    if (!WriteNasShareMap(world, map, error)) {
        ADD_FAILURE() << error;
    }
    setenv("ZTPYMSNAP_NFS_SHARE_MAP", map.c_str(), 1);
}
// The options of a mount as the mount program splits them: at the commas outside double quotes,
// so that an option holding an unbalanced quote swallows every option after it, as it does there.
Strings MountOptionItems(const std::string& options)
{
    Strings items(1);
    bool quoted = false;
    for (char c : options) {
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == ',' && !quoted) {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    return items;
}

// Every mount of a share that the job ran, as "<options>" of "-o": "nosuid" and "nodev" in force
// (the last of "suid"/"nosuid" and of "dev"/"nodev" wins), whatever the subclient's options held.
std::vector<std::string> ShareMountsUnsafe()
{
    std::vector<std::string> unsafe;
    for (const std::string& start : Succeeded("ZtProcess::Start")) {
        const size_t at = start.find(" [-o] [");
        const size_t end = start.find("] [--] [", at == std::string::npos ? 0 : at);
        if (start.find(" [-t] [nfs] ") == std::string::npos || at == std::string::npos || end == std::string::npos) {
            continue;
        }
        std::string suid = "suid";
        std::string dev = "dev";
        for (const std::string& item : MountOptionItems(start.substr(at + 7, end - at - 7))) {
            suid = item == "suid" || item == "nosuid" ? item : suid;
            dev = item == "dev" || item == "nodev" ? item : dev;
        }
        if (suid != "nosuid" || dev != "nodev") {
            unsafe.push_back("a share was mounted without \"nosuid,nodev\" in force: " + start);
        }
    }
    return unsafe;
}

// Every success: each share mount made with "nosuid,nodev" in force; a full success mounted and
// snapshotted all three shares, a partial one (status 3) at least one.
std::vector<std::string> NasSharesWork(const JobRun& run, const SweepSetUp&)
{
    std::vector<std::string> missing = ShareMountsUnsafe();
    const std::vector<std::string> mounted = Succeeded("ZTSnapOSUtilNASShare::MountNASShare");
    size_t created = 0;
    for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots()) {
        created += snapshot.snapStatus == SMSNAP_STATUS_CREATED ? 1 : 0;
    }
    if (run.status != 1) {
        if (created == 0) {
            missing.push_back("a partial success without any share's snapshot");
        }
        return missing;
    }
    for (const char* share : kNasShares) {
        const std::string source = NasShareMountSource(share);
        if (!Holds(mounted, source + " ")) {
            missing.push_back("the share " + source + " was not mounted");
        }
    }
    if (created != 3) {
        missing.push_back("the three shares' snapshots were not all created");
    }
    return missing;
}
// The run without failures unmounts its three shares itself (after a failed unmount the job's
// record unmounts them when the job object ends: nothing is left mounted, as the leftover checks
// read).
std::vector<std::string> NasSharesCleanRun(const JobRun&, const SweepSetUp&)
{
    std::vector<std::string> missing;
    if (Succeeded("ZTSnapOSUtilNASShare::UnMountNASShare").size() != 3) {
        missing.push_back("the job did not unmount its three shares itself");
    }
    return missing;
}

// The simple backup and its EPIC and RAW kinds, as the runner builds them for a world that names
// the class: the simple one by the mask the factory builds it for, the other two by their own
// type bits.
CsFileSystemSnapshotBackup* SimpleJob(int, char**)
{
    return ZtPYMSnapGetSnapshotBackupOfType(CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM | CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX |
                                            CFSS_SNAPSHOT_BACKUP_TYPE_OS_OTHER);
}
CsFileSystemSnapshotBackup* EpicJob(int, char**)
{
    return ZtPYMSnapGetSnapshotBackupOfType(CFSS_SNAPSHOT_BACKUP_TYPE_EPIC);
}
CsFileSystemSnapshotBackup* RawJob(int, char**)
{
    return ZtPYMSnapGetSnapshotBackupOfType(CFSS_SNAPSHOT_BACKUP_TYPE_RAW);
}
// The family's own creation: one prepare (operation mode 1) and one create (mode 3) of the
// snapshot manager and no other snapshot step between them; the RAW kind's volumes carry the raw
// flag alone in both, the others' never carry it.
std::vector<std::string> SimpleSequenceMissing(const JobRun& run, const SweepSetUp&)
{
    std::vector<std::string> missing;
    const bool raw = run.backupType == CFSS_SNAPSHOT_BACKUP_TYPE_RAW;
    std::vector<std::string> steps;
    for (const ZTSnapRequestRecord& request : ZTSnapClientAPI::Requests()) {
        if (request.operation == "getVolumeSnaps" || !request.answer) {
            continue;
        }
        steps.push_back(request.operation + ":" + std::to_string(request.opMode));
        if (request.operation != "prepareVolumeSnaps" && request.operation != "createVolumeSnaps") {
            continue;
        }
        for (const SMVolumeInfo& volume : request.volumes) {
            if (raw != (volume.getVolumeFlags() == CsFileSystemRAWSnapshotBackup::kRawVolumeFlag)) {
                missing.push_back(request.operation + " carried " + volume.getSourcePath() + " with the flags " +
                                  std::to_string(volume.getVolumeFlags()) +
                                  (raw ? ", not the raw flag alone" : ", not without the raw flag"));
            }
        }
    }
    const std::vector<std::string> expected = {"prepareVolumeSnaps:1", "createVolumeSnaps:3"};
    if (steps.size() < 2 || !std::equal(expected.begin(), expected.end(), steps.begin())) {
        std::string seen;
        for (const std::string& step : steps) {
            seen += " " + step;
        }
        missing.push_back("the snapshots were not made by one prepare and one create:" + seen);
    }
    return missing;
}

void DirectHorizontal(ZtWorld& world, const SweepSetUp&)
{
    world.settings.push_back(ZtWorldSetting{"~FileSystemAgent", "Diag:SnapResourcesHorizontal", false, 1, ""});
}

const SweepWorld kWorlds[] = {
    // The job driver snapshotting what it selected, without metadata and index.
    {"driver_plain", &SnapshottingDriver, &Unchanged, &NothingOwn, &NothingOwn},
    // The UNIX file-system job, as the factory builds it, in the default world: engine 1, no
    // freeze, no data classifier.
    {"unix_plain", &UnixJob, &Unchanged, &NothingOwn, &NothingOwn},
    {"unix_dataclassifier", &UnixJob, &DataClassifierOn, &DataClassifierWork, &DataClassifierMissing},
    {"unix_xfsfreeze", &UnixJob, &XfsFreezeOn, &XfsFreezeMissing, &NothingOwn},
    {"unix_xfsnative", &UnixJob, &XfsUnderNativeEngine, &NothingOwn, &NativeEngineMissing},
    {"unix_blocklevel", &UnixJob, &BlockLevelWithMetadata, &BlockLevelWork, &BlockLevelMissing},
    // The Cache database job: two instances quiesced between prepare and create, or before the
    // prepare.
    {"cache_midsnapshot", &UnixJob, &CacheInstances, &CacheMidSnapshotWork, &CacheCleanRun},
    {"cache_beforeprepare", &UnixJob, &CacheInstancesBeforePrepare, &CacheBeforePrepareWork, &CacheCleanRun},
    // The NetApp NFS kind, as the factory builds it for engine 3 and a UNIX file-system set.
    {"netapp_nfs", &UnixJob, &NetAppNfs, &NetAppNfsWork, &NetAppNfsCleanRun},
    // The NAS share kind, as the factory builds it for "-amr" under indexing v2: three shares
    // really mounted through the stand-in mount program (root only).
    {"nas_shares", &UnixJob, &NasShares, &NasSharesWork, &NasSharesCleanRun},
    // The direct backup in the default world, and in horizontal order, where each content group
    // has a record of its own.
    {"direct_plain", &DirectJob, &Unchanged, &NothingOwn, &NothingOwn},
    {"direct_horizontal", &DirectJob, &DirectHorizontal, &NothingOwn, &NothingOwn},
    // The simple backup and its EPIC and RAW kinds in the default world. Horizontal order is no
    // world of theirs: their content groups have no records of their own, so such a job fails
    // before any snapshot ("The request holds no volume.").
    {"simple_plain", &SimpleJob, &Unchanged, &SimpleSequenceMissing, &NothingOwn},
    {"epic_plain", &EpicJob, &Unchanged, &SimpleSequenceMissing, &NothingOwn},
    {"raw_plain", &RawJob, &Unchanged, &SimpleSequenceMissing, &NothingOwn},
    // The Solr job with its content from the search library, and in migration mode.
    {"solr_library", &SolrJob, &SolrLibraryQuery, &SolrLockMissing, &NothingOwn},
    {"solr_migration", &SolrJob, &SolrMigration, &SolrLockMissing, &NothingOwn},
};

void PrintTo(const SweepWorld& world, std::ostream* out)
{
    *out << world.name;
}

// Whether a list entry's worlds (blank-separated) name this world, or its kind.
bool Names(const std::string& entry, const std::string& world)
{
    std::istringstream names(entry);
    for (std::string name; names >> name;) {
        if (name == world || world.compare(0, name.size() + 1, name + "_") == 0) {
            return true;
        }
    }
    return false;
}

// "<point>[<detail>]" for the nth call of the point when its journaled detail is not empty and
// no other call of the point in the journal has it; empty otherwise.
std::string NameByDetail(const std::vector<CallRecord>& journal, const std::string& point, unsigned int nth)
{
    std::string detail;
    for (const CallRecord& record : journal) {
        if (record.point == point && record.nth == nth) {
            detail = record.detail;
        }
    }
    if (detail.empty()) {
        return std::string();
    }
    for (const CallRecord& record : journal) {
        if (record.point == point && record.nth != nth && record.detail == detail) {
            return std::string();
        }
    }
    return point + "[" + detail + "]";
}

bool IsIgnorable(const std::string& point)
{
    for (const Ignorable& entry : kIgnorable) {
        if (*entry.point && point == entry.point) {
            return true;
        }
    }
    return false;
}

class FaultSweepTest : public JobFixture, public ::testing::WithParamInterface<SweepWorld> {
protected:
    // One property broken by one run.
    struct Broken {
        std::string property;
        std::string detail;
    };

    void SetUp() override
    {
        JobFixture::SetUp();
        if (std::string(GetParam().name).compare(0, 4, "nas_") == 0 && geteuid() != 0) {
            GTEST_SKIP() << "the NAS share world bind-mounts its shares through the stand-in mount program, which "
                            "needs root";
        }
        m_SetUp.dataVolume = DataVolume();
        m_SetUp.baseFolder = m_Base.Path();
        CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), m_Base.Path() + "/libZtBlkLvl.so");
        CopyFixtureLibrary(UdcFreezeBaseDir::BuiltFixture(ZT_UDC_LIBRARY_NAME), m_Base.Path() + "/" ZT_UDC_LIBRARY_NAME);
        CopyFixtureLibrary(SearchOperationBaseDir::BuiltFixture(), m_Base.Path() + "/" ZT_SEARCH_LIBRARY_NAME);
        g_ptrLogWriter.reset(new FormatOnlyLogWriter);
        m_SetUp.freeze = &m_Freeze;
        g_FreezeProgram = m_Freeze.Program();
        GetParam().shape(World(), m_SetUp);
    }
    void TearDown() override
    {
        g_FreezeProgram.clear();
        unsetenv("ZTPYMSNAP_NFS_SHARE_MAP");
        // Whatever a broken run left mounted goes before the folders are removed (the check
        // already reported it), so no test deletes through a mount.
        const std::vector<std::string> left = MountsBelow(m_Base.Path());
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            umount2(it->c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        }
        JobFixture::TearDown();
    }

    JobRun Run(const std::vector<ZtWorldFailure>& failures, unsigned int quitFromPoll)
    {
        ResetStandIns();
        // The freeze program as new, so that nothing an earlier run left frozen shows (the checks
        // read what a run left before the next one starts).
        m_Freeze.Reset();
        EmptyFolder(World().resultsBase);
        EmptyFolder(World().workFolder);
        // The index the job uploads its metadata to, on the local disk.
        const std::string index = World().workFolder + "/index";
        std::filesystem::create_directories(index);
        ZTIndexStore::Instance().SetRoot(index);
        World().failures = failures;
        World().quitFromPoll = quitFromPoll;
        return RunJobThrough(GetParam().entry);
    }

    // The properties that every run must keep, read from the stand-ins right after it.
    std::vector<Broken> Check(const JobRun& run, bool mayIgnore) const
    {
        std::vector<Broken> broken;
        const bool hostSawFailure = !run.failedStep.empty() || !run.completeError.empty();
        if (run.Succeeded() && !mayIgnore) {
            broken.push_back({"succeeded", "the job succeeded"});
        }
        // A NAS share job whose share could not be mounted or snapshotted ends in partial success
        // (status 3) and rightly keeps the other shares' snapshots.
        const bool partial = !hostSawFailure && run.completed && run.status == 3;
        // What the world is there for, on every run that reports success: never excused.
        if (run.Succeeded() || partial) {
            for (const std::string& missing : GetParam().work(run, m_SetUp)) {
                broken.push_back({"work missing", missing});
            }
        }
        for (const ZTJMRecord& record : ZTJobManagerStore::Instance().Records(ZTJMRecord::Complete)) {
            if (hostSawFailure && record.numbers.size() >= 2 && record.numbers[0] == 1 && record.numbers[1] == 1) {
                broken.push_back({"success reported",
                                  "the job manager saw complete 1/1 although the host saw " + HostFailure(run)});
            }
        }
        for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots()) {
            if (!run.Succeeded() && !partial) {
                broken.push_back({"snapshot left", "snapshot " + std::to_string(snapshot.snapId) + " of " +
                                                       snapshot.sourcePath + " still exists"});
            }
            if (snapshot.mounted) {
                broken.push_back({"snapshot mounted", "snapshot " + std::to_string(snapshot.snapId) + " of " +
                                                          snapshot.sourcePath + " is still mounted"});
            }
        }
        // What the job manager's journal says was never thawed, and what the freeze program's
        // own state says is frozen: a run whose outcome the job never learned shows only there.
        std::set<std::string> frozen(run.stillFrozen.begin(), run.stillFrozen.end());
        for (const std::string& mountPoint : m_Freeze.Frozen()) {
            frozen.insert("xfs " + mountPoint);
        }
        for (const std::string& volume : UdcService::Instance().Frozen()) {
            frozen.insert("data classifier " + volume);
        }
        // A Cache instance the job left quiesced, by the instance manager's own state.
        for (const std::string& instance : CacheInstanceStore::Instance().Quiesced()) {
            frozen.insert("cache instance " + instance);
        }
        // A Solr index is never left locked, whatever became of the job.
        for (const auto& locked : SearchOperationService::Instance().Locked()) {
            frozen.insert("solr index " + locked.first);
        }
        for (const std::string& what : frozen) {
            broken.push_back({"still frozen", what + " is still frozen"});
        }
        for (const UdcService::OpenDatabase& database : UdcService::Instance().OpenDatabases()) {
            broken.push_back({"database open", "the data classifier's database of [" + database.mountPoint +
                                                   "] is still open"});
        }
        // A NAS share the job mounted, by the machine's own mount table, and the folders of the
        // job below the auto-mount root.
        const std::string root = AutoMountRoot(m_SetUp);
        for (const std::string& point : MountsBelow(root)) {
            broken.push_back({"still mounted", point + " is still mounted"});
        }
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, 8, "AutoMnt_") == 0 && name.find(".lock") == std::string::npos) {
                broken.push_back({"auto-mount folder left", entry.path().string() + " is left"});
            }
        }
        return broken;
    }

    static std::string HostFailure(const JobRun& run)
    {
        if (!run.failedStep.empty()) {
            return run.failedStep + " fail (" + run.error + ")";
        }
        return "the completion fail (" + run.completeError + ")";
    }

    // Records the broken properties of one run under its name.
    void Note(const std::string& runName, const JobRun& run, const std::vector<Broken>& broken,
              const std::string& byNumber = std::string())
    {
        if (!broken.empty()) {
            const bool failed = !run.failedStep.empty() || !run.completeError.empty();
            m_Broken.push_back(BrokenRun{runName, failed ? HostFailure(run) : "no failure", broken, byNumber});
        }
    }

    // Fails on every broken run whose broken properties are not all open findings or ignorable
    // calls, and on every open finding or ignorable call of this kind and sweep that no longer
    // occurs; prints the open findings that still do.
    void Report(bool quitSweep)
    {
        const std::string kind = GetParam().name;
        std::set<std::string> open;
        std::set<std::string> found;
        for (const BrokenRun& run : m_Broken) {
            for (const Broken& b : run.broken) {
                found.insert(run.name + "|" + b.property);
                if (!run.byNumber.empty()) {
                    found.insert(run.byNumber + "|" + b.property);
                }
            }
        }
        for (const OpenFinding& finding : kOpenFindings) {
            if (!Names(finding.world, kind) || quitSweep != (std::string(finding.run).rfind("quit@", 0) == 0)) {
                continue;
            }
            const std::string key = std::string(finding.run) + "|" + finding.property;
            open.insert(key);
            if (found.count(key)) {
                std::cout << "[ OPEN     ] [" << kind << "] " << finding.run << ": " << finding.property << " -- "
                          << finding.note << "\n";
            } else {
                ADD_FAILURE() << "[" << kind << "] " << finding.run << ": " << finding.property
                              << " is listed as an open finding but no longer occurs: take it off the list";
            }
        }
        for (const IgnorableCall& call : kIgnorableCalls) {
            if (quitSweep || !Names(call.world, kind)) {
                continue;
            }
            const std::string key = std::string(call.run) + "|succeeded";
            open.insert(key);
            if (!found.count(key)) {
                ADD_FAILURE() << "[" << kind << "] " << call.run
                              << " is listed as an ignorable call but the job no longer succeeds with it failing: "
                                 "judge it again";
            }
        }
        std::ostringstream message;
        size_t count = 0;
        for (const BrokenRun& run : m_Broken) {
            bool allOpen = true;
            for (const Broken& b : run.broken) {
                allOpen = allOpen && (open.count(run.name + "|" + b.property) ||
                                      (!run.byNumber.empty() && open.count(run.byNumber + "|" + b.property)));
            }
            if (allOpen) {
                continue;
            }
            ++count;
            message << "\n  [" << kind << "] " << run.name << " (host: " << run.host << "):";
            for (const Broken& b : run.broken) {
                message << "\n      " << b.property << ": " << b.detail;
            }
        }
        if (count) {
            ADD_FAILURE() << count << " run(s) broke what a job must keep:" << message.str();
        }
    }

    static void EmptyFolder(const std::string& folder)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    struct BrokenRun {
        std::string name;
        std::string host;
        std::vector<Broken> broken;
        std::string byNumber;  // "<point>#<nth>" where the name gives the detail, else empty
    };
    std::vector<BrokenRun> m_Broken;
    XfsFreezeStandIn m_Freeze;
    // No real flush before the snapshots: it would only wait for the rest of the machine.
    SyncSwitch m_NoFlush;
    TempDir m_Base;
    SweepSetUp m_SetUp;
};

TEST_P(FaultSweepTest, EveryFailedCallFailsTheJobAndLeavesNothingBehind)
{
    const unsigned long syncs = SyncSwitch::Calls();
    const JobRun baseline = Run({}, 0);
    ASSERT_TRUE(baseline.Succeeded()) << "the job without failures must succeed: " << ReportText(baseline);
    // NAS shares are snapshotted on the device: the job flushes nothing of this machine.
    if (GetParam().entry == &UnixJob && std::string(GetParam().name).compare(0, 4, "nas_") != 0) {
        EXPECT_LT(syncs, SyncSwitch::Calls()) << "the UNIX job's flush before the snapshot no longer reaches "
                                                 "the test binary's flush: the sweep waits on the whole machine";
    }
    for (const std::string& missing : GetParam().cleanRun(baseline, m_SetUp)) {
        ADD_FAILURE() << "[" << GetParam().name << "] the world no longer does what it is there for: " << missing;
    }
    Note("no failure", baseline, Check(baseline, true));

    // The job's calls: the points in the order of their first call, with their number of
    // calls; the calls that putting the world into the stand-ins makes come first and are left out.
    const std::vector<CallRecord> journal = CallPoints::Instance().Journal();
    ResetStandIns();
    ApplyWorld(World());
    std::map<std::string, unsigned int> setUpCalls;
    for (const CallRecord& record : CallPoints::Instance().Journal()) {
        ++setUpCalls[record.point];
    }
    std::vector<std::pair<std::string, unsigned int>> points;
    std::map<std::string, unsigned int> counts;
    for (const CallRecord& record : journal) {
        if (record.nth > setUpCalls[record.point] && counts[record.point]++ == 0) {
            points.emplace_back(record.point, 0);
        }
    }
    for (auto& point : points) {
        point.second = counts[point.first];
    }

    size_t runs = 0;
    for (const auto& point : points) {
        for (unsigned int call = 1; call <= point.second; ++call) {
            const unsigned int nth = setUpCalls[point.first] + call;
            const std::string byNumber = point.first + "#" + std::to_string(nth);
            const std::string byDetail = NameByDetail(journal, point.first, nth);
            const std::string runName = byDetail.empty() ? byNumber : byDetail;
            JobRun run = Run({ZtWorldFailure{point.first, nth, false, 5, "injected by the sweep"}}, 0);
            ++runs;
            std::vector<Broken> broken = Check(run, IsIgnorable(point.first));
            bool reached = false;
            for (const CallRecord& record : CallPoints::Instance().Journal(point.first)) {
                reached = reached || (record.point == point.first && record.nth == nth && record.failed);
            }
            if (!reached) {
                broken.push_back({"not reached", "the job no longer makes this call: it does not run the same way twice"});
            }
            Note(runName, run, broken, byDetail.empty() ? std::string() : byNumber);
        }
    }
    std::cout << "[ SWEEP    ] [" << GetParam().name << "] " << points.size() << " call points, " << runs
              << " runs with one failed call\n";
    Report(false);
}

TEST_P(FaultSweepTest, AStopRequestAtAnyPollFailsTheJobAndLeavesNothingBehind)
{
    const JobRun baseline = Run({}, 0);
    ASSERT_TRUE(baseline.Succeeded()) << "the job without failures must succeed: " << ReportText(baseline);
    ASSERT_TRUE(GetParam().work(baseline, m_SetUp).empty() && GetParam().cleanRun(baseline, m_SetUp).empty())
        << "the world no longer does what it is there for";
    const unsigned int polls = ZTJobManagerStore::Instance().QuitPolls();
    ASSERT_GT(polls, 0u);

    for (unsigned int poll = 1; poll <= polls; ++poll) {
        JobRun run = Run({}, poll);
        Note("quit@" + std::to_string(poll), run, Check(run, false));
    }
    std::cout << "[ SWEEP    ] [" << GetParam().name << "] " << polls << " runs with a stop request\n";
    Report(true);
}

INSTANTIATE_TEST_SUITE_P(Worlds, FaultSweepTest, ::testing::ValuesIn(kWorlds),
                         [](const ::testing::TestParamInfo<SweepWorld>& info) { return std::string(info.param.name); });

}  // namespace
