// Whole jobs through the driver, as the host runs them: what the job manager saw, which
// snapshots exist and which were deleted.
#include <gtest/gtest.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/engine/JobFixture.h"

namespace {

typedef std::vector<std::string> Strings;

class WholeJobTest : public JobFixture {
protected:
    JobRun RunSnapshottingJob()
    {
        return RunJob([] { return new SnapshottingBackup; });
    }
};

TEST_F(WholeJobTest, ASuccessfulJobKeepsItsSnapshotAndHandsOverTheNextPhase)
{
    JobRun run = RunSnapshottingJob();

    ASSERT_TRUE(run.Succeeded()) << run.failedStep << ": " << run.error << run.completeError;
    EXPECT_EQ(Strings{DataVolume()}, Snapshots());
    EXPECT_TRUE(Deleted().empty());
    Strings saw = JobManagerSaw();
    ASSERT_EQ(4u, saw.size());
    EXPECT_EQ(0u, saw[0].find("phase params -ab 0 -iRef ")) << saw[0];
    EXPECT_NE(std::string::npos, saw[0].find(" -c 0 -appType 29")) << saw[0];
    EXPECT_EQ((Strings{"update info", "complete 1/1", "finished work"}), Strings(saw.begin() + 1, saw.end()));
    EXPECT_FALSE(run.aborted);
}

TEST_F(WholeJobTest, ASuccessfulJobTalksToTheServicesInTheOrderOfItsSteps)
{
    ASSERT_TRUE(RunSnapshottingJob().Succeeded());

    Strings calls;
    for (const std::string& point : CallPoints::Instance().Points()) {
        if (point.rfind("ZTSnapClientAPI::", 0) == 0 || point.rfind("ZTArchive::", 0) == 0 ||
            point == "ZTBkpJobClient::complete" || point == "ZTJobCtrlClient::finishedWorkWithoutExit") {
            calls.push_back(point);
        }
    }
    // The subclient's pre- and post-snapshot tasks run in the plugins' events around the snapshot.
    EXPECT_EQ((Strings{"ZTSnapClientAPI::runPrePostSnapTask", "ZTArchive::CreateArchiveForSnapBackup",
                       "ZTArchive::closeAfile", "ZTSnapClientAPI::prepareVolumeSnaps",
                       "ZTSnapClientAPI::createVolumeSnaps", "ZTSnapClientAPI::getVolumeSnaps",
                       "ZTSnapClientAPI::runPrePostSnapTask", "ZTBkpJobClient::complete",
                       "ZTJobCtrlClient::finishedWorkWithoutExit"}),
              calls);
}

TEST_F(WholeJobTest, AStopRequestAfterTheSnapshotFailsTheJobAndTheAbortDeletesTheSnapshot)
{
    // Polls of Initialize (4), then of Run: download, initialize, select, pre-task, pre-event,
    // and the three of the vertical order; the stop comes at the first poll after the order.
    World().quitFromPoll = 13;

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("Run", run.failedStep);
    EXPECT_NE(std::string::npos, run.error.find("Snap backup interrupted")) << run.error;
    EXPECT_TRUE(run.aborted);
    EXPECT_EQ("", run.abortError);
    EXPECT_TRUE(Snapshots().empty());
    EXPECT_EQ(Strings{DataVolume()}, Deleted());
    EXPECT_EQ((Strings{"complete 2/1", "finished work"}), JobManagerSaw());
}

TEST_F(WholeJobTest, AFailedCreationLeavesNoSnapshotBehind)
{
    World().failures.push_back(ZtWorldFailure{"ZTSnapClientAPI::createVolumeSnaps", 1, false, 60531, "offline"});

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("Run", run.failedStep);
    EXPECT_NE(std::string::npos, run.error.find("Failed to create snapshots")) << run.error;
    EXPECT_TRUE(Snapshots().empty());
    EXPECT_EQ((Strings{"complete 2/1", "finished work"}), JobManagerSaw());
}

// A job that failed before any snapshot existed leaves its abort nothing to undo, and the abort
// says so by succeeding.
TEST_F(WholeJobTest, TheAbortOfAJobThatFailedBeforeAnySnapshotSucceedsAndLeavesNothing)
{
    struct Case {
        ZtWorldFailure failure;
        const char* error;
    };
    const Case cases[] = {
        {{"ZTArchive::CreateArchiveForSnapBackup", 1, false, 5, "archive manager down"}, "Failed to Create Archive"},
        {{"ZTSnapClientAPI::prepareVolumeSnaps", 1, false, 60533, "array busy"}, "array busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.point);
        FreshCase();
        World().failures = {c.failure};

        JobRun run = RunSnapshottingJob();

        EXPECT_EQ("Run", run.failedStep);
        EXPECT_NE(std::string::npos, run.error.find(c.error)) << run.error;
        EXPECT_TRUE(run.aborted);
        EXPECT_EQ("", run.abortError);
        EXPECT_TRUE(run.snapshots.empty());
        EXPECT_TRUE(ZTSnapClientAPI::Snapshots().empty());
        EXPECT_TRUE(run.completed);
        EXPECT_EQ(2, run.status);
    }
}

// A refresh the snapshot manager refuses at the abort leaves the job not knowing what is left:
// the abort fails with the manager's reason, and still deletes what the job created.
TEST_F(WholeJobTest, TheAbortFailsWhenItsRefreshIsRefusedAndStillDeletesTheSnapshot)
{
    World().quitAfterPoint = "ZTSnapClientAPI::createVolumeSnaps";
    // The second listing is the abort's; the first is the one after the snapshot.
    World().failures.push_back(ZtWorldFailure{"ZTSnapClientAPI::getVolumeSnaps", 2, false, 60533, "manager down"});

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("Run", run.failedStep);
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(std::string::npos, run.abortError.find("Failed to get updated snapshot info")) << run.abortError;
    EXPECT_NE(std::string::npos, run.abortError.find("manager down")) << run.abortError;
    EXPECT_TRUE(Snapshots().empty());
    EXPECT_EQ(Strings{DataVolume()}, Deleted());
}

// A failure of the world that no call met is in the report, one line each, so that a run that
// did not take the scripted path does not pass for one that did.
TEST_F(WholeJobTest, TheReportNamesEachFailureOfTheWorldThatNoCallMet)
{
    World().failures.push_back(ZtWorldFailure{"ZTSnapClientAPI::createVolumeSnaps", 2, false, 5, "never"});
    World().failures.push_back(ZtWorldFailure{"ZTSnapClientAPI::createVolumeSnaps", 1, false, 5, "refused"});

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("Run", run.failedStep);
    EXPECT_EQ(Strings{"\"ZTSnapClientAPI::createVolumeSnaps\" call 2"}, run.unfiredFailures);
    EXPECT_NE(std::string::npos,
              ReportText(run).find("\n  not failed    \"ZTSnapClientAPI::createVolumeSnaps\" call 2: no call met"))
        << ReportText(run);
    EXPECT_EQ(nlohmann::json(Strings{"\"ZTSnapClientAPI::createVolumeSnaps\" call 2"}),
              ReportJson(run)["unfiredFailures"]);
    // The script that never fired is the point of this test, not a fault of it.
    Calls().Reset();
    Calls().ForgetUnfired();
}

TEST_F(WholeJobTest, AJobWhoseContentCannotBeReadReportsItsPendingCause)
{
    World().failures.push_back(ZtWorldFailure{"Subclient::getFilters", 1, false, 5, "database down"});

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("Initialize", run.failedStep);
    EXPECT_TRUE(Snapshots().empty());
    EXPECT_TRUE(Deleted().empty());
    EXPECT_EQ((Strings{"pending cause 0x3900011d", "complete 2/1", "finished work"}), JobManagerSaw());
}

TEST_F(WholeJobTest, AHorizontalJobWhoseGroupsNameNoVolumeFailsInsteadOfSnapshottingNothing)
{
    // The default steps leave the groups' own records empty; only classes that fill them can
    // snapshot in this order.
    World().settings.push_back(ZtWorldSetting{"~FileSystemAgent", "Diag:SnapResourcesHorizontal", false, 1, ""});

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("Run", run.failedStep);
    EXPECT_NE(std::string::npos, run.error.find("Failed to prepare volume snapshots for [" + DataVolume() + "]"))
        << run.error;
    // The manager's own reason stays in the job's error.
    EXPECT_NE(std::string::npos, run.error.find("The request holds no volume.")) << run.error;
    EXPECT_TRUE(Snapshots().empty());
    EXPECT_EQ((Strings{"complete 2/1", "finished work"}), JobManagerSaw());
}

TEST_F(WholeJobTest, AnOfflineJobReportsNothingToTheJobManager)
{
    World().extraArguments = {"-njm"};

    JobRun run = RunSnapshottingJob();

    EXPECT_EQ("", run.failedStep) << run.error;
    EXPECT_EQ("", run.completeError);
    EXPECT_EQ(Strings{DataVolume()}, Snapshots());
    EXPECT_TRUE(JobManagerSaw().empty());
    EXPECT_FALSE(run.completed);
}

}  // namespace
