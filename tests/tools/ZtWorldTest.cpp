#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "platform/core/CallPoints.h"
#include "platform/management/ZTManagementStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tools/world/ZtWorld.h"

namespace {

class ZtWorldTest : public StandInTest {};

TEST_F(ZtWorldTest, ReadsEveryKeyOfAWorldFile)
{
    const std::string text = R"({
        "job": {"id": 77, "level": "incremental", "token": "t", "spoolward": "sw", "quitFromPoll": 3,
                "extraArguments": ["-njm"]},
        "client": {"name": "c1", "id": 9, "instance": "Instance002", "managementHost": "m",
                   "resultsBase": "/r"},
        "subclient": {"name": "sc", "tarnholdId": 4, "appId": 5, "appTypeId": 29, "appTypeName": "x",
                      "instanceId": 6, "backupSetId": 7, "snapEngine": 48, "snapProxyClientId": 8,
                      "useDataClassifier": true, "indexingV2": false, "followMountPoints": true,
                      "content": ["/a", "/b"], "noDirs": ["/a/n"], "filters": {"noFiles": ["/a/x"]}},
        "settings": [{"section": "FileSystemAgent", "name": "nDoQuiesce", "number": 1},
                     {"section": "FileSystemAgent", "name": "sEnableRootSnap", "text": "true"}],
        "failures": [{"point": "P", "nth": 2, "fromNth": true, "code": 60531, "message": "m"}],
        "mounts": [{"device": "/dev/sdb1", "mountDir": "$RUN/data", "fsType": "xfs"}]
    })";
    ZtWorld world;
    std::string error;
    // One world file that sets every section; the checks below sample its keys rather than all of
    // them.
    ASSERT_TRUE(ParseWorld(text, world, error)) << error;
    EXPECT_EQ(77, world.jobId);
    // The level is kept as a number: "incremental" reads as 2.
    EXPECT_EQ(2, world.backupLevel);
    EXPECT_EQ(3u, world.quitFromPoll);
    EXPECT_EQ(std::vector<std::string>({"-njm"}), world.extraArguments);
    EXPECT_EQ("Instance002", world.instance);
    EXPECT_EQ(48u, world.snapEngine);
    EXPECT_TRUE(world.useDataClassifier);
    EXPECT_FALSE(world.indexingV2);
    EXPECT_EQ(std::vector<std::string>({"/a", "/b"}), world.content);
    // The "noFiles" list of the filters object is stored under ZTFILTER_NO_FILES.
    EXPECT_EQ(std::vector<std::string>({"/a/x"}), world.filters[ZTFILTER_NO_FILES]);
    ASSERT_EQ(2u, world.settings.size());
    // The second setting gives "text" rather than "number", so it is marked as text.
    EXPECT_TRUE(world.settings[1].isText);
    ASSERT_EQ(1u, world.failures.size());
    EXPECT_EQ(60531, world.failures[0].code);
    EXPECT_TRUE(world.failures[0].fromNth);
    // Expansion is a separate step after parsing: "$RUN/data" with run folder "/tmp/run1" becomes
    // "/tmp/run1/data".
    ExpandRunFolder(world, "/tmp/run1");
    ASSERT_EQ(1u, world.mounts.size());
    EXPECT_EQ("/tmp/run1/data", world.mounts[0].mountDir);
    // The content paths hold no $RUN, and they come out of the expansion unchanged.
    EXPECT_EQ(std::vector<std::string>({"/a", "/b"}), world.content) << "only a leading $RUN is the run's folder";
}

TEST_F(ZtWorldTest, RefusesWhatIsNotAWorldWithAReasonNamingTheKey)
{
    // Each case pairs a text with a fragment its reason must hold. A negative id is out of range,
    // while 18446744073709551616, one past the largest 64-bit unsigned value, is refused as not a
    // whole number. A setting with neither number nor text is refused, as is a failure whose nth
    // is 0.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be an object"},
        {R"({"subclient": {"content": ["/a"]}, "jobs": {}})", "\"jobs\" is not a key"},
        {R"({"subclient": {"content": ["/a"], "contents": []}})", "\"subclient.contents\" is not a key"},
        {R"({"job": {"id": "7"}, "subclient": {"content": ["/a"]}})", "\"job.id\" must be a whole number"},
        {R"({"job": {"id": 7.5}, "subclient": {"content": ["/a"]}})", "\"job.id\" must be a whole number"},
        {R"({"subclient": {"appId": -1, "content": ["/a"]}})", "\"subclient.appId\" is out of range"},
        {R"({"subclient": {"appId": 18446744073709551616, "content": ["/a"]}})", "must be a whole number"},
        {R"({"job": {"level": "weekly"}, "subclient": {"content": ["/a"]}})", "\"job.level\" must be full"},
        {R"({"subclient": {"content": "/a"}})", "must be a list of texts"},
        {R"({"subclient": {"content": []}})", "must name at least one path"},
        {R"({"subclient": {"content": ["/a"], "filters": {"exclude": ["/a"]}}})", "\"subclient.filters.exclude\""},
        {R"({"subclient": {"content": ["/a"]}, "settings": [{"section": "S", "name": "n"}]})", "not both"},
        {R"({"subclient": {"content": ["/a"]}, "failures": [{"point": "P", "nth": 0}]})", "counts from 1"},
        {R"({"subclient": {"content": ["/a"]}, "mounts": [{"device": "/dev/x"}]})", "must be given"},
        {R"({"subclient": {"cacheMonikers": ["/a"]}})", "\"subclient.cacheMonikers\" must hold only Cache monikers"},
        {R"({"subclient": {"cacheMonikers": ["%CACHEDB%"]}, "cacheInstances": [{"installDir": "/c"}]})",
         "\"cacheInstances[0].name\" must be given"},
        {R"({"subclient": {"cacheMonikers": ["%CACHEDB%"]}, "cacheInstances": [{"name": "C", "journals": [{"dir": "/j"}]}]})",
         "\"cacheInstances[0].journals[0].dir\" is not a key"},
    };
    // Each case parses into a fresh world so no earlier case leaves keys behind.
    for (const auto& c : cases) {
        ZtWorld world;
        std::string error;
        EXPECT_FALSE(ParseWorld(c.text, world, error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.text << " gave: " << error;
        // A reason must fit on one line.
        EXPECT_EQ(std::string::npos, error.find('\n')) << error;
    }
}

// DefaultWorld builds a tree of files under the folder, and ApplyWorld must store the subclient
// under its appId and the client under its name, with results kept in the folder's "results".
TEST_F(ZtWorldTest, TheDefaultWorldBacksUpATreeItMadeAndAppliesToTheStandIns)
{
    TempDir folder;
    ZtWorld world;
    std::string error;
    ASSERT_TRUE(DefaultWorld(folder.Path(), world, error)) << error;
    ASSERT_EQ(1u, world.content.size());
    struct stat st;
    // The one content path is a real folder, and it already holds docs/readme.txt.
    ASSERT_EQ(0, stat((world.content[0] + "/docs/readme.txt").c_str(), &st));

    ApplyWorld(world);
    boost::optional<ZTSubclientRecord> subclient = ZTManagementStore::Instance().GetSubclient(world.appId);
    ASSERT_TRUE(subclient.is_initialized());
    EXPECT_EQ(world.content, subclient->content);
    boost::optional<ZTClientRecord> client = ZTManagementStore::Instance().GetClient(world.clientName);
    ASSERT_TRUE(client.is_initialized());
    EXPECT_EQ(folder.Path() + "/results", client->jobResultsDirectory.get());

    // The argument after "-a" joins two numbers with a colon, "2:35" for the default world.
    const std::vector<std::string> args = CommandLine(world);
    ASSERT_GE(args.size(), 9u);
    EXPECT_EQ("-a", args[1]);
    EXPECT_EQ("2:35", args[2]);
}

// A failure with nth 2 and fromNth false lets the first entry at the point pass and fails the
// second with the failure's code.
TEST_F(ZtWorldTest, ScriptedFailuresReachTheCallPoints)
{
    ZtWorld world;
    world.content = {"/a"};
    world.failures.push_back(ZtWorldFailure{"Some::point", 2, false, 42, "no"});
    ApplyWorld(world);
    EXPECT_FALSE(CallPoints::Instance().Enter("Some::point", "").is_initialized());
    boost::optional<CallFailure> second = CallPoints::Instance().Enter("Some::point", "");
    ASSERT_TRUE(second.is_initialized());
    EXPECT_EQ(42, second->code);
}

}  // namespace
