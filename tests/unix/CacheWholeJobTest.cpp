// Cache database jobs from start to end, as the host gets them from the library's entry and runs
// them, against two Cache instances of the world.
#include <gtest/gtest.h>

#include <algorithm>

#include "context/ZTPYMSnapJobConfig.h"
#include "engine/ZtPYMSnapEntry.h"
#include "platform/cache/CacheInstanceStore.h"
#include "platform/dataclassifier/UdcService.h"
#include "platform/index/ZTIndexStore.h"
#include "tests/engine/JobFixture.h"
#include "tests/unix/UdcFreezeBaseDir.h"

namespace {

typedef std::vector<std::string> Strings;

// Each test starts from a world with no content or filters, one cache moniker and two Cache
// instances whose directories all lie on the data volume, with the index store rooted in a
// temporary directory kept for the fixture's lifetime.
class CacheWholeJobTest : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        // Rooting the index store in this fixture's own directory keeps index files of one test
        // out of the next; a failed SetRoot aborts SetUp through the ASSERT.
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        const std::string data = DataVolume();
        World().content.clear();
        World().filters.clear();
        World().cacheMonikers = {"%CACHEDB%"};
        // "CACHE" uses the data volume itself and "TEST" its docs subdirectory; since both sit on
        // one volume, a successful job is expected to take exactly one snapshot, of DataVolume().
        World().cacheInstances = {
            {"CACHE", data, data, {{"primary", data + "/logs"}}, {{"USER", data + "/docs"}, {"CACHESYS", data}}},
            {"TEST", data + "/docs", data + "/docs", {{"alt", data + "/logs"}}, {{"SAMPLES", data + "/docs"}}},
        };
    }

    // Where the first call of the point stands among the calls of the job; npos when never made.
    static size_t FirstCall(const std::string& point)
    {
        const Strings points = CallPoints::Instance().Points();
        // An absent point gives points.size(), which is greater than the index of any call that
        // was made, so for example a missing Unquiesce still satisfies create <
        // FirstCall("...Unquiesce").
        return static_cast<size_t>(std::find(points.begin(), points.end(), point) - points.begin());
    }

    // Temporary directory that the index store uses as its root while the fixture lives.
    TempDir m_Index;
};

TEST_F(CacheWholeJobTest, TheInstancesAreQuiescedAroundTheSnapshotAtThePointTheSettingNames)
{
    // Each case names the nSnapQuiesceAfterPrepare value to write (or none) and whether the first
    // quiesce must come before prepareVolumeSnaps; only 2 expects that, while an absent setting
    // and 1 quiesce between prepare and create.
    const struct {
        const char* name;
        long long setting;  // -1: absent
        bool beforePrepare;
    } cases[] = {{"absent", -1, false}, {"2", 2, true}, {"1", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting clears the call points and instance counts of the previous case, which
        // FirstCall and the per-instance counts below would otherwise include.
        ResetStandIns();
        World().settings.clear();
        if (c.setting >= 0) {
            World().settings.push_back({"FileSystemAgent", "nSnapQuiesceAfterPrepare", false, c.setting, ""});
        }
        JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

        ASSERT_TRUE(run.Succeeded()) << ReportText(run);
        EXPECT_EQ(0x400000u, run.backupType);
        const size_t quiesce = FirstCall("CacheDB::Instance::Quiesce");
        const size_t prepare = FirstCall("ZTSnapClientAPI::prepareVolumeSnaps");
        const size_t create = FirstCall("ZTSnapClientAPI::createVolumeSnaps");
        // createVolumeSnaps must have been called at all; otherwise its index equals the list size
        // and the order checks below would compare against a call that never happened.
        ASSERT_LT(create, CallPoints::Instance().Points().size());
        EXPECT_EQ(c.beforePrepare, quiesce < prepare);
        EXPECT_LT(quiesce, create);
        EXPECT_LT(create, FirstCall("CacheDB::Instance::Unquiesce"));

        // Each of the two instances is quiesced once and released once, so none is quiesced twice
        // or left quiesced after the snapshot.
        ASSERT_EQ(2u, run.cacheInstances.size());
        for (const JobRun::CacheInstance& instance : run.cacheInstances) {
            EXPECT_EQ(1u, instance.quiesced) << instance.name;
            EXPECT_EQ(1u, instance.released) << instance.name;
        }
        EXPECT_TRUE(run.stillFrozen.empty());
        EXPECT_EQ(Strings{DataVolume()}, Snapshots());
        EXPECT_NE(run.resultsFiles.end(),
                  std::find(run.resultsFiles.begin(), run.resultsFiles.end(), "CacheDBResources.ztf"));
        // find returning 0 means the next phase's command line begins with these options, not
        // merely contains them.
        EXPECT_EQ(0u, run.nextPhase.find(" -cachedb -skipMountPath ")) << run.nextPhase;
    }
}

TEST_F(CacheWholeJobTest, AFailureOnTheWayLeavesNoInstanceQuiescedAndNoSnapshot)
{
    // Each case fails the nth call of one point; for example the second Quiesce fails on TEST
    // after CACHE was already quiesced, so CACHE must still be released.
    const struct {
        const char* point;
        unsigned int nth;
        const char* error;
    } cases[] = {
        {"CacheDB::Instance::Quiesce", 2, "Failed to quiesce Cache instance [TEST]"},
        {"ZTSnapClientAPI::createVolumeSnaps", 1, "Unable to create volumes for snap"},
        {"CacheDB::Instance::Unquiesce", 1, "Failed to unquiesce Cache instance [CACHE]"},
        {"CacheDBMgr::WriteCacheDBResourceFile", 1, "Could not write to Cache DB Resource File"},
        {"CacheDB::GetInstances", 1, "injected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        ResetStandIns();
        // The injected failure carries the text "injected", which is why the GetInstances case
        // expects only that word in the job's error.
        World().failures = {ZtWorldFailure{c.point, c.nth, false, 5, "injected"}};
        JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

        EXPECT_FALSE(run.Succeeded());
        EXPECT_NE(std::string::npos, run.error.find(c.error)) << run.error;
        // Whichever step fails, even Unquiesce of CACHE after the snapshot exists, the store holds
        // no quiesced instance and no snapshot remains.
        EXPECT_TRUE(CacheInstanceStore::Instance().Quiesced().empty());
        EXPECT_TRUE(run.stillFrozen.empty());
        EXPECT_TRUE(Snapshots().empty());
        EXPECT_EQ(2, run.status);
    }
}

TEST_F(CacheWholeJobTest, TheQuiescePointIsReadOnceAndAFailedReadFailsTheJobWithNothingQuiescedOrKept)
{
    // A job that read the point before each step, taking a failed read for "not this step", took
    // the snapshot of running databases when the second read failed, and reported success.
    const char* const key = ZTPYMSnapJobConfig::idJobOptionQuiesceMidSnapshot;
    // Both settings are run because each makes the quiesce happen at a different step, so the read
    // of the point could come at a different place in the job.
    for (long long setting : {1LL, 2LL}) {
        SCOPED_TRACE(setting);
        ResetStandIns();
        World().settings = {{"FileSystemAgent", "nSnapQuiesceAfterPrepare", false, setting, ""}};
        World().failures.clear();
        // A clean first run finds which CBag::Read call reads the quiesce key; record.nth is that
        // call's ordinal among all CBag::Read calls.
        ASSERT_TRUE(RunJobThrough(&ZtPYMSnapGetSnapshotBackup).Succeeded());
        std::vector<unsigned int> reads;
        for (const CallRecord& record : CallPoints::Instance().Journal("CBag::Read")) {
            if (record.point == "CBag::Read" && record.detail == key) {
                reads.push_back(record.nth);
            }
        }
        // The key must be read exactly once per job, otherwise failing one read would leave
        // another read to decide.
        ASSERT_EQ(1u, reads.size()) << "one job, one answer";

        ResetStandIns();
        // The second run fails exactly the read found above, with the text "bag busy" that must
        // reach the job's error.
        World().failures = {ZtWorldFailure{"CBag::Read", reads[0], false, 5, "bag busy"}};
        JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);
        EXPECT_FALSE(run.Succeeded());
        EXPECT_NE(std::string::npos, run.error.find(std::string("Failed to read the Cache quiesce point [") + key + "]"))
            << run.error;
        EXPECT_NE(std::string::npos, run.error.find("bag busy")) << run.error;
        // Neither a quiesce nor a snapshot creation may happen once the point cannot be read.
        EXPECT_EQ(0u, CallPoints::Instance().Count("CacheDB::Instance::Quiesce"));
        EXPECT_EQ(0u, CallPoints::Instance().Count("ZTSnapClientAPI::createVolumeSnaps"));
        EXPECT_TRUE(Snapshots().empty());
        EXPECT_EQ(2, run.status);
    }
}

TEST_F(CacheWholeJobTest, HorizontalOrderFailsTheJobWithoutQuiescingOrSnapshotting)
{
    // Sets the diagnostic value under the "~FileSystemAgent" section, which makes the job fail in
    // its "Run" step before any quiesce or prepare.
    World().settings.push_back({"~FileSystemAgent", "Diag:SnapResourcesHorizontal", false, 1, ""});
    JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    EXPECT_EQ("Run", run.failedStep);
    EXPECT_NE(std::string::npos, run.error.find("horizontal resource order")) << run.error;
    EXPECT_EQ(0u, CallPoints::Instance().Count("CacheDB::Instance::Quiesce"));
    EXPECT_EQ(0u, CallPoints::Instance().Count("ZTSnapClientAPI::prepareVolumeSnaps"));
    EXPECT_TRUE(Snapshots().empty());
}

TEST_F(CacheWholeJobTest, AnOfflineJobQuiescesAndReleasesAndReportsNothing)
{
    // With "-njm" the job completes with no failed step and no completion error while the job
    // manager sees nothing, and the first instance is still released once.
    World().extraArguments = {"-njm"};
    JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    EXPECT_EQ("", run.failedStep) << run.error;
    EXPECT_EQ("", run.completeError);
    EXPECT_TRUE(JobManagerSaw().empty());
    ASSERT_EQ(2u, run.cacheInstances.size());
    EXPECT_EQ(1u, run.cacheInstances[0].released);
    EXPECT_TRUE(run.stillFrozen.empty());
}

TEST_F(CacheWholeJobTest, AJobUsingTheDataClassifierNeitherFreezesItNorClaimsIt)
{
    // The data classifier is switched on with its own base folder; the Cache job must not freeze
    // through UdcService nor pass "--dcfreezed" to the next phase.
    UdcFreezeBaseDir base;
    World().baseFolder = base.Path();
    World().useDataClassifier = true;
    JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    ASSERT_TRUE(run.Succeeded()) << ReportText(run);
    EXPECT_EQ(0u, CallPoints::Instance().Count("UdcService::Freeze"));
    EXPECT_EQ(std::string::npos, run.nextPhase.find("--dcfreezed")) << run.nextPhase;
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());
}

}  // namespace
