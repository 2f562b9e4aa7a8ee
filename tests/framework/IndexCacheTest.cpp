/*
 * Checks GetFilesFromIndexCache, which copies named metadata files into a target folder from one
 * of two sources chosen by the job's indexing version. SetUp records jobs and archive files in the
 * archive manager store and places files in an index store rooted at m_Index. PrepareIndexedJob
 * sets the subclient's indexing flag, makes a fresh backup object, prepares the job, and sets its
 * last full and incremental ids; Fetch then runs the step. Under version 2 the shown cases copy
 * from the last incremental job, or from the last full job when the incremental id is 0. Other
 * versions copy from the spoolward's index cache, where job 80's file sits.
 */
#include <gmock/gmock.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/archive/ZTArchiveManagerStore.h"
#include "platform/index/ZTIndexStore.h"
#include "tests/framework/ContentFixture.h"

namespace {

using ::testing::ElementsAre;

// The metadata of jobs 70 and 95 is placed under this kind; the cache file of job 80 is placed
// with an empty kind.
const char* const kKind = "Windows File System";

// Job 1234 of application 2:35 on Spoolward "sw1", with an index and a target folder of the
// test's own. Earlier jobs: full 70 and incremental 95, each with data archive files, and their
// change-journal metadata in the index; incremental 96 without archive files, incremental 97
// with index archive files only; the index cache holds "cjInfoTot.ztf" of job 80.
class IndexCacheTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        ZTArchiveManagerStore& archive = ZTArchiveManagerStore::Instance();
        for (unsigned long long job : {70ULL, 80ULL, 95ULL, 96ULL, 97ULL}) {
            ZTArchiveManagerStore::Job record;
            record.jobId = job;
            record.appId = 35;
            record.tarnholdId = 2;
            record.clientId = 7;
            record.backupLevel = job == 70 ? 1 : 2;
            ASSERT_FALSE(archive.AddJob(record).IsError());
        }
        // The earliest data file of job 95 is 950: a file without a time does not count, nor
        // does a file of another type.
        AddFile(70, 1, 700);
        AddFile(95, 1, 950);
        AddFile(95, 1, 0);
        AddFile(95, 2, 500);
        AddFile(95, 1, 1000);
        // Job 97 has only a file of type 2, which the failure table expects to end with "Failed to
        // find archive file create times".
        AddFile(97, 2, 970);
        Place(70, kKind, "cjInfoInc.ztf", "full 70");
        Place(95, kKind, "cjInfoInc.ztf", "inc 95");
        Place(95, kKind, "other.ztf", "other");
        // No test names 80 as a previous job, so this file is reached only through the index cache
        // path.
        Place(80, "", "cjInfoTot.ztf", "cache 80");
    }

    void AddFile(unsigned long long job, unsigned long type, unsigned long long created)
    {
        ZTArchiveManagerStore::ArchiveFile file;
        file.jobId = job;
        file.fileType = type;
        file.creationTime = created;
        ASSERT_FALSE(ZTArchiveManagerStore::Instance().AddArchiveFile(file).IsError());
    }
    void Place(unsigned long long job, const std::string& kind, const std::string& name, const std::string& content)
    {
        ASSERT_FALSE(ZTIndexStore::Instance().PlaceFile("sw1", 2, 35, job, kind, name, content).IsError());
    }

    // The job with its options under the indexing version, and its previous jobs.
    void PrepareIndexedJob(bool v2, long long lastFull, long long lastInc)
    {
        // The flag is changed before a new backup object is made and prepared, so each case starts
        // without state left by the one before.
        ZTManagementStore::Instance().UpdateSubclient(35, [v2](ZTSubclientRecord& r) { r.indexingV2 = v2; });
        m_Backup.reset(new TestBackup);
        PrepareJob({"-d", "sw1"});
        // A last incremental id of 0 makes the version-2 step use the last full job instead, as
        // the second case of the first test shows.
        m_Backup->Bag().SetLastFullJobId(lastFull);
        m_Backup->Bag().SetLastIncJobId(lastInc);
    }

    CYqError Fetch(std::list<std::string> wanted, const std::string& folder)
    {
        return m_Backup->GetFilesFromIndexCache(wanted, "", folder);
    }

    std::string Target(const std::string& name) const { return m_Target.Path() + "/" + name; }

    // m_Index is the root handed to the index store in SetUp; m_Target receives the copies.
    TempDir m_Index;
    TempDir m_Target;
};

TEST_F(IndexCacheTest, UnderIndexingVersion2TheReferenceJobsMetadataIsCopiedUnderTheOfferedName)
{
    struct Case {
        long long lastFull;
        long long lastInc;
        const char* content;
        const char* timeFrame;
    };
    const Case cases[] = {
        {70, 95, "inc 95", "Job start time [950]"},
        {70, 0, "full 70", "Job start time [700]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        PrepareIndexedJob(true, c.lastFull, c.lastInc);
        // The previous case's copy is removed so the content check reads this case's file.
        unlink(Target("cjInfoInc.ztf").c_str());
        m_Log->Clear();
        // Matching ignores case, but the copy takes the name stored in the index, not the one
        // requested; an unmatched name is logged and skipped without failing the call.
        CYqError result = Fetch({"CJINFOINC.ZTF", "missing.ztf"}, m_Target.Path());
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(c.content, ReadFile(Target("cjInfoInc.ztf")));
        EXPECT_FALSE(IsRegularFile(Target("CJINFOINC.ZTF")));
        // Only requested names are copied, so "other.ztf" from the same job stays behind.
        EXPECT_FALSE(IsRegularFile(Target("other.ztf")));
        EXPECT_THAT(Lines("Failed to find metadata file match in index", LOG_ERROR),
                    ElementsAre("Failed to find metadata file match in index, SearchFileName=[missing.ztf]"));
        // The logged start time is the reference job's earliest data-file time: 950 for job 95 and
        // 700 for job 70.
        EXPECT_EQ(1u, Lines(c.timeFrame, LOG_INFO).size());
    }
}

TEST_F(IndexCacheTest, EachFailureUnderIndexingVersion2NamesItsCause)
{
    struct Case {
        const char* name;
        long long lastInc;
        const char* failPoint;
        std::list<std::string> wanted;
        const char* message;
        unsigned int win32;  // 0: not a Win32 error
    };
    const std::vector<Case> cases = {
        {"archive manager", 95, "ArMgrClientAPI::getArchFileListForSnapshotJob", {"cjInfoInc.ztf"},
         "Failed to get afile list for Job, JobId=[95]", 0},
        {"no archive files", 96, nullptr, {"cjInfoInc.ztf"}, "No afile results returned for Job, JobId=[96]", 0x306},
        {"no data archive file", 97, nullptr, {"cjInfoInc.ztf"},
         "Failed to find archive file create times for Job, JobId=[97]", 0x306},
        {"reader manager allocation", 95, "CJobInfoMetadataReaderManager::new", {"cjInfoInc.ztf"}, "", 14},
        {"download", 95, "CJobInfoMetadataReaderManager::DownloadFiles", {"cjInfoInc.ztf"}, "injected failure", 0},
        {"no reader", 95, "CJobInfoMetadataReaderManager::GetActiveMetadataReader", {"cjInfoInc.ztf"},
         "Metadata reader object is invalid.", 0x306},
        {"nothing matches", 95, nullptr, {"a.ztf", "b.ztf"}, "Failed to find any matching metadata files in index",
         0x306},
        {"copy", 95, "CJobInfoMetadataReader::CopyMetadataFile", {"cjInfoInc.ztf", "other.ztf"}, "MetadataFile=[", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareIndexedJob(true, 70, c.lastInc);
        if (c.failPoint != nullptr) {
            // The index given is one past the calls already made, so the failure lands on this
            // case's next call whatever earlier cases did.
            Calls().FailNth(c.failPoint, Calls().Count(c.failPoint) + 1);
        }
        CYqError result = Fetch(c.wanted, m_Target.Path());
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.message)) << result.AsString();
        // Rows holding 0 check only the message.
        if (c.win32 != 0) {
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, c.win32)) << result.AsString();
        }
        // A failed copy ends the step: the later name is not tried.
        EXPECT_FALSE(IsRegularFile(Target("other.ztf")));
    }
}

TEST_F(IndexCacheTest, OtherIndexingVersionsUseTheIndexCacheOfTheSpoolward)
{
    for (long long version : {1LL, 0LL}) {
        SCOPED_TRACE(version);
        PrepareIndexedJob(false, 70, 95);
        // Qualifying the call runs CBag::Write itself, not any override in the bag's own class, to
        // force the version after preparation.
        m_Backup->Bag().CBag::Write(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, version);
        unlink(Target("cjInfoTot.ztf").c_str());
        CYqError result = Fetch({"cjInfoTot.ztf"}, m_Target.Path());
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ("cache 80", ReadFile(Target("cjInfoTot.ztf")));
    }
    // Unlike version 2, a missing name fails the whole call, and the message counts both requested
    // names.
    CYqError missing = Fetch({"cjInfoTot.ztf", "missing.ztf"}, m_Target.Path());
    ASSERT_TRUE(missing.IsError());
    EXPECT_TRUE(Says(missing, "Failed to get file(s) from the index cache, Count=[2], SpoolwardClientName=[sw1], "
                              "TargetFolder=[" + m_Target.Path() + "]"))
        << missing.AsString();
}

TEST_F(IndexCacheTest, WithoutAFolderTheFilesGoToTheJobResultsDirectoryOnceItIsResolved)
{
    PrepareIndexedJob(false, 70, 0);
    // An empty folder means the job results directory; until it is resolved, the fetch fails with
    // Win32 code 87.
    CYqError unresolved = Fetch({"cjInfoTot.ztf"}, "");
    ASSERT_TRUE(unresolved.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(unresolved, 87));
    EXPECT_TRUE(Says(unresolved, "the job results directory is not resolved")) << unresolved.AsString();

    std::string dir;
    // After the path is resolved, the same call with "" succeeds and writes into that directory.
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(dir, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    CYqError result = Fetch({"cjInfoTot.ztf"}, "");
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ("cache 80", ReadFile(dir + "/cjInfoTot.ztf"));
}

}  // namespace

namespace {

TEST_F(IndexCacheTest, AFailedDownloadLeavesNoneOfTheFilesItCopied)
{
    // Indexing version 2: the second metadata copy fails.
    PrepareIndexedJob(true, 70, 95);
    // Adding 2 makes the second copy of this run fail after the first has succeeded, so the checks
    // below show the first copy was removed again.
    Calls().FailNth("CJobInfoMetadataReader::CopyMetadataFile", Calls().Count("CJobInfoMetadataReader::CopyMetadataFile") + 2);
    ASSERT_TRUE(Fetch({"cjInfoInc.ztf", "other.ztf"}, m_Target.Path()).IsError());
    EXPECT_FALSE(IsRegularFile(Target("cjInfoInc.ztf")));
    EXPECT_FALSE(IsRegularFile(Target("other.ztf")));

    // Indexing version 1: a folder where the second file must go makes its copy fail.
    Place(80, "", "second.ztf", "cache 80");
    PrepareIndexedJob(false, 70, 95);
    // A directory at the second target name makes that copy fail after "cjInfoTot.ztf" was already
    // copied.
    ASSERT_EQ(0, mkdir(Target("second.ztf").c_str(), 0700));
    ASSERT_TRUE(Fetch({"cjInfoTot.ztf", "second.ztf"}, m_Target.Path()).IsError());
    EXPECT_FALSE(IsRegularFile(Target("cjInfoTot.ztf")));
}

}  // namespace
