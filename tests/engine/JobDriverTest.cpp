// The job driver's four operations: the order of their steps, where they stop, what they queue
// and what reaches the job manager.
#include <gtest/gtest.h>

#include "platform/core/CallPoints.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/engine/EngineTest.h"

namespace {

typedef std::vector<std::string> Strings;

class JobDriverTest : public EngineTest {};

// ---------------------------------------------------------------------------------------------
// Initialize

struct InitializeCase {
    const char* failing;   // the step that fails, or ""
    const char* quitting;  // the step during which the job manager asks the job to stop, or ""
    // The steps the probe recorded, in order.
    Strings calls;
    // Expected queue entries, in the "type:code" form Queued() produces.
    Strings queued;
    const char* error;     // "" for success
    // How many quit polls reached the job manager.
    unsigned int polls;
};

TEST_F(JobDriverTest, InitializeStopsAtTheFirstFailureAndQueuesItsPendingCause)
{
    // The five steps in the order Initialize runs them; the cases pick expected calls out of this
    // list by index.
    const Strings all = {"ParseCommandlineArgs", "InitializeJobObjects", "RetrieveJobOptions",
                         "RetrieveSubclientContent", "InitializePlugins"};
    // A poll follows each successful step from the second on, so a full run makes 4 and a failure
    // at RetrieveJobOptions leaves 1; a failing ParseCommandlineArgs queues nothing, and
    // InitializePlugins queues the same cause as InitializeJobObjects.
    const InitializeCase cases[] = {
        {"", "", all, {}, "", 4},
        {"ParseCommandlineArgs", "", {"ParseCommandlineArgs"}, {}, "Failed to parse command line arguments.", 0},
        {"InitializeJobObjects", "", {all[0], all[1]}, {"3:0x3900011b"}, "InitializeJobObjects failed", 0},
        {"RetrieveJobOptions", "", {all[0], all[1], all[2]}, {"3:0x3900011c"}, "RetrieveJobOptions failed", 1},
        {"RetrieveSubclientContent", "", {all[0], all[1], all[2], all[3]}, {"3:0x3900011d"},
         "RetrieveSubclientContent failed", 2},
        {"InitializePlugins", "", all, {"3:0x3900011b"}, "InitializePlugins failed", 3},
        // A stop request is noticed right after the step it came in, and queues nothing.
        {"", "InitializeJobObjects", {all[0], all[1]}, {}, "Snap backup interrupted", 1},
        {"", "RetrieveJobOptions", {all[0], all[1], all[2]}, {}, "Snap backup interrupted", 2},
        {"", "InitializePlugins", all, {}, "Snap backup interrupted", 4},
    };
    for (const InitializeCase& c : cases) {
        SCOPED_TRACE(std::string("failing ") + c.failing + " quitting " + c.quitting);
        // A new probe per case starts with empty calls, an empty queue and no polls.
        FreshJob(c.failing, c.quitting);

        CYqError result = m_Probe->Initialize(0, nullptr);

        EXPECT_EQ(c.calls, m_Probe->calls);
        EXPECT_EQ(c.queued, Queued());
        EXPECT_EQ(c.polls, Polls());
        if (*c.error) {
            ASSERT_TRUE(result.IsError());
            // Whichever step fails, the result carries error code 1 and that step's message.
            EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
            EXPECT_TRUE(Says(result, c.error)) << result.AsString();
        } else {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        }
    }
}

TEST_F(JobDriverTest, InitializeOfflineNeverPollsAndIgnoresAStopRequest)
{
    // Offline the job has no job-manager client, so Initialize makes no poll and the stop request
    // set for RetrieveJobOptions never ends the run: all five steps run and it succeeds.
    GoOffline();
    m_Probe->QuitAfter("RetrieveJobOptions");

    CYqError result = m_Probe->Initialize(0, nullptr);

    EXPECT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ(5u, m_Probe->calls.size());
    EXPECT_EQ(0u, Polls());
}

// ---------------------------------------------------------------------------------------------
// Run

const Strings kRunSteps = {
    "DownloadMetadata",
    "InitializeSnap(0x7)",
    "SelectSnapContent(0x7f,3)",
    "ExecuteEnginePrePostSnapTask(1)",
    "SnapResources",
    "ExecuteEnginePrePostSnapTask(2)",
    "UploadMetadata",
    "IndexContent",
    "UpdateJobPhaseInfo",
    "UnmountVolumeSnapshots",
};

TEST_F(JobDriverTest, RunTakesEveryStepInOrderWithAQuitPollAfterEach)
{
    // Set in each Run test, so SnapResources shows up as the single entry kRunSteps lists.
    m_Probe->probeSnapResources = true;

    CYqError result = m_Probe->Run();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ(kRunSteps, m_Probe->calls);
    // Thirteen steps: the ten above, the mount and the two plugin events.
    EXPECT_EQ(13u, Polls());
    EXPECT_TRUE(m_Probe->Bag().m_EventMessages.empty());
}

TEST_F(JobDriverTest, RunStopsAtTheFirstFailingStepWithItsPhaseNamed)
{
    struct Case {
        size_t failing;  // index into kRunSteps
        const char* message;
    };
    // Failing index i makes the expected calls the first i + 1 steps; the phase steps report their
    // mask or phase rather than their name, for example "Snap initialization phases [0x7]" for
    // index 1.
    const Case cases[] = {
        {0, "DownloadMetadata failed"},
        {1, "Snap initialization phases [0x7]"},
        {2, "SelectSnapContent(0x7f,3) failed"},
        {3, "PrePost engine snap task phase [1]"},
        {4, "SnapResources failed"},
        {5, "PrePost engine snap task phase [2]"},
        {9, "UnmountVolumeSnapshots failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kRunSteps[c.failing]);
        FreshJob();
        m_Probe->probeSnapResources = true;
        m_Probe->Fail(kRunSteps[c.failing]);

        CYqError result = m_Probe->Run();

        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.message)) << result.AsString();
        // For index 4 this is the first five steps, ending with SnapResources.
        EXPECT_EQ(Strings(kRunSteps.begin(), kRunSteps.begin() + c.failing + 1), m_Probe->calls);
        // Run leaves cleaning up to the host's abort and queues nothing of its own.
        EXPECT_TRUE(m_Probe->Bag().m_EventMessages.empty());
    }
}

TEST_F(JobDriverTest, RunStopsAtTheQuitPollAfterTheStepDuringWhichTheStopCame)
{
    m_Probe->probeSnapResources = true;
    // The stop comes in during the third step, so Run stops at the poll that follows it: three
    // calls and three polls, one after each step, unlike Initialize, where the first step has no
    // poll.
    m_Probe->QuitAfter("SelectSnapContent(0x7f,3)");

    CYqError result = m_Probe->Run();

    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Snap backup interrupted"));
    EXPECT_EQ(Strings(kRunSteps.begin(), kRunSteps.begin() + 3), m_Probe->calls);
    EXPECT_EQ(3u, Polls());
}

TEST_F(JobDriverTest, RunPassesTheSystemStateMaskToInitializeSnap)
{
    m_Probe->probeSnapResources = true;
    // Backing up system state widens the mask from 0x7 to 0xf; the probe records it in lowercase
    // while the error message prints 0xF.
    m_Probe->Bag().SetBackupSystemState(true);
    m_Probe->Fail("InitializeSnap(0xf)");

    CYqError result = m_Probe->Run();

    EXPECT_TRUE(Says(result, "Snap initialization phases [0xF]")) << result.AsString();
    EXPECT_EQ((Strings{"DownloadMetadata", "InitializeSnap(0xf)"}), m_Probe->calls);
}

// ---------------------------------------------------------------------------------------------
// SetComplete

struct CompleteCase {
    const char* name;
    bool success;
    bool failJob;
    // With 2 failed items, one successful snap gives status 3 in the table and none gives status
    // 2.
    long long failedContent;
    long long successfulSnaps;
    bool skipCatalogV2;
    bool followMountPoints;
    std::string collected;  // next-phase parameters earlier steps collected
    int status;
    // 2 only when the fail-job option is set; 1 otherwise.
    int statusFor;
    std::string phaseParams;  // what the job manager holds for the next phase
};

TEST_F(JobDriverTest, SetCompleteReportsTheOutcomeAndTheNextPhaseParameters)
{
    // What SetComplete builds from the start time and app type set below; collected parameters
    // come first, and skipping the catalog with indexing version 2 appends the reference time,
    // plus -mountPath when mount points are followed.
    const std::string base = " -ab 0 -iRef 1700000000 -c 0 -appType 29";
    // A failed job or the fail-job option gives status 2 and hands over no phase parameters, not
    // even ones collected earlier.
    const CompleteCase cases[] = {
        {"success", true, false, 0, 0, false, false, "", 1, 1, base},
        {"collected parameters first", true, false, 0, 0, false, false, " --snapRefTime 5", 1, 1,
         " --snapRefTime 5" + base},
        {"skip catalog, indexing 2", true, false, 0, 0, true, false, "", 1, 1, base + " -r 1700000000"},
        {"follow mount points", true, false, 0, 0, true, true, "", 1, 1, base + " -r 1700000000 -mountPath"},
        {"partial success", true, false, 2, 1, false, false, "", 3, 1, base},
        {"no snapshot succeeded", true, false, 2, 0, false, false, "", 2, 1, base},
        {"failed job", false, false, 0, 0, false, false, " --snapRefTime 5", 2, 1, ""},
        {"fail-job option", true, true, 0, 0, false, false, " --snapRefTime 5", 2, 2, ""},
        {"fail-job option, failed job", false, true, 0, 0, false, false, "", 2, 2, ""},
    };
    for (const CompleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshJob();
        CsJobBag& bag = m_Probe->Bag();
        bag.SetJobStartTime(1700000000);
        bag.CBag::Write("JobInfoAppTypeID", 29LL);
        bag.SetFailJob(c.failJob);
        bag.m_nFailedContent = c.failedContent;
        bag.m_nSuccessfulSnaps = c.successfulSnaps;
        if (c.skipCatalogV2) {
            bag.SetSkipCatalog(true);
            bag.CBag::Write("JobInfoIndexingVersion", 2LL);
        }
        bag.CBag::Write("JobOptionFollowMountPoints", c.followMountPoints);
        std::string collected = c.collected;
        bag.SetNextPhaseParams(collected);

        CYqError result = m_Probe->SetComplete(c.success);

        EXPECT_FALSE(result.IsError()) << result.AsString();
        ZTJMJobState job = ZTJobManagerStore::Instance().Job(kJobId);
        EXPECT_TRUE(job.completed);
        EXPECT_EQ(c.status, job.status);
        EXPECT_EQ(c.statusFor, job.statusFor);
        EXPECT_TRUE(job.workFinished);
        EXPECT_EQ(c.phaseParams, job.phaseParams);
        // A PhaseParams record is written only when there is something to hand over.
        EXPECT_EQ(c.phaseParams.empty() ? 0u : 1u,
                  ZTJobManagerStore::Instance().Records(ZTJMRecord::PhaseParams).size());
        std::vector<ZTJMRecord> finished = ZTJobManagerStore::Instance().Records(ZTJMRecord::FinishedWork);
        ASSERT_EQ(1u, finished.size());
        // Each completion declares the work finished in one record carrying this single number.
        EXPECT_EQ(std::vector<long long>{120000}, finished[0].numbers);
    }
}

TEST_F(JobDriverTest, SetCompleteConvertsTheLevelToFullBeforeAnythingElse)
{
    m_Probe->Bag().SetConvertToFull(true);

    ASSERT_FALSE(m_Probe->SetComplete(true).IsError());

    std::vector<ZTJMRecord> records = ZTJobManagerStore::Instance().Records();
    ASSERT_GE(records.size(), 4u);
    // The two connections come first.
    EXPECT_EQ(ZTJMRecord::LevelToFull, records[2].what);
    EXPECT_EQ(ZTJMRecord::UpdateInfo, records[3].what);
    EXPECT_TRUE(ZTJobManagerStore::Instance().Job(kJobId).levelChangedToFull);
}

TEST_F(JobDriverTest, SetCompleteLogsAFailedLevelConversionAndGoesOn)
{
    m_Probe->Bag().SetConvertToFull(true);
    // The level change fails at its first call; SetComplete only logs it and still completes the
    // job with status 1.
    CallPoints::Instance().FailNth("ZTBkpJobClient::changeBkpLevelToFull", 1);

    ASSERT_FALSE(m_Probe->SetComplete(true).IsError());

    EXPECT_TRUE(m_Log->Contains("Error updating job manager for backup level conversion to FULL.", LOG_ERROR));
    EXPECT_EQ(1, ZTJobManagerStore::Instance().Job(kJobId).status);
}

TEST_F(JobDriverTest, SetCompleteSendsEachQueuedEventOnceWithItsOwnArguments)
{
    CsJobBag& bag = m_Probe->Bag();
    // Two plain events and one pending entry: the events go out as Event records with their kind,
    // arguments and two zero numbers, the pending entry as a PendingCause of kind 0, and all three
    // stay queued.
    bag.AddEventMessage(FSS_EVENT_MAJOR, 0x39000001, "first", "second");
    bag.AddEventMessage(FSS_EVENT_INFO, 0x39000002);
    bag.AddPendingEventMessage(0x3900011d);

    ASSERT_FALSE(m_Probe->SetComplete(false).IsError());

    std::vector<ZTJMRecord> events = ZTJobManagerStore::Instance().Records(ZTJMRecord::Event);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(ZTJM_EVENT_MAJOR, events[0].kind);
    EXPECT_EQ(0x39000001, events[0].code);
    EXPECT_EQ((Strings{"first", "second"}), events[0].args);
    EXPECT_EQ((std::vector<long long>{0, 0}), events[0].numbers);
    EXPECT_EQ(ZTJM_EVENT_INFO, events[1].kind);
    EXPECT_TRUE(events[1].args.empty());

    std::vector<ZTJMRecord> causes = ZTJobManagerStore::Instance().Records(ZTJMRecord::PendingCause);
    ASSERT_EQ(1u, causes.size());
    EXPECT_EQ(0, causes[0].kind);
    EXPECT_EQ(0x3900011d, causes[0].code);
    // The queue is kept whole.
    EXPECT_EQ(3u, bag.m_EventMessages.size());
}

// The outcome is reported once: a second completion, whatever it is asked and whatever was
// queued since, leaves the job manager's records as they were and answers as the first did.
TEST_F(JobDriverTest, ASecondSetCompleteChangesNothingAndAnswersAsTheFirst)
{
    struct Case {
        const char* name;
        const char* failingPoint;  // fails on the first completion, or null
        bool first;
        bool second;
        const char* error;  // of the first completion, or null
    };
    // The first completion's result decides the second's: same error state and same text, even
    // when the second asks for the opposite outcome.
    const Case cases[] = {
        {"success, then asked to fail", nullptr, true, false, nullptr},
        {"failure, then asked to succeed", nullptr, false, true, nullptr},
        {"success refused", "ZTBkpJobClient::complete", true, true, "Error reporting the job's completion status [1]."},
        {"next phase not handed over", "ZTBkpJobClient::concatPhaseParams", true, true,
         "Error setting the reference time phase parameter."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshJob();
        if (c.failingPoint != nullptr) {
            CallPoints::Instance().FailNth(c.failingPoint, 1);
        }
        CsJobBag& bag = m_Probe->Bag();
        bag.AddEventMessage(FSS_EVENT_MAJOR, 0x39000001);

        CYqError first = m_Probe->SetComplete(c.first);
        // The job manager's state after the first completion, compared below with its state after
        // the second.
        const std::vector<ZTJMRecord> afterFirst = ZTJobManagerStore::Instance().Records();
        const ZTJMJobState jobAfterFirst = ZTJobManagerStore::Instance().Job(kJobId);
        // An event and phase parameters queued between the two calls must not reach the job
        // manager; only the first call's one event record may exist.
        bag.AddEventMessage(FSS_EVENT_MINOR, 0x39000003, "later");
        std::string later = " --later";
        bag.AddNextPhaseParams(later);
        CYqError second = m_Probe->SetComplete(c.second);

        EXPECT_EQ(c.error != nullptr, first.IsError()) << first.AsString();
        if (c.error != nullptr) {
            EXPECT_TRUE(Says(first, c.error)) << first.AsString();
        }
        EXPECT_EQ(first.IsError(), second.IsError());
        EXPECT_EQ(first.AsString(), second.AsString());
        EXPECT_EQ(afterFirst.size(), ZTJobManagerStore::Instance().Records().size());
        const ZTJMJobState job = ZTJobManagerStore::Instance().Job(kJobId);
        EXPECT_EQ(jobAfterFirst.completed, job.completed);
        EXPECT_EQ(jobAfterFirst.status, job.status);
        EXPECT_EQ(jobAfterFirst.statusFor, job.statusFor);
        EXPECT_EQ(jobAfterFirst.phaseParams, job.phaseParams);
        EXPECT_EQ(1u, ZTJobManagerStore::Instance().Records(ZTJMRecord::Event).size());
    }
}

TEST_F(JobDriverTest, SetCompleteNeverSendsTheArgumentsOfAnEventItCannotSend)
{
    CsJobBag& bag = m_Probe->Bag();
    // An entry whose type is the cast value 9 cannot be sent: SetComplete sends only the info
    // event, and "stray" must not end up as that event's argument.
    bag.m_EventMessages.push_back(EventMessageItem_t(static_cast<EventMessageType>(9), 0x39000009, {"stray"}));
    bag.AddEventMessage(FSS_EVENT_INFO, 0x39000002);

    ASSERT_FALSE(m_Probe->SetComplete(true).IsError());

    std::vector<ZTJMRecord> events = ZTJobManagerStore::Instance().Records(ZTJMRecord::Event);
    ASSERT_EQ(1u, events.size());
    EXPECT_TRUE(events[0].args.empty());
}

TEST_F(JobDriverTest, SetCompleteStillCompletesTheJobWhenTheNextPhaseCannotBeHandedOver)
{
    struct Case {
        const char* point;
        const char* message;
    };
    const Case cases[] = {
        {"ZTBkpJobClient::concatPhaseParams", "Error setting the reference time phase parameter."},
        {"ZTBkpJobClient::updateInfo", "Error updating job reference time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        FreshJob();
        // Either handover step fails at its first call: SetComplete returns code 1 naming it, yet
        // the job is completed with status 2, statusFor 1 and its work finished.
        CallPoints::Instance().FailNth(c.point, 1);

        CYqError result = m_Probe->SetComplete(true);

        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
        EXPECT_TRUE(Says(result, c.message)) << result.AsString();
        ZTJMJobState job = ZTJobManagerStore::Instance().Job(kJobId);
        EXPECT_TRUE(job.completed);
        EXPECT_EQ(2, job.status);
        EXPECT_EQ(1, job.statusFor);
        EXPECT_TRUE(job.workFinished);
    }
}

TEST_F(JobDriverTest, SetCompleteFailsWhenTheJobManagerRefusedTheCompletion)
{
    CallPoints::Instance().FailNth("ZTBkpJobClient::complete", 1);

    CYqError result = m_Probe->SetComplete(true);

    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Error reporting the job's completion status [1].")) << result.AsString();
    // The job's work is still declared finished, so the job manager does not wait on the process.
    EXPECT_TRUE(ZTJobManagerStore::Instance().Job(kJobId).workFinished);
}

TEST_F(JobDriverTest, SetCompleteOfflineOnlyPrintsTheStatistics)
{
    GoOffline();
    m_Probe->Bag().AddEventMessage(FSS_EVENT_MAJOR, 0x39000001);
    // A counter is added so the offline path has statistics to print.
    boost::shared_ptr<CAverageCounter> counter(new CAverageCounter(nullptr));
    counter->SetName("Quiesce counter", kJobId);
    m_Probe->Bag().m_PerfCounters.push_back(counter);

    CYqError result = m_Probe->SetComplete(true);

    EXPECT_FALSE(result.IsError()) << result.AsString();
    EXPECT_TRUE(m_Log->Contains("Counter [Quiesce counter]"));
    // Only the two connections of the set-up reached the job manager.
    EXPECT_EQ(2u, ZTJobManagerStore::Instance().Records().size());
}

TEST_F(JobDriverTest, SetCompleteWithoutAJobManagerClientFailsInsteadOfReportingNothing)
{
    // Only the backup-job client is removed; SetComplete must fail and leave the job uncompleted.
    m_Probe->Bag().m_ptrBkpJobClient.reset();

    CYqError result = m_Probe->SetComplete(true);

    ASSERT_TRUE(result.IsError());
    EXPECT_FALSE(ZTJobManagerStore::Instance().Job(kJobId).completed);
}

// ---------------------------------------------------------------------------------------------
// Abort

TEST_F(JobDriverTest, AbortRunsTheAskedStepsInItsOwnOrderAndReturnsTheFirstFailure)
{
    // UpdateSnapshotInfo runs first in every case, and 0x8 | 0x1 adds the unquiesce and the
    // unmount, in that order; a failing step never stops the ones after it, and the first failure
    // is what Abort returns.
    struct Case {
        const char* name;
        unsigned int phases;
        const char* failing;
        Strings calls;
        const char* error;
    };
    const Case cases[] = {
        {"nothing asked", 0, "", {"UpdateSnapshotInfo"}, ""},
        {"refresh fails", 0, "UpdateSnapshotInfo", {"UpdateSnapshotInfo"}, "UpdateSnapshotInfo failed"},
        {"unquiesce and unmount", 0x8 | 0x1, "", {"UpdateSnapshotInfo", "UnquiesceResources(1)", "UnmountVolumeSnapshots"}, ""},
        {"unquiesce fails, unmount still runs", 0x9, "UnquiesceResources(1)",
         {"UpdateSnapshotInfo", "UnquiesceResources(1)", "UnmountVolumeSnapshots"}, "UnquiesceResources(1) failed"},
        {"after a failed refresh the rest still runs", 0x9, "UpdateSnapshotInfo",
         {"UpdateSnapshotInfo", "UnquiesceResources(1)", "UnmountVolumeSnapshots"}, "UpdateSnapshotInfo failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshJob(c.failing);

        CYqError result = m_Probe->Abort(c.phases);

        EXPECT_EQ(c.calls, m_Probe->calls);
        // Every abort marks the job as aborting, whether or not a step failed.
        EXPECT_TRUE(m_Probe->Bag().IsJobStatusAborting());
        if (*c.error) {
            ASSERT_TRUE(result.IsError());
            EXPECT_TRUE(Says(result, c.error)) << result.AsString();
        } else {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        }
    }
}

TEST_F(JobDriverTest, AbortFailsWhenTheReleaseFailedEvenIfTheDeletionSucceeds)
{
    m_Probe->Fail("UnquiesceResources(1)");

    // No deletion failure is logged; only the failed unquiesce decides the result.
    CYqError result = m_Probe->Abort(CFSS_ABORT_UNQUIESCE | CFSS_ABORT_DELETE_SNAPSHOTS);

    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "UnquiesceResources(1) failed")) << result.AsString();
    EXPECT_TRUE(m_Log->Contains("Failure encountered while unquiescing resources [", LOG_ERROR));
    EXPECT_FALSE(m_Log->Contains("Failure encountered while deleting snapshots"));
}

TEST_F(JobDriverTest, AbortWithTwoFailingStepsReturnsTheFirstAndLogsBoth)
{
    // The unmount fails after the unquiesce did: its failure must neither replace the first one
    // nor go unreported.
    m_Probe->Fail("UnquiesceResources(1)");
    // Both steps fail: the result keeps the unquiesce error with code 1, and each failure gets its
    // own error log line carrying its own message.
    m_Probe->Fail("UnmountVolumeSnapshots");

    CYqError result = m_Probe->Abort(CFSS_ABORT_UNQUIESCE | CFSS_ABORT_UNMOUNT);

    EXPECT_EQ(Strings({"UpdateSnapshotInfo", "UnquiesceResources(1)", "UnmountVolumeSnapshots"}), m_Probe->calls);
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_TRUE(Says(result, "UnquiesceResources(1) failed")) << result.AsString();
    EXPECT_FALSE(Says(result, "UnmountVolumeSnapshots failed")) << result.AsString();
    const Strings unquiesce = Lines("Failure encountered while unquiescing resources [", LOG_ERROR);
    const Strings unmount = Lines("Failure encountered while unmounting snapshots [", LOG_ERROR);
    ASSERT_EQ(1u, unquiesce.size());
    ASSERT_EQ(1u, unmount.size());
    EXPECT_NE(std::string::npos, unquiesce[0].find("UnquiesceResources(1) failed")) << unquiesce[0];
    EXPECT_NE(std::string::npos, unmount[0].find("UnmountVolumeSnapshots failed")) << unmount[0];
}

TEST_F(JobDriverTest, AbortRunsThePostSnapshotTaskOnlyWhenThePreTaskRan)
{
    // When no pre-snap task has run, asking for the post task runs nothing.
    ASSERT_FALSE(m_Probe->Abort(CFSS_ABORT_POST_SNAP_TASK).IsError());
    EXPECT_TRUE(ZTSnapClientAPI::PrePostSnapTasks().empty());

    m_Probe->Bag().SetPreSnapScriptExecuted(true);
    CYqError result = m_Probe->Abort(CFSS_ABORT_POST_SNAP_TASK);

    EXPECT_FALSE(result.IsError()) << result.AsString();
    std::vector<ZTPrePostSnapTaskRecord> tasks = ZTSnapClientAPI::PrePostSnapTasks();
    ASSERT_EQ(1u, tasks.size());
    EXPECT_EQ(PREPOST_SNAP_CMD_PHASE_POST, tasks[0].phase);
}

TEST_F(JobDriverTest, AFailedPostSnapshotTaskIsLoggedAndLeavesTheAbortsResultAlone)
{
    m_Probe->Bag().SetPreSnapScriptExecuted(true);
    // FailFrom fails the post task from its first call on, so both aborts' post tasks fail and log
    // a line each, while the first abort still succeeds and the second reports only the unmount
    // failure.
    CallPoints::Instance().FailFrom("ZTSnapClientAPI::runPrePostSnapTask", 1);

    CYqError alone = m_Probe->Abort(CFSS_ABORT_POST_SNAP_TASK);
    m_Probe->Fail("UnmountVolumeSnapshots");
    CYqError afterUnmount = m_Probe->Abort(CFSS_ABORT_UNMOUNT | CFSS_ABORT_POST_SNAP_TASK);

    EXPECT_FALSE(alone.IsError()) << alone.AsString();
    EXPECT_TRUE(Says(afterUnmount, "UnmountVolumeSnapshots failed")) << afterUnmount.AsString();
    EXPECT_EQ(2u, m_Log->Count("Failure encountered during post snap task operation ["));
}

}  // namespace
