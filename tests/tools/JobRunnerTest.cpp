// The job runner as a person runs it: the built program, its default world and the sample world
// files, read back from its JSON output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/os/ZtProcess.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tools/world/ZtWorld.h"

namespace {

class JobRunnerTest : public StandInTest {
protected:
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

    static std::string Sample(const char* name) { return std::string(ZT_SOURCE_DIR) + "/tools/worlds/" + name; }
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
    EXPECT_FALSE(ParseWorld(R"({"job": {"backupClass": "unix"}, "subclient": {"content": ["/"]}})", world, error));
    EXPECT_NE(std::string::npos, error.find("\"job.backupClass\" must be simple or direct")) << error;
}

TEST_F(JobRunnerTest, BadInputGetsOneClearLineAndExitStatusTwo)
{
    TempDir folder;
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
}

}  // namespace
