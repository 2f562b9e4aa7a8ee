// The job runner as a person runs it: the built program, its default world and the sample world
// files, read back from its JSON output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/os/ZtProcess.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tests/unix/NasAutoMountHarness.h"
#include "tools/world/ZtWorld.h"

namespace {

// Sets an environment variable for the test's runs and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_Name(name)
    {
        const char* saved = getenv(name);
        m_bHad = saved != nullptr;
        m_Saved = m_bHad ? saved : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_bHad) {
            setenv(m_Name, m_Saved.c_str(), 1);
        } else {
            unsetenv(m_Name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_Name;
    std::string m_Saved;
    bool m_bHad = false;
};

// Every run of a test makes its run folder in the test's own temporary folder (TMPDIR), so what
// the runner leaves behind is seen there, apart from the runs of other tests.
class JobRunnerTest : public StandInTest {
protected:
    JobRunnerTest() : m_Tmp("TMPDIR", m_TmpDir.Path()) {}

    // Runs the runner with `args`; its exit status, standard output and error.
    int Run(const std::vector<std::string>& args, std::string& output, std::string& error)
    {
        return ZtProcess::system(std::string(ZT_BUILD_DIR) + "/ztpymsnap_run", args, output, error);
    }

    nlohmann::json RunJson(const std::vector<std::string>& args, int expectedExit)
    {
        std::vector<std::string> all = args;
        all.push_back("--json");
        std::string output;
        std::string error;
        EXPECT_EQ(expectedExit, Run(all, output, error)) << error;
        nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << output;
        return report;
    }

    // The run folders left in the test's temporary folder.
    std::vector<std::string> LeftBehind() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(m_TmpDir.Path().c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.compare(0, 14, "ztpymsnap-run-") == 0) {
                    names.push_back(name);
                }
            }
            closedir(dir);
        }
        return names;
    }

    static bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string Sample(const char* name) { return std::string(ZT_SOURCE_DIR) + "/tools/worlds/" + name; }

    TempDir m_TmpDir;

private:
    ScopedEnv m_Tmp;
};

TEST_F(JobRunnerTest, TheDefaultWorldBacksUpItsTreeWithOneSnapshotThatStays)
{
    nlohmann::json report = RunJson({}, 0);
    ASSERT_TRUE(report.is_object());
    EXPECT_TRUE(report["succeeded"].get<bool>());
    EXPECT_EQ(1, report["status"].get<int>());
    ASSERT_EQ(1u, report["snapshots"].size());
    EXPECT_TRUE(report["snapshots"][0]["created"].get<bool>());
    EXPECT_FALSE(report["snapshots"][0]["deleted"].get<bool>());
    EXPECT_EQ(1u, report["archiveFiles"].size());
    EXPECT_NE(std::string::npos, report["nextPhase"].get<std::string>().find(" -ab 0"));
    EXPECT_TRUE(report["stillFrozen"].empty());
    EXPECT_EQ("UNIX file system", report["backupKind"].get<std::string>());

    // A job that succeeded leaves nothing: its run folder, log and results went with it, so no
    // log path is given.
    EXPECT_FALSE(report["runFolderKept"].get<bool>());
    EXPECT_FALSE(report.contains("logFile")) << report["logFile"];
    EXPECT_TRUE(LeftBehind().empty()) << LeftBehind()[0];
}

TEST_F(JobRunnerTest, TheSummaryNamesTheKindTheLogAndWhatBecameOfTheRunFolder)
{
    std::string output;
    std::string error;
    ASSERT_EQ(0, Run({}, output, error)) << error;
    EXPECT_NE(std::string::npos, output.find("  kind          UNIX file system (0x2)\n")) << output;
    // The log went with the folder: its path is not given.
    EXPECT_EQ(std::string::npos, output.find("ztpymsnap.log")) << output;
    EXPECT_NE(std::string::npos, output.find(" removed: the job succeeded (--keep keeps it)\n")) << output;
    // Only errors reach stderr, and a job that succeeded logged none.
    EXPECT_EQ("", error);

    // --keep keeps the folder with the engine's log in it, whose path the summary gives;
    // --verbose shows the whole log too.
    ASSERT_EQ(0, Run({"--keep", "--verbose"}, output, error)) << error;
    EXPECT_NE(std::string::npos, output.find(" kept (--keep)\n")) << output;
    ASSERT_EQ(1u, LeftBehind().size());
    const std::string log = ReadFile(m_TmpDir.Path() + "/" + LeftBehind()[0] + "/ztpymsnap.log");
    EXPECT_NE(std::string::npos, output.find("  log           " + m_TmpDir.Path() + "/" + LeftBehind()[0] +
                                             "/ztpymsnap.log\n"))
        << output;
    EXPECT_NE(std::string::npos, log.find("Instantiating snapshot backup class type")) << log;
    EXPECT_NE(std::string::npos, error.find("Instantiating snapshot backup class type")) << error;
}

TEST_F(JobRunnerTest, AFailedJobKeepsItsRunFolderWithItsLogAndResults)
{
    std::string output;
    std::string error;
    ASSERT_EQ(1, Run({"--world", Sample("fail-at-snapshot.json")}, output, error)) << output;
    EXPECT_NE(std::string::npos, output.find(" kept: the job failed\n")) << output;
    ASSERT_EQ(1u, LeftBehind().size());
    const std::string folder = m_TmpDir.Path() + "/" + LeftBehind()[0];
    EXPECT_NE(std::string::npos, output.find("  log           " + folder + "/ztpymsnap.log\n")) << output;
    EXPECT_NE(std::string::npos, ReadFile(folder + "/ztpymsnap.log").find("Instantiating snapshot backup class type"));
    EXPECT_TRUE(Exists(folder + "/results"));
}

TEST_F(JobRunnerTest, OnlyTheLogsErrorLinesReachStderr)
{
    // The job succeeds, but logs an error on its way.
    const std::string world = m_TmpDir.Path() + "/classifier.json";
    std::ofstream(world) << R"({"subclient": {"content": ["$RUN/data"], "useDataClassifier": true},
        "failures": [{"point": "UdcService::Freeze", "nth": 1, "code": 5, "message": "the volume is busy"}]})";
    std::string output;
    std::string error;
    ASSERT_EQ(0, Run({"--world", world}, output, error)) << output;
    EXPECT_NE(std::string::npos, error.find("Volume DC Freeze failed for")) << error;
    std::istringstream lines(error);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(std::string::npos, line.find(" -1 ")) << line;
    }
    EXPECT_TRUE(LeftBehind().empty()) << LeftBehind()[0];
}

TEST_F(JobRunnerTest, TheLogFileAndLevelOfTheEnvironmentStillDecide)
{
    const std::string log = m_TmpDir.Path() + "/named.log";
    ScopedEnv file("ZTPYMSNAP_LOG_FILE", log);
    ScopedEnv level("ZTPYMSNAP_LOG_LEVEL", "3");
    nlohmann::json report = RunJson({}, 0);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(log, report["logFile"].get<std::string>());
    EXPECT_NE(std::string::npos, ReadFile(log).find("Trace in"));

    // A log that cannot be opened is bad input, said before any job runs.
    ScopedEnv unusable("ZTPYMSNAP_LOG_FILE", m_TmpDir.Path());
    std::string output;
    std::string error;
    EXPECT_EQ(2, Run({}, output, error));
    EXPECT_NE(std::string::npos, error.find("cannot open the log file " + m_TmpDir.Path())) << error;
    EXPECT_TRUE(LeftBehind().empty()) << LeftBehind()[0];
}

TEST_F(JobRunnerTest, TheSampleWorldsRunABlockLevelJobAndOneThatFailsAtTheSnapshot)
{
    nlohmann::json blockLevel = RunJson({"--world", Sample("block-level.json")}, 0);
    ASSERT_TRUE(blockLevel.is_object());
    EXPECT_TRUE(blockLevel["succeeded"].get<bool>());
    EXPECT_NE(std::string::npos, blockLevel["nextPhase"].get<std::string>().find(" -BlockLevel "));

    nlohmann::json failing = RunJson({"--world", Sample("fail-at-snapshot.json")}, 1);
    ASSERT_TRUE(failing.is_object());
    EXPECT_FALSE(failing["succeeded"].get<bool>());
    EXPECT_EQ("Run", failing["failedStep"].get<std::string>());
    EXPECT_TRUE(failing["aborted"].get<bool>());
    EXPECT_EQ(2, failing["status"].get<int>());
    for (const nlohmann::json& snapshot : failing["snapshots"]) {
        EXPECT_TRUE(snapshot["deleted"].get<bool>()) << snapshot.dump();
    }
    EXPECT_TRUE(failing["runFolderKept"].get<bool>());
}

TEST_F(JobRunnerTest, TheSampleCacheWorldQuiescesAndReleasesEachInstanceOnce)
{
    nlohmann::json cache = RunJson({"--world", Sample("cache.json")}, 0);
    ASSERT_TRUE(cache.is_object());
    EXPECT_TRUE(cache["succeeded"].get<bool>());
    EXPECT_EQ(0u, cache["nextPhase"].get<std::string>().find(" -cachedb"));
    ASSERT_EQ(2u, cache["cacheInstances"].size());
    for (const nlohmann::json& instance : cache["cacheInstances"]) {
        EXPECT_EQ(1, instance["quiesced"].get<int>()) << instance.dump();
        EXPECT_EQ(1, instance["released"].get<int>()) << instance.dump();
        EXPECT_FALSE(instance["stillQuiesced"].get<bool>()) << instance.dump();
    }
    EXPECT_TRUE(cache["stillFrozen"].empty());
}

TEST_F(JobRunnerTest, TheNetAppSampleWorldBacksUpNfsContentOfANasClientWithoutPrintingTheArraysCredentials)
{
    std::string output;
    std::string error;
    ASSERT_EQ(0, Run({"--world", Sample("netapp-nfs.json"), "--json"}, output, error)) << output << error;
    nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << output;
    EXPECT_TRUE(report["succeeded"].get<bool>());
    EXPECT_EQ(std::string::npos, output.find("not-a-real-secret"));
    EXPECT_EQ(std::string::npos, error.find("not-a-real-secret"));
}

// The Solr samples: the search library names the content, or migration takes every file under
// the configured paths; either way the index is locked for the snapshot and released after it.
TEST_F(JobRunnerTest, TheSolrSampleWorldsLockTheIndexForTheSnapshotAndReleaseIt)
{
    for (const char* sample : {"solr.json", "solr-migration.json"}) {
        SCOPED_TRACE(sample);
        nlohmann::json solr = RunJson({"--world", Sample(sample)}, 0);
        ASSERT_TRUE(solr.is_object());
        EXPECT_TRUE(solr["succeeded"].get<bool>());
        EXPECT_EQ(nlohmann::json::array({"solr index localhost"}), solr["frozen"]);
        EXPECT_TRUE(solr["stillFrozen"].empty());
        ASSERT_EQ(1u, solr["snapshots"].size());
        EXPECT_TRUE(solr["snapshots"][0]["created"].get<bool>());
    }
}

// The direct backup, which the detection never selects, runs from a world that names its class;
// a class name the runner does not know is bad input.
TEST_F(JobRunnerTest, TheDirectWorldRunsTheDirectBackup)
{
    nlohmann::json direct = RunJson({"--world", Sample("direct.json")}, 0);
    ASSERT_TRUE(direct.is_object());
    EXPECT_TRUE(direct["succeeded"].get<bool>()) << direct.dump();
    EXPECT_EQ(0x1000000u, direct["backupType"].get<unsigned int>());
    ASSERT_EQ(1u, direct["snapshots"].size());
    EXPECT_TRUE(direct["snapshots"][0]["created"].get<bool>());

    ZtWorld world;
    std::string error;
    EXPECT_TRUE(ParseWorld(R"({"job": {"backupClass": "epic"}, "subclient": {"content": ["/"]}})", world, error));
    EXPECT_FALSE(ParseWorld(R"({"job": {"backupClass": "unix"}, "subclient": {"content": ["/"]}})", world, error));
    EXPECT_NE(std::string::npos, error.find("\"job.backupClass\" must be simple, direct, epic or raw")) << error;
}

// The kinds only the typed entry builds: each world's class runs with its own type value, and the
// RAW kind marks the volume it snapshots raw, which the summary shows; the simple kind does not.
TEST_F(JobRunnerTest, TheSimpleEpicAndRawWorldsRunTheirKindsAndOnlyRawMarksItsVolume)
{
    const struct {
        const char* sample;
        unsigned int type;
        const char* kind;
        int volumeFlags;
    } cases[] = {
        {"simple.json", 0x2000, "simple file system", 0},
        {"epic.json", 0x2000, "EPIC", 0},
        {"raw.json", 0x800, "raw volume", 0x1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        nlohmann::json report = RunJson({"--world", Sample(c.sample)}, 0);
        ASSERT_TRUE(report.is_object());
        EXPECT_TRUE(report["succeeded"].get<bool>()) << report.dump();
        EXPECT_EQ(c.type, report["backupType"].get<unsigned int>());
        EXPECT_EQ(c.kind, report["backupKind"].get<std::string>());
        ASSERT_EQ(1u, report["snapshots"].size());
        EXPECT_TRUE(report["snapshots"][0]["created"].get<bool>());
        EXPECT_EQ(c.volumeFlags, report["snapshots"][0]["volumeFlags"].get<int>());
    }
    std::string output;
    std::string error;
    ASSERT_EQ(0, Run({"--world", Sample("raw.json")}, output, error)) << error;
    EXPECT_NE(std::string::npos, output.find("(raw)")) << output;
    EXPECT_NE(std::string::npos, output.find("class \"raw\" of the world")) << output;
}

// The NAS share sample: three shares of a NAS device, each bind-mounted from its local folder by the
// stand-in mount program, one of them offline at the snapshot. The job ends in partial success:
// the two good shares keep their snapshots, the offline one is reported, and whatever the job
// mounted is unmounted again, its auto-mount folders gone.
TEST_F(JobRunnerTest, TheNasShareSampleWorldMountsItsSharesKeepsTheGoodSnapshotsAndLeavesNothingMounted)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the stand-in mount program bind-mounts the shares, which needs root";
    }
    ScopedEnv level("ZTPYMSNAP_LOG_LEVEL", "1");
    nlohmann::json report = RunJson({"--world", Sample("nas-shares.json")}, 3);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ("NAS share", report["backupKind"].get<std::string>());
    EXPECT_EQ("", report["failedStep"].get<std::string>()) << report["error"];
    EXPECT_EQ(3, report["status"].get<int>());
    EXPECT_EQ(1, report["statusFor"].get<int>());
    EXPECT_TRUE(report["partlySucceeded"].get<bool>());
    EXPECT_FALSE(report["succeeded"].get<bool>());
    std::map<std::string, bool> created;
    for (const nlohmann::json& snapshot : report["snapshots"]) {
        created[snapshot["volume"].get<std::string>()] = snapshot["created"].get<bool>();
        EXPECT_FALSE(snapshot["mounted"].get<bool>());
    }
    EXPECT_EQ((std::map<std::string, bool>{{"/filer1/vol/data", true}, {"/filer1/vol/logs", true},
                                           {"/filer1/vol/home", false}}),
              created);
    bool partialReported = false;
    for (const nlohmann::json& event : report["events"]) {
        partialReported = partialReported || (event["code"].get<long long>() == 0x27000178 &&
                                              event.dump().find("/filer1/vol/home: volume offline") != std::string::npos);
    }
    EXPECT_TRUE(partialReported) << report["events"].dump();

    // A job that did not succeed fully keeps its run folder; nothing may be mounted in it.
    const std::string folder = report["runFolder"].get<std::string>();
    EXPECT_TRUE(MountsBelow(folder).empty()) << MountsBelow(folder)[0];
    const std::string root = folder + "/base/ProductionData/" + CsFileSystemNASShareAutoMount::kFolderName;
    std::vector<std::string> left;
    if (DIR* dir = opendir(root.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).compare(0, 8, "AutoMnt_") == 0) {
                left.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    EXPECT_TRUE(left.empty()) << left[0];
    // Every share was really mounted through the stand-in, the offline one too; the local
    // folders stay where the world put them.
    const std::string log = ReadFile(report["logFile"].get<std::string>());
    for (const char* share : {"filer1:/vol/data", "filer1:/vol/logs", "filer1:/vol/home"}) {
        EXPECT_NE(std::string::npos, log.find(std::string("Mounting NAS share [") + share + "]")) << share;
    }
    // "-amr", which made it a NAS share job, is an option the job knows.
    EXPECT_EQ(std::string::npos, log.find("Unrecognized command line option")) << log;
    EXPECT_TRUE(Exists(folder + "/filer1-data/share.txt"));

    // A share that names no export is refused where the world is read.
    ZtWorld world;
    std::string error;
    EXPECT_FALSE(ParseWorld(R"({"subclient": {"content": ["/filer1"]}, "nasShares": [{"share": "/filer1"}]})", world,
                            error));
    EXPECT_NE(std::string::npos, error.find("\"nasShares[0].share\" must name a share")) << error;
}

// The NAS share sample run online and offline ("-njm"): a share that failed at the snapshot is a
// partial success either way, though offline no job manager hears of it. The job's own job-failed
// list tells it; a line of it that the results store refused to write still counts.
TEST_F(JobRunnerTest, TheNasShareSampleWorldIsAPartialSuccessOfflineToo)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the stand-in mount program bind-mounts the shares, which needs root";
    }
    nlohmann::json sample = nlohmann::json::parse(ReadFile(Sample("nas-shares.json")));
    nlohmann::json offline = sample;
    offline["job"]["extraArguments"].push_back("-njm");
    nlohmann::json unwritten = offline;
    unwritten["failures"] = nlohmann::json::array(
        {{{"point", "StoreResults::putLine"}, {"nth", 1}, {"code", 28}, {"message", "no space left"}}});
    const struct {
        const char* name;
        nlohmann::json world;
        const char* status;
        bool listed;  // the failed share reached the job-failed list
    } cases[] = {
        {"online", sample, "  status        partial success\n", true},
        {"offline", offline, "  status        partial success (offline: no job manager was told)\n", true},
        {"offline, list line refused", unwritten, "  status        partial success (offline: no job manager was told)\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string world = m_TmpDir.Path() + "/nas-" + std::to_string(&c - cases) + ".json";
        std::ofstream(world) << c.world.dump();
        std::string output;
        std::string error;
        EXPECT_EQ(3, Run({"--world", world}, output, error)) << output << error;
        EXPECT_NE(std::string::npos, output.find(c.status)) << output;
        EXPECT_NE(std::string::npos, output.find("  failed content /filer1/vol/home\n")) << output;
        EXPECT_NE(std::string::npos, output.find("kept: the job succeeded only in part")) << output;

        nlohmann::json report = RunJson({"--world", world}, 3);
        ASSERT_TRUE(report.is_object());
        EXPECT_FALSE(report["succeeded"].get<bool>());
        EXPECT_TRUE(report["partlySucceeded"].get<bool>());
        EXPECT_EQ(std::vector<std::string>{"/filer1/vol/home"}, report["failedContent"].get<std::vector<std::string>>());
        // The kept folder holds the log and the job-failed list that name the failed share.
        const std::string folder = report["runFolder"].get<std::string>();
        EXPECT_TRUE(report["runFolderKept"].get<bool>());
        EXPECT_TRUE(Exists(report["logFile"].get<std::string>()));
        const std::string list = ReadFile(folder + "/work/ZT_JobResults/2/0/3101/JobFailedList.txt");
        EXPECT_EQ(c.listed ? "/filer1/vol/home\n" : "", list);
        EXPECT_TRUE(MountsBelow(folder).empty()) << MountsBelow(folder)[0];
    }
}

// Every sample world as a person runs it: the kind in words, the exit status, and no option of
// the runner's command line that the job would call unrecognised.
TEST_F(JobRunnerTest, EachSampleWorldNamesItsKindAndEndsWithItsExitStatus)
{
    const struct {
        const char* sample;
        int exit;
        const char* kind;
    } cases[] = {
        {"block-level.json", 0, "UNIX file system"},
        {"fail-at-snapshot.json", 1, "UNIX file system"},
        {"netapp-nfs.json", 0, "NetApp NFS"},
        {"cache.json", 0, "InterSystems Cache"},
        {"solr.json", 0, "Solr index replication"},
        {"solr-migration.json", 0, "Solr index replication"},
        {"direct.json", 0, "direct"},
        {"simple.json", 0, "simple file system"},
        {"epic.json", 0, "EPIC"},
        {"raw.json", 0, "raw volume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        std::string output;
        std::string error;
        EXPECT_EQ(c.exit, Run({"--world", Sample(c.sample)}, output, error)) << output << error;
        EXPECT_NE(std::string::npos, output.find(std::string("  kind          ") + c.kind + " (0x")) << output;
        EXPECT_EQ(std::string::npos, output.find("unknown kind")) << output;
        EXPECT_EQ(std::string::npos, error.find("Unrecognized command line option")) << error;
    }
}

// An offline job ("-njm") reports to no job manager: when every step succeeded and no content
// failed it is a success, and when a step failed it is a failure, each said as offline.
TEST_F(JobRunnerTest, AnOfflineJobIsJudgedByItsSteps)
{
    const std::string good = m_TmpDir.Path() + "/offline.json";
    const std::string bad = m_TmpDir.Path() + "/offline-fails.json";
    std::ofstream(good) << R"({"job": {"extraArguments": ["-njm"]}, "subclient": {"content": ["$RUN/data"]}})";
    std::ofstream(bad) << R"({"job": {"extraArguments": ["-njm"]}, "subclient": {"content": ["$RUN/data"]},
        "failures": [{"point": "ZTSnapClientAPI::createVolumeSnaps", "nth": 1, "code": 60531,
                      "message": "the array refused the snapshot"}]})";
    const struct {
        std::string world;
        int exit;
        const char* status;
    } cases[] = {
        {good, 0, "  status        success (offline: no job manager was told)\n"},
        {bad, 1, "  status        failed (offline: no job manager was told)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        std::string output;
        std::string error;
        EXPECT_EQ(c.exit, Run({"--world", c.world}, output, error)) << output << error;
        EXPECT_NE(std::string::npos, output.find(c.status)) << output;
        EXPECT_EQ(std::string::npos, error.find("Unrecognized command line option")) << error;
    }
    nlohmann::json report = RunJson({"--world", good}, 0);
    ASSERT_TRUE(report.is_object());
    EXPECT_TRUE(report["offline"].get<bool>());
    EXPECT_TRUE(report["succeeded"].get<bool>());
    EXPECT_FALSE(report["partlySucceeded"].get<bool>());
    EXPECT_TRUE(report["failedContent"].empty());
    EXPECT_FALSE(report["completed"].get<bool>());
    ASSERT_EQ(1u, report["snapshots"].size());
    EXPECT_TRUE(report["snapshots"][0]["created"].get<bool>());
    // The failed run kept its folder, as a failed job's always is; the good ones left nothing.
    EXPECT_EQ(1u, LeftBehind().size());
}

// The "frozen" line names what was frozen and released; what is still frozen has a line of its
// own.
TEST_F(JobRunnerTest, TheSummarySaysWhatWasFrozenAndReleasedAndWhatIsStillFrozen)
{
    const std::string classifier = m_TmpDir.Path() + "/classifier.json";
    const std::string locked = m_TmpDir.Path() + "/locked.json";
    std::ofstream(classifier) << R"({"subclient": {"content": ["$RUN/data"], "useDataClassifier": true}})";
    std::ofstream(locked) << R"({"subclient": {"content": ["//%AUTOINDEX%core1"]},
        "solr": {"contentPaths": ["$RUN/data/docs"], "unlockStatus": 0, "unlockError": "the index is busy"}})";
    const struct {
        std::string world;
        const char* frozen;       // the frozen line, up to the first name of what was frozen
        const char* frozenEnd;    // and how it ends
        const char* stillFrozen;  // "" when nothing is
    } cases[] = {
        {"", "  frozen        nothing", "nothing\n", ""},
        {Sample("solr.json"), "  frozen        solr index localhost", ": frozen and released\n", ""},
        // The data classifier's volume is the one that holds the run's folder on this machine.
        {classifier, "  frozen        data classifier [", ": frozen and released\n", ""},
        {locked, "  frozen        nothing released", "nothing released\n", "  STILL FROZEN  solr index localhost\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        std::vector<std::string> args;
        if (!c.world.empty()) {
            args = {"--world", c.world};
        }
        std::string output;
        std::string error;
        Run(args, output, error);
        const size_t line = output.find(c.frozen);
        ASSERT_NE(std::string::npos, line) << output;
        const std::string frozenLine = output.substr(line, output.find('\n', line) + 1 - line);
        EXPECT_EQ(frozenLine.size() - strlen(c.frozenEnd), frozenLine.rfind(c.frozenEnd)) << frozenLine;
        if (c.stillFrozen[0] == '\0') {
            EXPECT_EQ(std::string::npos, output.find("STILL FROZEN")) << output;
        } else {
            EXPECT_NE(std::string::npos, output.find(c.stillFrozen)) << output;
        }
    }
}

TEST_F(JobRunnerTest, BadInputGetsOneClearLineAndExitStatusTwo)
{
    TempDir folder;  // not the runs' TMPDIR: nothing may be left there
    const std::string malformed = folder.Path() + "/malformed.json";
    const std::string missingContent = folder.Path() + "/missing.json";
    FILE* file = fopen(malformed.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs("{\"subclient\": ", file);
    fclose(file);
    file = fopen(missingContent.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs("{\"subclient\": {\"content\": [\"/no/such/path\"]}}", file);
    fclose(file);

    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--world", folder.Path() + "/absent.json"}, "cannot open the world file"},
        {{"--world", malformed}, "not valid JSON"},
        {{"--world", missingContent}, "content path /no/such/path does not exist"},
        {{"--world", folder.Path()}, "is not a regular file"},
        {{"--frobnicate"}, "unknown or incomplete option"},
    };
    for (const auto& c : cases) {
        std::string output;
        std::string error;
        EXPECT_EQ(2, Run(c.args, output, error)) << c.says;
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
        EXPECT_EQ(1, std::count(error.begin(), error.end(), '\n')) << error;
    }
    EXPECT_TRUE(LeftBehind().empty()) << LeftBehind()[0];
}

}  // namespace
