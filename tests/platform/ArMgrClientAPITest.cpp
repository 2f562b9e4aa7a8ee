/*
 * Tests ArMgrClientAPI's three queries (jobs of an application, archive files of listed jobs,
 * files of a snapshot job's reference job) against records put into ZTArchiveManagerStore, and the
 * store's own checks on those records. MakeJob and MakeFile build records with defaults:
 * application 7, Tarnhold 2, client 11, a snapshot job, file type 1, and times derived from the
 * job id. FillHistory adds the history most tests start from. The tests check which files each
 * query selects and in what order, whether it replaces or appends to the caller's reply, and what
 * codes scripted failures and null arguments return. Calls() journals each query's arguments, and
 * Reset empties the store.
 */
#include <algorithm>

#include "platform/archive/ArMgrClientAPI.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/archive/ZTArchiveManagerStore.h"
#include "tests/StandInTest.h"

namespace {

typedef ZTArchiveManagerStore::Job Job;
typedef ZTArchiveManagerStore::ArchiveFile ArchiveFile;

// Times derive from the id, so job 70 starts at 7000 and ends at 7050, and jobs keep a distinct
// order by time.
Job MakeJob(unsigned long long jobId, unsigned long level, unsigned long long appId = 7, bool snapshot = true,
            unsigned long long tarnholdId = 2)
{
    Job job;
    job.jobId = jobId;
    job.appId = appId;
    job.tarnholdId = tarnholdId;
    job.clientId = 11;
    job.backupLevel = level;
    job.startTime = jobId * 100;
    job.endTime = jobId * 100 + 50;
    job.snapshot = snapshot;
    return job;
}

ArchiveFile MakeFile(unsigned long long jobId, unsigned long long creationTime, unsigned long fileType = 1)
{
    ArchiveFile file;
    file.jobId = jobId;
    file.creationTime = creationTime;
    file.fileType = fileType;
    return file;
}

class ArMgrClientAPITest : public StandInTest {
protected:
    ZTArchiveManagerStore& Store() { return ZTArchiveManagerStore::Instance(); }

    // Returns the id the store reports through the out-parameter; it starts at 0, and a refused
    // file also fails the test.
    unsigned long AddFile(const ArchiveFile& file)
    {
        unsigned long id = 0;
        EXPECT_FALSE(Store().AddArchiveFile(file, &id).IsError());
        return id;
    }

    // The history of one application: full, incremental, synthetic full and a differential,
    // plus a job of another application and one of another Tarnhold.
    void FillHistory()
    {
        // The levels 1, 2, 0x40 and 4 come back unchanged as backupType in the archive file
        // records.
        ASSERT_FALSE(Store().AddJob(MakeJob(70, 1)).IsError());
        ASSERT_FALSE(Store().AddJob(MakeJob(80, 2)).IsError());
        ASSERT_FALSE(Store().AddJob(MakeJob(90, 0x40)).IsError());
        // Job 95 is the only job of application 7 that is not a snapshot.
        ASSERT_FALSE(Store().AddJob(MakeJob(95, 4, 7, false)).IsError());
        ASSERT_FALSE(Store().AddJob(MakeJob(60, 2, 8)).IsError());
        ASSERT_FALSE(Store().AddJob(MakeJob(50, 1, 7, true, 3)).IsError());
        AddFile(MakeFile(70, 7000));
        // Job 70 also gets a type 5 file, for the queries that ask for several file types.
        AddFile(MakeFile(70, 7001, 5));
        AddFile(MakeFile(80, 8000));
        AddFile(MakeFile(90, 9000));
        AddFile(MakeFile(95, 9500));
        AddFile(MakeFile(60, 6000));
        AddFile(MakeFile(50, 5000));
    }
};

TEST_F(ArMgrClientAPITest, JobListHoldsEveryJobOfTheApplicationOnly)
{
    FillHistory();
    ArMgrClientAPI client;
    GetJobListByAppIdArgsCC_t args;
    args.appId = 7;
    GetJobListByAppIdRetCC_t ret;
    // Zero means success. The jobs are sorted before comparing, since this test does not check
    // their order.
    ASSERT_EQ(0, client.getJobListByAppId(&args, &ret));

    std::vector<unsigned long long> ids;
    for (const JobIdListEl_t& job : ret.jobs) {
        ids.push_back(job.jobId);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<unsigned long long>{50, 70, 80, 90, 95}), ids);
    // The first journal entry records the application id asked for.
    EXPECT_EQ("appId=7", Calls().Journal("ArMgrClientAPI::")[0].detail);

    // An application with no jobs gives an empty list and success. The same reply object is
    // reused, so the earlier jobs are replaced rather than added to.
    args.appId = 99;
    ASSERT_EQ(0, client.getJobListByAppId(&args, &ret));
    EXPECT_TRUE(ret.jobs.empty());
}

TEST_F(ArMgrClientAPITest, ArchiveFileRecordsCarryTheJobsLevelAndSnapshotFlag)
{
    FillHistory();
    ArMgrClientAPI client;
    GetArchFileListForJobListArgsCC_t args;
    args.tarnholdId = 2;
    // Job ids are given newest first, and the records come back in that same order, not sorted by
    // id or time.
    args.jobIds = {95, 90, 80, 70};
    args.fileTypes = {1};
    std::vector<GetArchFileListForJobRetCC_t> records;
    ASSERT_EQ(0, client.getArchFileListForJobList(&args, &records));

    ASSERT_EQ(4u, records.size());
    struct Expected {
        unsigned long long jobId;
        unsigned long backupType;
        unsigned long long creationTime;
        bool isSnapshot;
    } expected[] = {{95, 4, 9500, false}, {90, 0x40, 9000, true}, {80, 2, 8000, true}, {70, 1, 7000, true}};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].jobId, records[i].jobId);
        EXPECT_EQ(expected[i].backupType, records[i].backupType);
        EXPECT_EQ(expected[i].creationTime, records[i].creationTime);
        EXPECT_EQ(expected[i].isSnapshot, records[i].isSnapshot);
        EXPECT_EQ(1u, records[i].fileType);
        EXPECT_NE(0u, records[i].archFileId);
        EXPECT_EQ(7u, records[i].appId);
    }
}

TEST_F(ArMgrClientAPITest, ArchiveFileListSelectsByJobFileTypeTarnholdAndValidity)
{
    FillHistory();
    // A second file for job 80 that is then marked invalid, so no query below may list it.
    unsigned long invalidated = AddFile(MakeFile(80, 8100));
    ASSERT_FALSE(Store().SetArchiveFileValid(invalidated, false).IsError());

    // Job 50 is in Tarnhold 3: it is seen when asking as Tarnhold 3 or Tarnhold 0, and missed from
    // Tarnhold 2.
    struct Case {
        const char* name;
        unsigned long long tarnholdId;
        std::vector<unsigned long long> jobIds;
        std::vector<int> fileTypes;
        std::vector<unsigned long long> creationTimes;
    } cases[] = {
        {"only the listed file types", 2, {70}, {1}, {7000}},
        {"several file types", 2, {70}, {1, 5}, {7000, 7001}},
        {"no file type listed gives nothing", 2, {70}, {}, {}},
        {"an invalid archive file is not listed", 2, {80}, {1}, {8000}},
        {"a job listed twice gives its files once", 2, {80, 80}, {1}, {8000}},
        {"job 0 and unknown jobs give nothing", 2, {0, 1234}, {1}, {}},
        {"another Tarnhold's job is not seen", 2, {50}, {1}, {}},
        {"its own Tarnhold sees it", 3, {50}, {1}, {5000}},
        {"Tarnhold 0 sees every Tarnhold", 0, {50, 70}, {1}, {5000, 7000}},
    };
    // A new client and an empty record vector per case, so each case's times stand alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArMgrClientAPI client;
        GetArchFileListForJobListArgsCC_t args;
        args.tarnholdId = c.tarnholdId;
        args.jobIds = c.jobIds;
        args.fileTypes = c.fileTypes;
        std::vector<GetArchFileListForJobRetCC_t> records;
        ASSERT_EQ(0, client.getArchFileListForJobList(&args, &records));
        std::vector<unsigned long long> times;
        for (const GetArchFileListForJobRetCC_t& record : records) {
            times.push_back(record.creationTime);
        }
        EXPECT_EQ(c.creationTimes, times);
    }
}

TEST_F(ArMgrClientAPITest, ArchiveFileListAppendsToWhatTheCallerHolds)
{
    FillHistory();
    // The vector starts with one record of the caller's, and the query adds after it rather than
    // clearing.
    std::vector<GetArchFileListForJobRetCC_t> records(1);
    records[0].jobId = 4242;
    ArMgrClientAPI client;
    GetArchFileListForJobListArgsCC_t args;
    args.jobIds = {70};
    args.fileTypes = {1};
    ASSERT_EQ(0, client.getArchFileListForJobList(&args, &records));
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(4242u, records[0].jobId);
    EXPECT_EQ(70u, records[1].jobId);
}

TEST_F(ArMgrClientAPITest, SnapshotJobQueryListsTheReferenceJobsValidFilesOfEveryType)
{
    FillHistory();
    // An invalid file of job 70 that the snapshot query must skip.
    unsigned long invalidated = AddFile(MakeFile(70, 7200));
    ASSERT_FALSE(Store().SetArchiveFileValid(invalidated, false).IsError());

    ArMgrClientAPI client;
    GetArchFileInfoForSnapJob_ArgsCC_t args;
    args.jobId = 100;
    args.clientId = 11;
    args.tarnholdId = 2;
    args.refJobId = 70;
    GetArchFileInfoForSnapJob_Ret_t ret;
    // jobId and clientId describe the asking job, while refJobId chooses whose files are listed.
    // Both valid files of job 70, types 1 and 5, come back along with the reference job's level.
    ASSERT_EQ(0, client.getArchFileListForSnapshotJob(&args, &ret));
    EXPECT_EQ(70u, ret.refJobId);
    EXPECT_EQ(1u, ret.backupLevel);
    ASSERT_EQ(2u, ret.archFiles.size());
    EXPECT_EQ(7000u, ret.archFiles[0].creationTime);
    EXPECT_EQ(1u, ret.archFiles[0].fileType);
    EXPECT_EQ(7001u, ret.archFiles[1].creationTime);
    EXPECT_EQ(5u, ret.archFiles[1].fileType);
    EXPECT_EQ("jobId=100 refJobId=70 tarnholdId=2 clientId=11", Calls().Journal("ArMgrClientAPI::")[0].detail);

    // An unknown reference job, or one of another Tarnhold, has no files: an empty success.
    for (unsigned long long tarnholdId : {2ull, 9ull}) {
        // Tarnhold 2 with a job the store lacks, then Tarnhold 9 with job 70, which belongs to
        // Tarnhold 2.
        args.refJobId = tarnholdId == 2 ? 12345 : 70;
        args.tarnholdId = tarnholdId;
        GetArchFileInfoForSnapJob_Ret_t empty;
        ASSERT_EQ(0, client.getArchFileListForSnapshotJob(&args, &empty));
        EXPECT_TRUE(empty.archFiles.empty());
        // refJobId is left at 0 when no files are found.
        EXPECT_EQ(0u, empty.refJobId);
    }
}

TEST_F(ArMgrClientAPITest, ScriptedFailureReturnsItsCodeAndLeavesTheReplyAlone)
{
    FillHistory();
    // Each query fails once with its own code. A failure scripted with 0 returns -1, so it is not
    // read as success.
    Calls().FailNth("ArMgrClientAPI::getJobListByAppId", 1, CallFailure{5, "archive manager down"});
    Calls().FailNth("ArMgrClientAPI::getArchFileListForJobList", 1, CallFailure{0, "zero"});
    Calls().FailNth("ArMgrClientAPI::getArchFileListForSnapshotJob", 1, CallFailure{-7, "busy"});
    ArMgrClientAPI client;

    GetJobListByAppIdArgsCC_t jobArgs;
    jobArgs.appId = 7;
    GetJobListByAppIdRetCC_t jobRet;
    jobRet.jobs.resize(1);
    EXPECT_EQ(5, client.getJobListByAppId(&jobArgs, &jobRet));
    // The failed call leaves the reply's single entry from before.
    EXPECT_EQ(1u, jobRet.jobs.size());

    GetArchFileListForJobListArgsCC_t fileArgs;
    fileArgs.jobIds = {70};
    fileArgs.fileTypes = {1};
    std::vector<GetArchFileListForJobRetCC_t> records;
    EXPECT_EQ(-1, client.getArchFileListForJobList(&fileArgs, &records));
    EXPECT_TRUE(records.empty());

    GetArchFileInfoForSnapJob_ArgsCC_t snapArgs;
    snapArgs.refJobId = 70;
    GetArchFileInfoForSnapJob_Ret_t snapRet;
    EXPECT_EQ(-7, client.getArchFileListForSnapshotJob(&snapArgs, &snapRet));
    EXPECT_TRUE(snapRet.archFiles.empty());

    // The next calls answer again.
    EXPECT_EQ(0, client.getJobListByAppId(&jobArgs, &jobRet));
    EXPECT_EQ(5u, jobRet.jobs.size());
}

TEST_F(ArMgrClientAPITest, NullRequestOrReplyIsRefusedWithoutCrash)
{
    ArMgrClientAPI client;
    GetJobListByAppIdArgsCC_t jobArgs;
    GetArchFileListForJobListArgsCC_t fileArgs;
    std::vector<GetArchFileListForJobRetCC_t> records;
    GetArchFileInfoForSnapJob_Ret_t snapRet;
    // A null request or reply returns 87 instead of being dereferenced.
    EXPECT_EQ(87, client.getJobListByAppId(&jobArgs, nullptr));
    EXPECT_EQ(87, client.getJobListByAppId(nullptr, nullptr));
    EXPECT_EQ(87, client.getArchFileListForJobList(&fileArgs, nullptr));
    EXPECT_EQ(87, client.getArchFileListForJobList(nullptr, &records));
    EXPECT_EQ(87, client.getArchFileListForSnapshotJob(nullptr, &snapRet));
}

TEST_F(ArMgrClientAPITest, StoreRefusesContradictionsAndAllocatesArchiveFileIds)
{
    // Job id 0 is refused. A second job with id 70 is refused and leaves the first one, level 1,
    // in place.
    EXPECT_TRUE(FXErrorUtil::IsWin32(Store().AddJob(MakeJob(0, 1)), 87));
    ASSERT_FALSE(Store().AddJob(MakeJob(70, 1)).IsError());
    EXPECT_TRUE(FXErrorUtil::IsInt(Store().AddJob(MakeJob(70, 2)), CSSNAP_ERR_EXISTS));
    EXPECT_EQ(1u, Store().FindJob(70)->backupLevel);

    // A file for a job the store does not hold is refused.
    EXPECT_TRUE(FXErrorUtil::IsInt(Store().AddArchiveFile(MakeFile(71, 1)), CSSNAP_ERR_NOT_FOUND));

    ArchiveFile chosen = MakeFile(70, 1);
    chosen.archFileId = 40;
    // A file may bring its own id; a second file with that id is refused, and allocation continues
    // above the highest id held.
    EXPECT_EQ(40u, AddFile(chosen));
    EXPECT_TRUE(FXErrorUtil::IsInt(Store().AddArchiveFile(chosen), CSSNAP_ERR_EXISTS));
    // Allocated ids never reuse one already held.
    EXPECT_EQ(41u, AddFile(MakeFile(70, 2)));
    EXPECT_EQ(42u, AddFile(MakeFile(70, 3)));
    EXPECT_EQ(3u, Store().ArchiveFiles().size());

    // Invalidating an unknown id fails; a known file stays in the store but is marked invalid.
    EXPECT_TRUE(FXErrorUtil::IsInt(Store().SetArchiveFileValid(999, false), CSSNAP_ERR_NOT_FOUND));
    ASSERT_FALSE(Store().SetArchiveFileValid(41, false).IsError());
    EXPECT_FALSE(Store().FindArchiveFile(41)->valid);
}

TEST_F(ArMgrClientAPITest, ResetEmptiesTheArchiveManager)
{
    FillHistory();
    // Resetting the call journal also clears the archive store, and the store allocates ids from 1
    // again afterwards.
    Calls().Reset();
    EXPECT_TRUE(Store().Jobs().empty());
    EXPECT_TRUE(Store().ArchiveFiles().empty());
    ASSERT_FALSE(Store().AddJob(MakeJob(70, 1)).IsError());
    EXPECT_EQ(1u, AddFile(MakeFile(70, 1)));
}

}  // namespace
