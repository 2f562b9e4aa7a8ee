/*
 * Tests how the filter file is made from the job's lists: its six headed sections and their order,
 * and how its name follows the backup level and indexing version. It also covers replacing or
 * refusing whatever already sits at its path, and failing on bad entries, unreadable name parts
 * and failed writes. Each test starts from a parsed incremental job with empty lists and with
 * /data and /srv mounted as volumes. It reads the file back from the results folder of application
 * 2:35.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "tests/framework/ContentFixture.h"
#include "tests/framework/FileSizeLimit.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

// An entry the filter file must refuse: the list it is in, its text, and how the error names it.
struct RefusedEntry {
    // A member pointer naming which of the job bag's lists takes the entry, so one table can cover
    // several sections.
    CsSnapContentPtr CsJobBag::*list;
    const char* text;
    // The fragment the error must contain: the entry with its line breaks written out as \n or \r,
    // and the section header it was meant for.
    const char* named;
};

// What the file holds when every written list is empty: the six headers alone, in their fixed
// order.
const char kHeadersOnly[] = "SCDIRNAMES\nSCNODIRS\nNOPRUNEDIRS\nPRUNEDIRS\nYESNAMES\nNONAMES\n";

// Job 1234 of application 2:35, an incremental under indexing version 0 unless a test says
// otherwise; its lists exist and are empty, "/data" and "/srv" are volumes.
class FilterFileTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        m_Mounts.Add("/dev/vda", "/data", "ext4");
        m_Mounts.Add("/dev/vdb", "/srv", "ext4");
        ASSERT_NO_FATAL_FAILURE(MakeLists());
    }

    // A new job object with the job's lists, empty.
    void FreshJob()
    {
        // A new backup object drops the previous case's entries and recorded file name, and
        // MakeLists then builds empty lists again.
        m_Backup.reset(new TestBackup);
        ASSERT_NO_FATAL_FAILURE(MakeLists());
    }

    void MakeLists()
    {
        // An ASSERT inside a helper only returns from the helper, so callers wrap MakeLists in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_FALSE(Parse(JobArgs()).IsError());
        ASSERT_FALSE(m_Backup->CreateSnapContentObject().IsError());
        ASSERT_FALSE(m_Backup->CreateSnapContentFilterObject().IsError());
    }

    void Add(const CsSnapContentPtr& list, const std::vector<std::string>& texts)
    {
        for (std::string text : texts) {
            CYqError added = list->AddItem(text);
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
    }

    // The folder of application 2:35 below the client's results base, where the file is expected.
    std::string Dir() const { return m_ResultsBase + "/2/35"; }
    void SetIndexingVersion(long long version)
    {
        m_Backup->Bag().CBag::Write(key::idJobInfoIndexingVersion, version);
    }
};

TEST_F(FilterFileTest, WritesTheSixSectionsInTheirOrderWithOnePathALine)
{
    CsJobBag& bag = m_Backup->Bag();
    // Content entries reach the file only as their volumes: /data/x and /srv/y become /data and
    // /srv in the first section.
    Add(bag.m_ptrBackupContent, {"/data/x", "/srv/y"});
    Add(bag.m_ptrFilterNoDirs, {"/data/tmp"});
    Add(bag.m_ptrFilterYesDirsNoPrune, {"/data/tmp/keep"});
    Add(bag.m_ptrFilterNoDirsPrune, {"/data/cache", "/srv/cache"});
    Add(bag.m_ptrFilterYesFiles, {"*.c"});
    Add(bag.m_ptrFilterNoFiles, {"*.o"});
    // The reserved and extra-exclude lists are filled only to show that neither is written.
    Add(bag.m_ptrFilterReserved, {"/not/written"});
    Add(bag.m_ptrFilterExtraExclude, {"/not/written/either"});

    CYqError result = m_Backup->CreateFilterFile();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    std::string path = Dir() + "/FilterInc.ztf";
    EXPECT_EQ(path, bag.GetFilterFileName());
    EXPECT_EQ("SCDIRNAMES\n/data\n/srv\n"
              "SCNODIRS\n/data/tmp\n"
              "NOPRUNEDIRS\n/data/tmp/keep\n"
              "PRUNEDIRS\n/data/cache\n/srv/cache\n"
              "YESNAMES\n*.c\n"
              "NONAMES\n*.o\n",
              ReadFile(path));
    // The stream is closed once the file has been written.
    EXPECT_EQ(nullptr, m_Backup->m_pFilterFile);

    // The file lives as long as the backup object.
    m_Backup.reset();
    // Destroying the backup object removes the file whose name it recorded.
    EXPECT_FALSE(IsRegularFile(path));
}

TEST_F(FilterFileTest, EmptyListsGiveTheSixHeadersAlone)
{
    ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
    EXPECT_EQ(kHeadersOnly, ReadFile(Dir() + "/FilterInc.ztf"));
}

TEST_F(FilterFileTest, TheNameFollowsTheBackupLevelAndTheIndexingVersion)
{
    struct Case {
        long long level;
        long long indexingVersion;
        const char* name;
    };
    // Traced from the table, level 1 gives FilterTot and every other level FilterInc. Indexing
    // version 1 prefixes the job id as 1234_, while versions 0 and 2 leave the name bare.
    const Case cases[] = {
        {1, 1, "1234_FilterTot.ztf"}, {1, 2, "FilterTot.ztf"},      {1, 0, "FilterTot.ztf"},
        {2, 1, "1234_FilterInc.ztf"}, {2, 2, "FilterInc.ztf"},      {4, 1, "1234_FilterInc.ztf"},
        {4, 0, "FilterInc.ztf"},      {0x40, 1, "1234_FilterInc.ztf"}, {0x40, 2, "FilterInc.ztf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Backup->Bag().SetBackupType(c.level);
        SetIndexingVersion(c.indexingVersion);
        ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
        EXPECT_EQ(Dir() + "/" + c.name, m_Backup->Bag().GetFilterFileName());
        EXPECT_EQ(kHeadersOnly, ReadFile(Dir() + "/" + c.name));
    }
}

TEST_F(FilterFileTest, AnOlderLongerFileIsReplacedWhole)
{
    std::string dir;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(dir, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    // Ten thousand bytes and a stale section make this file much longer than the headers-only one,
    // so any tail left unreplaced would show after the headers.
    std::ofstream(dir + "/FilterInc.ztf") << std::string(10000, 'X') << "\nSCDIRNAMES\n/stale\n";
    ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
    EXPECT_EQ(kHeadersOnly, ReadFile(dir + "/FilterInc.ztf"));
}

TEST_F(FilterFileTest, ALinkPlantedWhereTheFileGoesIsNotFollowed)
{
    std::string dir;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(dir, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    std::string victim = m_Results.Path() + "/victim";
    std::ofstream(victim) << "precious";
    // The file's own path is made a symlink to a file outside the results folder.
    ASSERT_EQ(0, symlink(victim.c_str(), (dir + "/FilterInc.ztf").c_str()));

    ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
    // The link's target keeps its text, and the link itself is replaced by a regular file.
    EXPECT_EQ("precious", ReadFile(victim));
    EXPECT_TRUE(IsRegularFile(dir + "/FilterInc.ztf"));
    EXPECT_EQ(kHeadersOnly, ReadFile(dir + "/FilterInc.ztf"));
}

TEST_F(FilterFileTest, APathWithALineBreakIsRefusedBeforeAnythingIsWritten)
{
    const RefusedEntry cases[] = {
        {&CsJobBag::m_ptrFilterNoDirs, "/data/a\nNONAMES", "[/data/a\\nNONAMES] into section SCNODIRS"},
        {&CsJobBag::m_ptrFilterYesFiles, "*.c\r", "[*.c\\r] into section YESNAMES"},
        {&CsJobBag::m_ptrFilterNoFiles, "\n", "[\\n] into section NONAMES"},
    };
    std::string dir;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(dir, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    for (const RefusedEntry& c : cases) {
        SCOPED_TRACE(c.named);
        ASSERT_NO_FATAL_FAILURE(FreshJob());
        // A valid entry goes in first, so the refusal must come before any line is written even
        // though earlier entries were fine.
        Add(m_Backup->Bag().m_ptrFilterNoDirs, {"/fine"});
        Add(m_Backup->Bag().*c.list, {c.text});
        // An older file of the same name does not survive the refusal either.
        std::ofstream(dir + "/FilterInc.ztf") << "SCDIRNAMES\n/stale\n";

        CYqError result = m_Backup->CreateFilterFile();
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.named)) << result.AsString();
        // The error text keeps the entry escaped, so the message stays on a single line.
        EXPECT_EQ(std::string::npos, result.AsString().find('\n'));
        // Neither a new file nor the stale one of the same name is left, and no filter file name
        // is recorded.
        EXPECT_FALSE(IsRegularFile(dir + "/FilterInc.ztf"));
        EXPECT_EQ("", m_Backup->Bag().GetFilterFileName());
    }
}

TEST_F(FilterFileTest, WithoutAResolvedResultsDirectoryNoFileIsWritten)
{
    ZTClientRecord client = *ZTManagementStore::Instance().GetClient("host1");
    client.jobResultsDirectory = boost::none;
    ZTManagementStore::Instance().PutClient(client);
    // Moving into an empty temporary folder means a file written under a relative name would show
    // up here.
    TempDir cwd;
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof(saved)));
    ASSERT_EQ(0, chdir(cwd.Path().c_str()));

    CYqError result = m_Backup->CreateFilterFile();
    // The old working folder is restored before any ASSERT can end the test and leave the process
    // in the temporary folder.
    EXPECT_EQ(0, chdir(saved));
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Failed to get job results directory.")) << result.AsString();
    EXPECT_FALSE(IsRegularFile(cwd.Path() + "/FilterInc.ztf"));
    EXPECT_EQ("", m_Backup->Bag().GetFilterFileName());
}

TEST_F(FilterFileTest, AFailedWriteClosesTheFileAndFailsTheStep)
{
    std::vector<std::string> many;
    // Each line is over fifty bytes, so the 500 lines pass 25,000 bytes, far beyond the 1000-byte
    // limit, and the write fails with EFBIG.
    for (int i = 0; i < 500; ++i) {
        many.push_back("/a/rather/long/path/of/the/no/files/filter/number/" + std::to_string(i));
    }
    Add(m_Backup->Bag().m_ptrFilterNoFiles, many);
    CYqError result;
    {
        // The size limit and the ignored SIGXFSZ are undone at the end of this block, before any
        // check runs.
        FileSizeLimit limit(1000);
        result = m_Backup->CreateFilterFile();
    }
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EFBIG)) << result.AsString();
    EXPECT_TRUE(Says(result, "fprintf failed")) << result.AsString();
    EXPECT_EQ(nullptr, m_Backup->m_pFilterFile);
    // The partial file is named, so the backup object removes it.
    std::string path = Dir() + "/FilterInc.ztf";
    // Even after a failed write the name stays recorded, so destroying the backup object removes
    // the partial file.
    EXPECT_EQ(path, m_Backup->Bag().GetFilterFileName());
    m_Backup.reset();
    EXPECT_FALSE(IsRegularFile(path));
}

TEST_F(FilterFileTest, TheCollectorOfTheContentStepIsReleasedOnce)
{
    // The content step leaves a collector behind, and making the filter file must release it and
    // set it to null.
    SetSubclient({"/data/x"}, {"/data/tmp"});
    m_Backup.reset(new TestBackup);
    PrepareJob();
    ASSERT_FALSE(m_Backup->RetrieveSubclientContent().IsError());
    ASSERT_NE(nullptr, Collector());
    ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
    EXPECT_EQ(nullptr, Collector());
    // A second file and the destructor find nothing left to release.
    ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
    // The second file still holds the content's volume /data and the nodirs entry, so the lists
    // outlive the collector's release.
    EXPECT_EQ("SCDIRNAMES\n/data\nSCNODIRS\n/data/tmp\nNOPRUNEDIRS\nPRUNEDIRS\nYESNAMES\nNONAMES\n",
              ReadFile(m_Backup->Bag().GetFilterFileName()));
    m_Backup.reset();
}


TEST_F(FilterFileTest, AnEntryThatReadsAsASectionHeaderIsRefusedNamingIt)
{
    const RefusedEntry cases[] = {
        {&CsJobBag::m_ptrFilterNoDirs, "SCDIRNAMES", "[SCDIRNAMES] into section SCNODIRS"},
        {&CsJobBag::m_ptrFilterNoDirsPrune, "YESNAMES", "[YESNAMES] into section PRUNEDIRS"},
        {&CsJobBag::m_ptrFilterNoFiles, "NONAMES", "[NONAMES] into section NONAMES"},
    };
    for (const RefusedEntry& c : cases) {
        SCOPED_TRACE(c.named);
        ASSERT_NO_FATAL_FAILURE(FreshJob());
        // Each entry equals a header exactly, whatever section it targets, including NONAMES
        // placed into its own section.
        Add(m_Backup->Bag().*c.list, {c.text});
        CYqError result = m_Backup->CreateFilterFile();
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.named)) << result.AsString();
        EXPECT_TRUE(Says(result, "it is the name of a section")) << result.AsString();
        EXPECT_FALSE(IsRegularFile(Dir() + "/FilterInc.ztf"));
    }
    // A path that merely contains a header is an ordinary entry.
    ASSERT_NO_FATAL_FAILURE(FreshJob());
    // A header followed by more text is not equal to any header, so the file is made.
    Add(m_Backup->Bag().m_ptrFilterYesFiles, {"YESNAMES.c"});
    ASSERT_FALSE(m_Backup->CreateFilterFile().IsError());
}

TEST_F(FilterFileTest, AFailedReadOfANumberInTheNameFailsTheStepAndWritesNoFile)
{
    // Each of these numbers goes into the file's name, and a failed read of any one of them must
    // stop the step.
    for (const char* item : {key::idJobInfoJobID, key::idJobInfoBackupType, key::idJobInfoIndexingVersion,
                             key::idJobInfoTarnholdID, key::idJobInfoAppID}) {
        SCOPED_TRACE(item);
        // FreshCase resets the calls, clearing the failure set for the previous item, so only the
        // current item's read fails.
        FreshCase();
        ASSERT_NO_FATAL_FAILURE(FreshJob());
        Calls().FailWhere("CBag::Read", item);
        CYqError result = m_Backup->CreateFilterFile();
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, std::string("Failed to read [") + item + "]")) << result.AsString();
        // No file anywhere below the results base, under no name and in no folder.
        std::error_code ignored;
        // Errors from the walk are ignored, so a missing results folder simply yields no entries.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Results.Path(), ignored)) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
}

TEST_F(FilterFileTest, AFailedWriteOfTheFileNameFailsTheStepBeforeTheFileIsMade)
{
    // Recording the file's name in the job bag fails, and the step must stop before the file
    // exists.
    Calls().FailWhere("CBag::Write", key::idJobInfoFilterFile);
    CYqError result = m_Backup->CreateFilterFile();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Failed to name the filter file")) << result.AsString();
    EXPECT_FALSE(IsRegularFile(Dir() + "/FilterInc.ztf"));
}

}  // namespace
