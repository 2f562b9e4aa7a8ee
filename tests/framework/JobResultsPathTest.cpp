/*
 * Checks how the backup object answers GetFileSystemJobResultsPath. The path is built below
 * m_ResultsBase from the tarnhold, application and job ids parsed from the command line. It is
 * written into the job bag item idJobInfoJobResultsDir and then reused by every later call,
 * whatever kind is asked. Only the application kind creates its folders, each with mode 0700.
 * Every failure leaves the out string and the bag item empty, so a retry asks the platform again.
 */
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/management/ZTPI_Focus.h"
#include "tests/framework/FrameworkTest.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

class JobResultsPathTest : public FrameworkTest {
protected:
    // Uses stat, which follows links, and reports false when nothing exists at the path.
    bool IsDirectory(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    mode_t Mode(const std::string& path)
    {
        struct stat st;
        // Keeps the permission, setuid, setgid and sticky bits; a missing path gives 0, which
        // never equals the 0700 the tests expect.
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // Works on a copy of the stored record for host1 and puts it back, so the store must already
    // hold that client; boost::none leaves the client with no folder at all, unlike an empty
    // string.
    void SetBase(const boost::optional<std::string>& base)
    {
        ZTClientRecord client = *ZTManagementStore::Instance().GetClient("host1");
        client.jobResultsDirectory = base;
        ZTManagementStore::Instance().PutClient(client);
    }
};

TEST_F(JobResultsPathTest, BothKindsBuildTheirPathAndOnlyTheApplicationFolderIsCreated)
{
    struct Case {
        JobResultsPathType kind;
        bool analytics;
        std::string below;
        bool created;
    };
    // With -a 2:35 and -j 1234, the application kind gives /2/35, plus /Analytics when -fla 1 is
    // passed, while the job kind gives the same ZT_JobResults path with or without the flag.
    const std::vector<Case> cases = {
        {ZTFSS_JOB_RESULTS_PATH_APPLICATION, false, "/2/35", true},
        {ZTFSS_JOB_RESULTS_PATH_APPLICATION, true, "/2/35/Analytics", true},
        {ZTFSS_JOB_RESULTS_PATH_JOB, false, "/ZT_JobResults/2/0/1234", false},
        {ZTFSS_JOB_RESULTS_PATH_JOB, true, "/ZT_JobResults/2/0/1234", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        // A new backup object per case, since one case's answer would otherwise be cached into the
        // next.
        m_Backup.reset(new TestBackup);
        std::vector<std::string> args = {"-a", "2:35", "-j", "1234"};
        if (c.analytics) {
            args.insert(args.end(), {"-fla", "1"});
        }
        ASSERT_FALSE(Parse(args).IsError());
        // Seeded with text so the check below proves the call overwrites the out string.
        std::string path = "stale";
        CYqError result = m_Backup->GetFileSystemJobResultsPath(path, c.kind);
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(m_ResultsBase + c.below, path);
        EXPECT_EQ(path, Item(key::idJobInfoJobResultsDir));
        EXPECT_EQ(c.created, IsDirectory(path));
        if (c.created) {
            // Other local users can neither list nor write the job's files.
            EXPECT_EQ(0700u, Mode(path));
            // The tarnhold folder above the leaf gets the same mode.
            EXPECT_EQ(0700u, Mode(m_ResultsBase + "/2"));
        }
    }
}

TEST_F(JobResultsPathTest, TheFirstAnswerIsCachedWhateverKindIsAskedLater)
{
    ASSERT_FALSE(Parse(JobArgs()).IsError());
    std::string first;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(first, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    std::string second;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(second, ZTFSS_JOB_RESULTS_PATH_JOB).IsError());
    EXPECT_EQ(m_ResultsBase + "/2/35", second);
    // The first call's application answer is returned for the job kind too, with a single platform
    // query behind both.
    EXPECT_EQ(1u, Calls().Count("ZTPI_Frellick::getJobResultsDirectory"));
}

TEST_F(JobResultsPathTest, ADirectoryAlreadyInTheJobBagNeedsNoPlatform)
{
    std::string cached = m_Results.Path() + "/elsewhere";
    // A directory set straight into the bag, with no Parse, is returned as it stands.
    m_Backup->Bag().SetJobResultsDir(cached);
    std::string path;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    EXPECT_EQ(cached, path);
    EXPECT_TRUE(Calls().Points("ZTPI_").empty());
}

TEST_F(JobResultsPathTest, AnUnresolvedBaseFailsCachesNothingAndIsAskedAgainNextTime)
{
    ASSERT_FALSE(Parse(JobArgs()).IsError());
    // Only the first platform query fails; its code appears in hex in the message.
    Calls().FailNth("ZTPI_Frellick::getJobResultsDirectory", 1, CallFailure{0x57, "bad parameter"});
    std::string path = "stale";
    CYqError result = m_Backup->GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
    ASSERT_TRUE(result.IsError());
    EXPECT_EQ("Error [0x57] obtaining location of staging directory.", result.Details()->m_Frames.front().message);
    EXPECT_EQ("", path);
    EXPECT_EQ("", Item(key::idJobInfoJobResultsDir));

    // The failed call cached nothing, so this call queries the platform again and succeeds, two
    // queries in all.
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    EXPECT_EQ(m_ResultsBase + "/2/35", path);
    EXPECT_EQ(2u, Calls().Count("ZTPI_Frellick::getJobResultsDirectory"));
}

TEST_F(JobResultsPathTest, AJobWithoutAUsableBaseFailsAndWritesNothingIntoTheWorkingDirectory)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no folder for the client", [this] { SetBase(boost::none); },
         "Error [0x80001] obtaining location of staging directory."},
        {"empty folder", [this] { SetBase(std::string()); }, "Job results base directory [] is not an absolute path."},
        {"relative folder", [this] { SetBase(std::string("results")); },
         "Job results base directory [results] is not an absolute path."},
        {"unknown instance", [] { ZTPI_Focus::setFocus("Instance009"); },
         "Error [0x80002] obtaining location of staging directory."},
        {"unusable platform object", [this] { Calls().FailNth("ZTPI_PlatformBase::invalidZTPlatform", 1, CallFailure{5, "x"}); },
         "Error [0x5] obtaining location of staging directory."},
    };
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof(saved)));
    TempDir working;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshCase();
        ASSERT_FALSE(Parse(JobArgs()).IsError());
        c.arrange();
        // Working inside an empty folder during the call makes any folder created from an empty or
        // relative base show up there.
        ASSERT_EQ(0, chdir(working.Path().c_str()));
        std::string path;
        CYqError result = m_Backup->GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
        // Restored before the result is checked, so a failing assertion cannot leave the process
        // inside the temporary folder.
        ASSERT_EQ(0, chdir(saved));
        ASSERT_TRUE(result.IsError());
        EXPECT_EQ(c.message, result.Details()->m_Frames.front().message);
        EXPECT_EQ("", path);
        EXPECT_EQ("", Item(key::idJobInfoJobResultsDir));
    }
    DIR* dir = opendir(working.Path().c_str());
    ASSERT_NE(nullptr, dir);
    int entries = 0;
    while (struct dirent* entry = readdir(dir)) {
        // Adds one for each entry other than . and ..; the temporary folder must end with none.
        entries += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
    }
    closedir(dir);
    EXPECT_EQ(0, entries);
}

TEST_F(JobResultsPathTest, AFolderThatCannotBeCreatedIsReportedByItsFirstWriterNotHere)
{
    ASSERT_FALSE(Parse(JobArgs()).IsError());
    // A file where the base's first folder should go.
    ASSERT_TRUE(std::ofstream(m_ResultsBase).good());
    std::string path;
    // Creating the folders fails, yet the call succeeds and returns the path; the failure shows
    // only as one logged error.
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    EXPECT_EQ(m_ResultsBase + "/2/35", path);
    EXPECT_FALSE(IsDirectory(path));
    EXPECT_EQ(1u, Lines("Failed to create job results directory", LOG_ERROR).size());
}

}  // namespace

namespace {

// A failed read of an id the path needs fails the call: the tarnhold and application ids for the
// application kind, or the job id for the job kind.
TEST_F(JobResultsPathTest, AFailedReadOfAnIdFailsAndCachesNothing)
{
    struct Case {
        JobResultsPathType kind;
        const char* item;
    };
    const Case cases[] = {
        {ZTFSS_JOB_RESULTS_PATH_APPLICATION, key::idJobInfoTarnholdID},
        {ZTFSS_JOB_RESULTS_PATH_APPLICATION, key::idJobInfoAppID},
        {ZTFSS_JOB_RESULTS_PATH_JOB, key::idJobInfoJobID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        FreshCase();
        ASSERT_FALSE(Parse(JobArgs()).IsError());
        // Makes CBag::Read fail only when it reads that item.
        Calls().FailWhere("CBag::Read", c.item);
        std::string path = "stale";
        CYqError result = m_Backup->GetFileSystemJobResultsPath(path, c.kind);
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, std::string("Failed to read [") + c.item + "]")) << result.AsString();
        EXPECT_EQ("", path);
        EXPECT_EQ("", Item(key::idJobInfoJobResultsDir));
        // Not even the base exists, so the failure comes before any folder is made.
        EXPECT_FALSE(IsDirectory(m_ResultsBase));
    }
}

}  // namespace
