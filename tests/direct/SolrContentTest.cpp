/*
 * Checks how the Solr backup builds its backup content from the settings, from the search
 * library's answer and from the file system, and how it checks configured paths, library answers
 * and the content moniker. Each case starts with Prepare, scripts the library's answer through
 * Search(), writes settings, then calls Build and BuildBackupContent. It then compares Content(),
 * the CallPoints journal counts and the log lines against the case. In migration mode the folders
 * are walked down to the files below them; otherwise each folder enters the content as it is.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "tests/TempDir.h"
#include "tests/direct/SolrTest.h"

namespace {

// Every path lives under a fresh temporary directory, so the expected values in the cases are
// built with P as well.
class SolrContentTest : public SolrTest {
protected:
    void SetUp() override
    {
        SolrTest::SetUp();
        // Two index folders: "full" holds Solr's files (two of them without a dot), "empty" none.
        Folder("/full");
        // "_0.cfs" has a dot and "segments_2" does not; the migration rows expect both, and
        // "sub/write.lock", so files are taken whatever their name.
        File("/full/_0.cfs");
        File("/full/segments_2");
        Folder("/full/sub");
        File("/full/sub/write.lock");
        Folder("/empty");
        Folder("/other");
        File("/other/_1.si");
    }

    // Returns the absolute path of name inside the temporary directory; name is expected to start
    // with "/".
    std::string P(const std::string& name) const { return m_Dir.Path() + name; }
    void Folder(const std::string& name) { ASSERT_EQ(0, mkdir(P(name).c_str(), 0700)); }
    void File(const std::string& name)
    {
        // With O_EXCL the open fails when the name already exists, so creating the same file twice
        // fails the assertion instead of passing silently.
        int fd = open(P(name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    TempDir m_Dir;
};

// Which settings give which content, and whether the library is asked. The library answers the
// paths of "/full" and "/other" in its own order when it is asked.
TEST_F(SolrContentTest, SettingsDecideWhereTheContentComesFrom)
{
    // Absent leaves sSOLRMigrationSourcePath unset, Empty sets it to "" and Value sets it to
    // singleValue. These are three different cases: an empty single path still stops the list from
    // being read (the "empty single path" row), while an absent one lets the list be read.
    enum Source { Absent, Empty, Value };
    const struct {
        const char* name;
        bool migration;
        bool simulate;
        Source single;
        std::string singleValue;
        bool hasList;
        std::vector<std::string> list;
        std::vector<std::string> expected;
        bool libraryAsked;
    } cases[] = {
        {"single path", false, false, Value, P("/full"), false, {}, {P("/full")}, false},
        {"single path under simulation", false, true, Value, P("/full"), false, {}, {P("/full")}, false},
        {"several paths in ascending order, empty ones passed over", false, false, Absent, "", true,
         {P("/other"), "", P("/full"), P("/other")}, {P("/full"), P("/other")}, false},
        {"a NUL in a listed text ends one path", false, false, Absent, "", true,
         {P("/other") + std::string(1, '\0') + P("/full")}, {P("/full"), P("/other")}, false},
        {"no path: the library", false, false, Absent, "", false, {}, {P("/other"), P("/full")}, true},
        {"empty single path: the list is not read, the library is", false, false, Empty, "", true, {P("/full")},
         {P("/other"), P("/full")}, true},
        {"only empty listed paths: the library", false, false, Absent, "", true, {"", ""},
         {P("/other"), P("/full")}, true},
        {"simulation without paths: nothing", false, true, Absent, "", false, {}, {}, false},
        {"migration: every file below, with or without a dot", true, false, Value, P("/full"), false, {},
         {P("/full/_0.cfs"), P("/full/segments_2"), P("/full/sub/write.lock")}, false},
        {"migration over several paths, the first without files", true, false, Absent, "", true,
         {P("/empty"), P("/other")}, {P("/other/_1.si")}, false},
        {"migration over several paths in order", true, false, Absent, "", true, {P("/other"), P("/full")},
         {P("/full/_0.cfs"), P("/full/segments_2"), P("/full/sub/write.lock"), P("/other/_1.si")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        Prepare();
        // The library's answer is /other then /full, and rows that ask the library expect that
        // order unchanged; paths from the settings are sorted instead.
        Search().SetContentAnswer({true, {P("/other"), P("/full")}, ""});
        if (c.migration) {
            Setting("nIndexSOLRMigrationContent", 1);
        }
        if (c.simulate) {
            Setting("nSimulateSOLRMigration", 1);
        }
        if (c.single != Absent) {
            Setting("sSOLRMigrationSourcePath", c.single == Value ? c.singleValue : std::string());
        }
        if (c.hasList) {
            Setting("sSOLRMigrationSourcePaths", c.list);
        }
        // n is the number of expected items, so even the simulation row with nothing logs one new
        // "Added [0]" line; the count taken before the build isolates this case's line.
        const std::string added = "Added [" + std::to_string(c.expected.size()) + "] SOLR items to backup content.";
        const size_t addedBefore = Lines(added, LOG_INFO).size();
        TestSOLRBackup& backup = Build();
        EXPECT_EQ(c.migration, backup.IsIndexSOLRMigrationContent());
        EXPECT_EQ(c.simulate, backup.IsSimulateSOLRMigration());
        // Content indexing is on exactly when migration is off.
        EXPECT_EQ(!c.migration, backup.Bag().IsIndexContent()) << "migration mode indexes no content";

        CYqError built = backup.BuildBackupContent();
        ASSERT_FALSE(built.IsError()) << built.AsString();
        EXPECT_EQ(c.expected, Content());
        EXPECT_EQ(c.libraryAsked ? 1u : 0u, Calls().Count("SearchOperationService::GetBackupContent"));
        EXPECT_EQ(c.libraryAsked ? 1u : 0u, LibraryLoads());
        EXPECT_EQ(addedBefore + 1, Lines(added, LOG_INFO).size());
        // getMultiString is called once whenever the single path is absent, even when no list was
        // written (hasList false).
        EXPECT_EQ(c.single == Absent ? 1u : 0u, Calls().Count("ZTPlatformInfo::getMultiString"))
            << "the list is read only when the single path is absent";
    }
}

TEST_F(SolrContentTest, MigrationFailsOnlyWhenNoPathGaveFiles)
{
    Setting("nIndexSOLRMigrationContent", 1);
    // Both listed paths lead to the same empty folder: "/full/sub/.." then "/../empty" resolves to
    // "/empty", so no path gives files.
    Setting("sSOLRMigrationSourcePaths", std::vector<std::string>{P("/empty"), P("/full/sub/..") + "/../empty"});
    CYqError built = Build().BuildBackupContent();
    // The error carries the integer 0x65b together with the "No items" text.
    EXPECT_TRUE(FXErrorUtil::IsInt(built, 0x65b)) << built.AsString();
    EXPECT_TRUE(Says(built, "No items returned from SOLR content path search."));
    EXPECT_TRUE(Content().empty());

    // Here /full has files, but the search of /missing fails the whole content with ENOENT and the
    // error names that path; a failing path is not skipped.
    Setting("sSOLRMigrationSourcePaths", std::vector<std::string>{P("/missing"), P("/full")});
    built = Build().BuildBackupContent();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(built, ENOENT)) << "a path that cannot be searched fails the content";
    EXPECT_TRUE(Says(built, P("/missing")));
}

// Outside migration mode a configured path is snapshotted as it is written: one that is relative
// or does not exist would give a snapshot of whatever file system its text falls on, "/" at worst.
TEST_F(SolrContentTest, AConfiguredPathMustBeAbsoluteAndExistOutsideMigrationMode)
{
    // The link lets the second row check that a symbolic link to an existing folder is accepted as
    // a configured path.
    ASSERT_EQ(0, symlink(P("/full").c_str(), P("/link").c_str()));
    const struct {
        const char* name;
        bool list;  // "sSOLRMigrationSourcePaths", else "sSOLRMigrationSourcePath"
        std::vector<std::string> paths;
        const char* refused;  // the path the error names, nullptr: accepted
        const char* says;
        int errNo;  // the reason beneath, 0 for none
    } cases[] = {
        {"an existing folder", false, {P("/full")}, nullptr, nullptr, 0},
        {"a link to a folder", false, {P("/link")}, nullptr, nullptr, 0},
        {"a long-path prefix before an existing folder", false, {"\\\\?\\" + P("/full")}, nullptr, nullptr, 0},
        {"a relative path", false, {"data/index"}, "data/index", "is not an absolute path", 0},
        {"a bare name", false, {"index"}, "index", "is not an absolute path", 0},
        {"a long-path prefix before a relative path", false, {"\\\\?\\data"}, "data", "is not an absolute path",
         0},
        {"a missing folder", false, {P("/missing")}, "/missing", "does not exist or cannot be reached", ENOENT},
        {"a missing folder below a file", false, {P("/other/_1.si/x")}, "/other/_1.si/x",
         "does not exist or cannot be reached", ENOTDIR},
        {"a listed relative path among good ones", true, {P("/full"), "relative"}, "relative",
         "is not an absolute path", 0},
        {"a listed missing path among good ones", true, {P("/full"), P("/gone")}, "/gone",
         "does not exist or cannot be reached", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        Prepare();
        if (c.list) {
            Setting("sSOLRMigrationSourcePaths", c.paths);
        } else {
            Setting("sSOLRMigrationSourcePath", c.paths.front());
        }
        CYqError built = Build().BuildBackupContent();
        if (c.refused == nullptr) {
            ASSERT_FALSE(built.IsError()) << built.AsString();
            // Each accepted case is a single existing folder, so it yields exactly one content
            // item.
            EXPECT_EQ(1u, Content().size());
            continue;
        }
        ASSERT_TRUE(built.IsError());
        EXPECT_TRUE(Says(built, c.refused)) << built.AsString();
        EXPECT_TRUE(Says(built, c.says)) << built.AsString();
        if (c.errNo != 0) {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(built, c.errNo)) << "the reason stays beneath: " << built.AsString();
        }
        EXPECT_TRUE(Content().empty()) << "nothing of a refused configuration enters the backup content";
        EXPECT_EQ(0u, LibraryLoads()) << "a configured path is never replaced by the library's answer";
    }
}

TEST_F(SolrContentTest, TheLibrarysPathsEnterWithoutTheLongPathPrefixAndOnlyWhenAbsolute)
{
    Search().SetContentAnswer({true, {"\\\\?\\" + P("/full"), P("/other")}, ""});
    CYqError built = Build().BuildBackupContent();
    ASSERT_FALSE(built.IsError()) << built.AsString();
    EXPECT_EQ((std::vector<std::string>{P("/full"), P("/other")}), Content());

    // Each answer is refused as a whole: a relative entry next to an absolute one, a prefixed
    // drive-letter path, which is not absolute here, and an empty path.
    const std::vector<std::string> refused[] = {{P("/full"), "index/core1"}, {"\\\\?\\C:\\solr"}, {""}};
    for (const std::vector<std::string>& answer : refused) {
        // back() names the entry the row is about; for the first answer that is the relative one.
        SCOPED_TRACE(answer.back());
        Search().SetContentAnswer({true, answer, ""});
        built = Build().BuildBackupContent();
        EXPECT_TRUE(FXErrorUtil::IsInt(built, 0x65b));
        EXPECT_TRUE(Says(built, "which is not absolute")) << built.AsString();
        EXPECT_TRUE(Content().empty()) << "nothing of a refused answer enters the content";
    }
}

// The content moniker the library is asked for, from the first subclient item.
TEST_F(SolrContentTest, TheMonikerIsTheFirstItemWithoutLeadingSlashesOrDuplicateMarker)
{
    const struct {
        std::string item;
        std::string moniker;
    } cases[] = {
        {"//%AUTOINDEX%core1", "%AUTOINDEX%core1"},
        {"//%AUTOINDEX%core1[\t\t\t Duplicated for subclient #12]", "%AUTOINDEX%core1"},
        {"%INDEXSCALE%shard2[\t\t\t duplicated FOR subclient #3", "%INDEXSCALE%shard2"},
        {"///%AUTOINDEX%a[\t\t Duplicated for subclient #1", "%AUTOINDEX%a[\t\t Duplicated for subclient #1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(c.moniker, CsFileSystemDirectSOLRReplicationBackup::ContentMoniker(c.item));
    }
    Search().SetContentAnswer({true, {P("/full")}, ""});
    // Only the first item feeds the moniker; "/other" is not passed to the library.
    ASSERT_FALSE(Build({"//%AUTOINDEX%core1[\t\t\t Duplicated for subclient #12]", "/other"}).BuildBackupContent().IsError());
    std::vector<CallRecord> asked = Calls().Journal("SearchOperationService::GetBackupContent");
    ASSERT_EQ(1u, asked.size());
    // The library is asked with the job id, the client name and the moniker in that layout.
    EXPECT_EQ("job=1001 [client1] [%AUTOINDEX%core1]", asked[0].detail);
}

TEST_F(SolrContentTest, LibraryQueryFailuresKeepTheirReason)
{
    // A failed query keeps the library's own error text inside the message, and carries 0x65b.
    Search().SetContentAnswer({false, {}, "core not found"});
    CYqError built = Build().BuildBackupContent();
    EXPECT_TRUE(FXErrorUtil::IsInt(built, 0x65b));
    EXPECT_TRUE(Says(built, "Failed to retrieve SOLR backup content, err [core not found]."));

    Search().SetContentAnswer({true, {}, ""});
    built = Build().BuildBackupContent();
    EXPECT_TRUE(Says(built, "No items returned from SOLR backup content query."));

    // An empty subclient item list fails before any moniker can be made.
    built = Build({}).BuildBackupContent();
    EXPECT_TRUE(Says(built, "Raw content list invalid or empty."));

    // The count taken here lets the last check show that none of the three load failures below
    // reached the library function.
    const unsigned int asked = Calls().Count("SearchOperationService::GetBackupContent");
    // An Empty base directory has no library file, so the load fails and names the path it tried.
    m_Base.reset(new SearchOperationBaseDir(SearchOperationBaseDir::Empty));
    built = Build().BuildBackupContent();
    EXPECT_TRUE(Says(built, "Failed to load module [" + m_Base->LibraryPath() + "]")) << built.AsString();

    // A library another user could have changed never runs as this job's user.
    m_Base.reset(new SearchOperationBaseDir);
    // A library directory anyone can write to is refused, and the message names its mode.
    ASSERT_EQ(0, chmod(m_Base->Path().c_str(), 0777));
    built = Build().BuildBackupContent();
    EXPECT_TRUE(Says(built, "Failed to load module [" + m_Base->LibraryPath() + "]")) << built.AsString();
    EXPECT_TRUE(Says(built, "may be written by others (mode 0777)")) << built.AsString();

    // A relative sBaseHomeDirectory is refused before anything is loaded.
    ZTConfigStore::Instance().SetString("Installation", "sBaseHomeDirectory", "relative/base");
    built = Build().BuildBackupContent();
    EXPECT_TRUE(Says(built, "is not an absolute path")) << built.AsString();
    EXPECT_EQ(asked, Calls().Count("SearchOperationService::GetBackupContent"));
}

// Without a client object there is no name to hand the library: every call fails before it.
TEST_F(SolrContentTest, NoClientNameFailsTheLibraryCallsInsteadOfPassingAnEmptyName)
{
    Search().SetContentAnswer({true, {P("/full")}, ""});
    TestSOLRBackup& backup = Build();
    // Application 2/99 has no client record, so no client name can be found for it.
    backup.Bag().m_ptrApplicationId.reset(new ApplicationId(2, 99));  // an application without record
    CYqError built = backup.BuildBackupContent();
    EXPECT_TRUE(Says(built, "The job has no client object")) << built.AsString();
    CYqError locked = backup.QuiesceResources(false);
    EXPECT_TRUE(Says(locked, "The job has no client object")) << locked.AsString();
    EXPECT_FALSE(backup.IsIndexLocked());
    // With no application id at all, the quiesce fails with the same message.
    backup.Bag().m_ptrApplicationId.reset();
    EXPECT_TRUE(Says(backup.QuiesceResources(false), "The job has no client object"));
    // Journal matches by prefix, so no SearchOperationService call of any kind was made.
    EXPECT_EQ(0u, Calls().Journal("SearchOperationService::").size());
}

// In migration mode the job sends its own records: one per content item, marked as migrated
// content, through the VSS-snapshot sender with catalog skipped and browsing off.
TEST_F(SolrContentTest, MigrationSendsItsOwnRecordsToTheBrowseIndex)
{
    Setting("nIndexSOLRMigrationContent", 1);
    Setting("sSOLRMigrationSourcePath", P("/other"));
    TestSOLRBackup& backup = Build();
    // Each value written here is expected, unchanged, in the matching field of the single send
    // below.
    backup.Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
    backup.Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 35);
    backup.Bag().SetBackupType(4);
    backup.Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
    backup.Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoStartTime, 1700000000);
    backup.Bag().SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, "token-7");
    backup.Bag().SetString(ZTPYMSnapJobConfig::idJobInfoSpoolward, "sw1");
    ASSERT_FALSE(backup.BuildBackupContent().IsError());
    ASSERT_FALSE(backup.IndexContent().IsError());

    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_EQ("CJobInfoIndexVSSSnap", sends[0].sender);
    EXPECT_TRUE(sends[0].skipCatalog);
    EXPECT_FALSE(sends[0].glancepath);
    EXPECT_EQ(2u, sends[0].tarnholdId);
    EXPECT_EQ(35u, sends[0].appId);
    EXPECT_EQ(4, sends[0].backupLevel);
    EXPECT_EQ(29, sends[0].appTypeId);
    EXPECT_EQ(1700000000, sends[0].jobStartTime);
    EXPECT_EQ("token-7", sends[0].jobToken);
    EXPECT_EQ("sw1", sends[0].spoolward);
    EXPECT_FALSE(sends[0].volSnapInfoNull) << "the job's snapshot record goes with the records";
    ASSERT_EQ(1u, sends[0].records.size());
    EXPECT_EQ(P("/other/_1.si"), sends[0].records[0].GetRawPath());
    // The intermediate path is empty, and the record carries the migrated-content mark.
    EXPECT_EQ("", sends[0].records[0].GetIntermediatePath());
    EXPECT_TRUE(sends[0].records[0].IsMigrationContent());

    // Failing the second SendBackupInfo call targets the IndexContent just below, because the
    // first IndexContent above made call one.
    Calls().FailNth("CJobInfoIndexVSSSnap::SendBackupInfo", 2, CallFailure{5, "index offline"});
    CYqError sent = backup.IndexContent();
    EXPECT_TRUE(Says(sent, "index offline")) << sent.AsString();
    // The failed send logs one error line, and its reason "index offline" stays in the returned
    // error.
    EXPECT_EQ(1u, Lines("Couldn't send backup path info to index", LOG_ERROR).size());
}

}  // namespace
