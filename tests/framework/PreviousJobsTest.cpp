/*
 * Tests PopulatePreviousJobIDs, which walks the archive history of application 35 from the newest
 * archive file back. It stores the last full, incremental and synthetic full job ids in the job
 * bag. History writes each job with one archive file into the archive manager store. Populate
 * parses the command line and runs the step, and Found reads the three ids back in that order. The
 * log lines pair backupType 1 with FULL, 2 with INC and 64 with SYNTH FULL.
 */
#include "platform/core/FXErrorUtil.h"
#include "platform/archive/ZTArchiveManagerStore.h"
#include "tests/framework/FrameworkTest.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

class PreviousJobsTest : public FrameworkTest {
protected:
    struct HistoryJob {
        unsigned long long jobId;
        unsigned long level;
        bool snapshot;
        unsigned long long created;  // creation time of its archive file
    };

    // Each job of application 35 with one archive file of type 1.
    void History(const std::vector<HistoryJob>& jobs)
    {
        for (const HistoryJob& job : jobs) {
            ZTArchiveManagerStore::Job record;
            record.jobId = job.jobId;
            record.appId = 35;
            record.tarnholdId = 2;
            record.backupLevel = job.level;
            record.snapshot = job.snapshot;
            ASSERT_FALSE(ZTArchiveManagerStore::Instance().AddJob(record).IsError());
            ZTArchiveManagerStore::ArchiveFile file;
            file.jobId = job.jobId;
            file.creationTime = job.created;
            ASSERT_FALSE(ZTArchiveManagerStore::Instance().AddArchiveFile(file).IsError());
        }
    }
    CYqError Populate(const std::vector<std::string>& args)
    {
        EXPECT_FALSE(Parse(args).IsError());
        return m_Backup->PopulatePreviousJobIDs();
    }
    std::vector<std::string> Found()
    {
        return {Item(key::idJobInfoLastFullJobId), Item(key::idJobInfoLastIncJobId),
                Item(key::idJobInfoLastSynthFullJobId)};
    }
};

TEST_F(PreviousJobsTest, TheNewestSnapshotsBackToTheLastFullAreChosen)
{
    // Creation times run against the job ids on purpose: the walk goes by time.
    History({{60, 2, true, 100}, {70, 1, true, 200}, {80, 2, true, 300}, {90, 0x40, true, 400}, {95, 2, true, 500},
             {100, 2, true, 50}, {105, 1, true, 600}});
    CYqError result = Populate({"-a", "2:35", "-j", "100", "-t", "2"});
    ASSERT_FALSE(result.IsError()) << result.AsString();
    // Trace for job 100: jobs 100 and 105 are not before it, so the walk by time goes 95 (500,
    // INC, kept), 90 (400, SYNTH FULL, kept), 80 (300, INC already found, skipped), 70 (200,
    // FULL), which ends the walk before 60.
    EXPECT_EQ((std::vector<std::string>{"70", "95", "90"}), Found());
    EXPECT_EQ((std::vector<std::string>{
                  "Found prev INC job[95], archive[5] backupType[2] fileType[1] IsSnap[TRUE].",
                  "Found prev SYNTH FULL job[90], archive[4] backupType[64] fileType[1] IsSnap[TRUE].",
                  "Found prev FULL job[70], archive[2] backupType[1] fileType[1] IsSnap[TRUE].",
              }),
              Lines("Found prev", LOG_INFO));
    // Only jobs before this one are asked about.
    std::vector<CallRecord> asked = Calls().Journal("ArMgrClientAPI::getArchFileListForJobList");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("tarnholdId=2 jobs=60,70,80,90,95", asked[0].detail);
}

TEST_F(PreviousJobsTest, AFullJobThatWasNoSnapshotDoesNotEndTheWalk)
{
    History({{70, 1, true, 100}, {75, 0x40, true, 200}, {80, 4, true, 250}, {85, 1, false, 300}, {95, 2, true, 400}});
    ASSERT_FALSE(Populate({"-a", "2:35", "-j", "100", "-t", "2"}).IsError());
    // Newest first: 95 INC, 85 FULL but no snapshot so skipped, 80 taken for none of the three, 75
    // SYNTH FULL, 70 FULL ending the walk.
    EXPECT_EQ((std::vector<std::string>{"70", "95", "75"}), Found());
}

TEST_F(PreviousJobsTest, IdsFromTheCommandLineStayAndTheNewestFullStillEndsTheWalk)
{
    History({{80, 2, true, 100}, {90, 1, true, 200}, {95, 0x40, true, 300}});
    CYqError result = Populate({"-a", "2:35", "-j", "100", "-t", "2", "-lf", "50", "-ls", "60"});
    ASSERT_FALSE(result.IsError()) << result.AsString();
    // -lf 50 and -ls 60 keep their ids; the walk still stops at full job 90 (time 200) and never
    // reaches incremental job 80 (time 100), leaving 0 for the incremental id.
    EXPECT_EQ((std::vector<std::string>{"50", "0", "60"}), Found());
    EXPECT_EQ(1u, Lines("No previous inc backup found for AppId [35].", LOG_INFO).size());
    // A synthetic full id given on the command line is not reported as missing.
    EXPECT_TRUE(Lines("No previous synth full").empty());
}

TEST_F(PreviousJobsTest, WithoutAFullSnapshotTheStepFailsButKeepsWhatItFound)
{
    History({{80, 2, true, 100}, {90, 1, false, 200}});
    CYqError result = Populate({"-a", "2:35", "-j", "100", "-t", "4"});
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(result, 0x65b));
    // Incremental job 80, found before the failure, stays in the bag; job 90 is full but no
    // snapshot, so no full is found.
    EXPECT_EQ((std::vector<std::string>{"0", "80", "0"}), Found());
    EXPECT_EQ((std::vector<std::string>{"Unable to locate last full backup for AppId [35]."}), Lines("", LOG_ERROR));
}

TEST_F(PreviousJobsTest, AnEmptyOrFailedHistoryFailsWithTheSameCodeAndChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* logged;
    };
    // In the only-later-jobs case job 170 comes after job 100, so no job is left to ask about and
    // the archive-file query reports the failure with error [0].
    const std::vector<Case> cases = {
        {"no job", [] {}, "Failed to get job ids or there are no jobs for AppId[35]. getJobListByAppId error [0]"},
        {"job list fails",
         [this] {
             History({{70, 1, true, 100}});
             Calls().FailNth("ArMgrClientAPI::getJobListByAppId", 1, CallFailure{9, "down"});
         },
         "getJobListByAppId error [9]"},
        {"only later jobs", [this] { History({{170, 1, true, 100}}); },
         "Failed to get archive file details or there are no archive files for given jobs. "
         "getArchFileListForJobList error [0]"},
        {"file list fails",
         [this] {
             History({{70, 1, true, 100}});
             Calls().FailNth("ArMgrClientAPI::getArchFileListForJobList", 1, CallFailure{4, "down"});
         },
         "getArchFileListForJobList error [4]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshCase();
        c.arrange();
        // -li 99 gives the incremental id up front, and every case must leave it as it was.
        CYqError result = Populate({"-a", "2:35", "-j", "100", "-t", "2", "-li", "99"});
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(result, 0x65b));
        EXPECT_EQ((std::vector<std::string>{"0", "99", "0"}), Found());
        EXPECT_EQ(1u, Lines(c.logged, LOG_ERROR).size());
    }
}

TEST_F(PreviousJobsTest, AFullBackupAsksTheArchiveManagerNothing)
{
    History({{70, 1, true, 100}});
    ASSERT_FALSE(Populate({"-a", "2:35", "-j", "100", "-t", "1"}).IsError());
    // A full job (-t 1) looks for nothing before it, so no ArMgrClientAPI call is made and all
    // three ids stay 0.
    EXPECT_TRUE(Calls().Points("ArMgrClientAPI::").empty());
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0"}), Found());
    EXPECT_EQ(1u, Lines("Current job is FULL, no prior job id's to populate.", LOG_TRACE).size());
}

TEST_F(PreviousJobsTest, TheOptionsStepFillsThePreviousJobsOfAnIncrementalJob)
{
    History({{1000, 1, true, 100}, {1100, 2, true, 200}});
    ConnectJob();
    // RetrieveJobOptions runs the same step for the job ConnectJob sets up, finding full job 1000
    // and incremental job 1100.
    ASSERT_FALSE(m_Backup->RetrieveJobOptions().IsError());
    EXPECT_EQ((std::vector<std::string>{"1000", "1100", "0"}), Found());
}

}  // namespace
