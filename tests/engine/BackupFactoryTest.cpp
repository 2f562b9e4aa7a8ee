// The backup factory: its command line, the class each type mask selects, and the detection
// chain that builds the mask from the job's configuration and content.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

#include "context/CsOptionBag.h"
#include "direct/CsFileSystemDirectSOLRReplicationBackup.h"
#include "direct/CsFileSystemDirectSnapshotBackup.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "engine/ZtPYMSnapEntry.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/os/MarkerFile.h"
#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "tests/content/NothrowAllocation.h"
#include "tests/framework/FrameworkTest.h"
#include "unix/CsFileSystemNASShareSnapshotBackup.h"
#include "unix/CsFileSystemUNIXCacheSnapshotBackup.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"
#include "unix/CsFileSystemUNIXNetAppSnapshotBackup.h"

namespace {

// Reads the block-level flag the factory handed to a UNIX object.
struct BlockLevelOf : CsFileSystemUNIXSnapshotBackup {
    // Reads the protected flag through a pointer to member named via this derived struct. The
    // pointer refers to the inherited field, so it can be applied to any UNIX object the factory
    // built. No BlockLevelOf object is ever made.
    static bool Get(CsFileSystemUNIXSnapshotBackup& backup) { return backup.*(&BlockLevelOf::m_bBlockLevel); }
};

// Every test starts with subclient 35 set to engine 2 and the single content line /data. Markers
// are looked up in a private temp directory, and each test gets a new factory. With nothing else
// set, a build for -a 2:35 comes out as the plain UNIX mask 0x12.
class BackupFactoryTest : public FrameworkTest {
protected:
    // The base SetUp must run first, so the subclient change and marker location below land on the
    // state it prepares, not on state it would then replace.
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // An engine that no detection step looks for, and one content line.
        Subclient([](ZTSubclientRecord& r) {
            r.snapEngine = 2;
            r.content = {"/data"};
        });
        // Markers owned by the test's own user count, so a file placed by PlaceMarker is honoured.
        // The ownership test below shows what a different owner does.
        MarkerFile::SetLocation(m_Markers.Path(), geteuid());
        // Table tests call TearDown and SetUp again on the same fixture object. m_Markers survives
        // those calls, so a hook file placed by an earlier case would still switch on block level
        // (0x212 instead of 0x12). A missing file is fine here: the return of unlink is ignored.
        unlink((m_Markers.Path() + "/BlockLevelSCHookForDBBackups").c_str());
        m_pFactory.reset(new CsFileSystemSnapshotBackupFactory);
    }
    void TearDown() override
    {
        // Disarms any allocation failure left armed by a test that stopped at a failed ASSERT, so
        // it cannot hit a later test.
        NothrowAllocation::Clear();
        FrameworkTest::TearDown();
    }

    static void Subclient(const std::function<void(ZTSubclientRecord&)>& change)
    {
        // The record is keyed by application id 35, the one the tests pass as -a 2:35. The helper
        // is static so that table lambdas can call it without the fixture.
        ZTManagementStore::Instance().UpdateSubclient(35, change);
    }

    // The factory's answer for the program name followed by `args`; the object is kept.
    CsFileSystemSnapshotBackup* Build(const std::vector<std::string>& args)
    {
        // argv[0] is the program name, as in a real command line, so the options start at index 1.
        m_Args.assign(1, "ZtPYMSnapBackup");
        m_Args.insert(m_Args.end(), args.begin(), args.end());
        // The pointers are collected only after m_Args is complete. Inserting into the vector can
        // reallocate and move the strings, which would leave earlier pointers dangling.
        m_Argv.clear();
        for (std::string& arg : m_Args) {
            // &arg[0] yields the writable char* that a char** argv needs. std::string keeps it
            // null-terminated.
            m_Argv.push_back(&arg[0]);
        }
        // The terminating null pointer matches the argv convention, and argc below does not count
        // it.
        m_Argv.push_back(nullptr);
        // Replacing m_Built deletes the object of the previous Build. A pointer returned earlier
        // must not be used after the next call.
        m_Built.reset(m_pFactory->GetSnapshotBackup(static_cast<int>(m_Args.size()), m_Argv.data()));
        return m_Built.get();
    }

    void PlaceMarker(const std::string& name)
    {
        // Creates an empty file owned by the effective user. The ASSERT below only returns from
        // this helper, not from the test.
        int fd = open((m_Markers.Path() + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    // Holds the marker files. It lives as long as the fixture object, across the SetUp and
    // TearDown calls the tables make.
    TempDir m_Markers;
    // A new factory for every test (and for every case of a table that calls SetUp again).
    std::unique_ptr<CsFileSystemSnapshotBackupFactory> m_pFactory;
    // Owns the object of the last Build, so a test that only inspects the factory does not leak
    // it.
    std::unique_ptr<CsFileSystemSnapshotBackup> m_Built;

private:
    // Backing strings for m_Argv. They must outlive the factory call that reads them.
    std::vector<std::string> m_Args;
    std::vector<char*> m_Argv;
};

// expectTarnhold and expectApp are the ids the factory reports after parsing. They are 0 where
// nothing was kept, while "-a 7" still keeps the Tarnhold id 7.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    bool expectObject;
    unsigned long long expectTarnhold;
    unsigned long long expectApp;
    const char* expectLine;  // a line of the log, nullptr for none
};

// "-a 7" parses but then fails the client lookup with ApplicationId [7:0]. A trailing third part
// is dropped, and of two -a options the later one is used. -command after -a turns the type into
// 0x10000, which is logged as an unknown vendor class.
TEST_F(BackupFactoryTest, ReadsTheApplicationAndUtilityModeFromTheCommandLine)
{
    const CommandLineCase cases[] = {
        {"-a without value", {"-a"}, false, 0, 0, "Invalid argument"},
        {"-a with both ids", {"-a", "2:35"}, true, 2, 35, "Instantiating snapshot backup class type [0x12]"},
        {"-n with both ids", {"-j", "1", "-n", "2:35"}, true, 2, 35, nullptr},
        {"a third part is ignored", {"-a", "2:35:9"}, true, 2, 35, nullptr},
        {"the later -a wins", {"-a", "4:44", "-a", "2:35"}, true, 2, 35, nullptr},
        {"only the Tarnhold id", {"-a", "7"}, false, 7, 0,
         "Failed to get client information [getClient] for ApplicationId [7:0]"},
        {"an id that is no number", {"-a", "2x:35"}, false, 0, 0, "Invalid application\\tarnhold id argument"},
        {"utility mode after -a", {"-a", "2:35", "-command"}, true, 2, 35,
         "Unknown vendor class type [65536], using default file system class"},
    };
    // Each case clears the log, so a line found belongs to this case only.
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_Log->Clear();
        CsFileSystemSnapshotBackup* backup = Build(c.args);
        EXPECT_EQ(backup != nullptr, c.expectObject);
        EXPECT_EQ(m_pFactory->GetTarnholdId(), c.expectTarnhold);
        EXPECT_EQ(m_pFactory->GetAppId(), c.expectApp);
        // Every refused command line, whatever its cause, also carries this general error line.
        if (!c.expectObject) {
            EXPECT_TRUE(m_Log->Contains("Failed to parse command line arguments.", LOG_ERROR));
        }
        if (c.expectLine != nullptr) {
            EXPECT_TRUE(m_Log->Contains(c.expectLine)) << c.expectLine;
        }
    }
}

// The job keeps both ids as int and refuses what does not fit; the factory reads them first and
// must refuse the same values with the same message, never pass them on cut to 32 bits.
TEST_F(BackupFactoryTest, RefusesTheIdsTheJobRefusesWithTheJobsMessage)
{
    // 2147483648 is one past INT_MAX. 4294967298 is 2^32+2 and 4294967331 is 2^32+35, so cutting
    // them to 32 bits would quietly yield 2 and 35 and pass as the valid pair 2:35. A leading
    // space, a sign, a missing half and an empty value are refused too.
    const std::vector<std::string> refused = {"2147483648:35", "2:2147483648", "4294967296:35", "2:4294967296",
                                              "4294967298:35", "2:4294967331", "-2:35",        " 2:35",
                                              "2:",            ":35",          ""};
    for (const std::string& value : refused) {
        SCOPED_TRACE("[" + value + "]");
        m_Log->Clear();
        // Clears the call journal so the counts below see only this build's calls.
        Calls().ClearJournal();

        EXPECT_EQ(Build({"-a", value}), nullptr);

        EXPECT_TRUE(m_Log->Contains("Invalid application\\tarnhold id argument", LOG_ERROR));
        // Neither half is kept when either is refused. Both ids stay 0, so nothing downstream sees
        // a partial pair.
        EXPECT_EQ(0u, m_pFactory->GetTarnholdId());
        EXPECT_EQ(0u, m_pFactory->GetAppId());
        // No management object was opened for the refused ids.
        EXPECT_EQ(0u, Calls().Count("shouldUseIndexingV2"));
        EXPECT_TRUE(Calls().Journal("ApplicationId::").empty());
    }
    // The largest ids the job keeps still reach the factory whole.
    m_Log->Clear();
    // INT_MAX for both halves, the largest pair the job accepts, must not be refused or altered.
    Build({"-a", "2147483647:2147483647"});
    EXPECT_FALSE(m_Log->Contains("Invalid application\\tarnhold id argument"));
    EXPECT_EQ(2147483647u, m_pFactory->GetTarnholdId());
    EXPECT_EQ(2147483647u, m_pFactory->GetAppId());
}

// One reader for the diagnostic switches: a value whose low 32 bits are 0 is on for both.
TEST_F(BackupFactoryTest, TheFactoryAndTheJobReadADiagnosticSwitchAlike)
{
    // 1<<32 and -(1<<32) are non-zero but 0 in their low 32 bits. A reader that truncated to 32
    // bits would call them off.
    const long long values[] = {0, 1, 1LL << 32, (1LL << 32) + 1, -1, -(1LL << 32)};
    for (long long value : values) {
        SCOPED_TRACE(value);
        // The diagnostic switch lives under "~FileSystemAgent", not under the "FileSystemAgent"
        // key that the Setting helpers write.
        ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", value);
        CsFileSystemSnapshotBackupFactory factory;
        CsOptionBag job;

        // Both readers must report on for exactly the non-zero values.
        EXPECT_EQ(value != 0, factory.IsDiagEnabled("EnableAdvancedPlugins", true));
        EXPECT_EQ(value != 0, job.IsDiagEnabled("EnableAdvancedPlugins", true));
    }
}

TEST_F(BackupFactoryTest, TheHostFindsTheEntryByItsCName)
{
    // RTLD_DEFAULT searches the global symbols of the running process. The lookup succeeds only if
    // the entry is exported under the plain C name held by ZTPYMSNAP_GET_SNAPSHOT_BACKUP.
    auto entry = reinterpret_cast<ZtPYMSnapGetSnapshotBackup_t>(dlsym(RTLD_DEFAULT, ZTPYMSNAP_GET_SNAPSHOT_BACKUP));
    ASSERT_NE(entry, nullptr);
    std::vector<std::string> args = {"ZtPYMSnapBackup", "-a", "2:35"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    // The entry builds its own factory, and the returned object is owned here.
    std::unique_ptr<CsFileSystemSnapshotBackup> backup(entry(static_cast<int>(args.size()), argv.data()));
    ASSERT_NE(backup, nullptr);
    // The fixture's default job (engine 2, content /data) detects nothing extra, so the entry
    // yields a UNIX object.
    EXPECT_NE(dynamic_cast<CsFileSystemUNIXSnapshotBackup*>(backup.get()), nullptr);
    // The object keeps the content the factory loaded after the factory is gone.
    ASSERT_TRUE(backup->GetRawContentFromFactory());
    // The one line is the /data line set in SetUp.
    EXPECT_EQ(backup->GetRawContentFromFactory()->Size(), 1u);
}

TEST_F(BackupFactoryTest, UtilityModeOpensNothing)
{
    Calls().ClearJournal();
    // -command placed before -a still selects utility mode.
    CsFileSystemSnapshotBackup* backup = Build({"-command", "-a", "2:35"});
    ASSERT_NE(backup, nullptr);
    const CsFileSystemSnapshotBackup& built = *backup;
    // Utility mode builds the base class itself with type 0x10000. The checks below show that
    // neither the application nor the subclient configuration is touched.
    EXPECT_EQ(typeid(built), typeid(CsFileSystemSnapshotBackup));
    EXPECT_EQ(m_pFactory->GetBackupType(), 0x10000u);
    EXPECT_TRUE(Calls().Points("ApplicationId::").empty());
    EXPECT_TRUE(Calls().Points("FSSubclientConf::").empty());
}

TEST_F(BackupFactoryTest, AJobWithoutContentGetsNoObject)
{
    // With no content lines the factory refuses the job and names the subclient, sc1, in the
    // error.
    Subclient([](ZTSubclientRecord& r) { r.content.clear(); });
    EXPECT_EQ(Build({"-a", "2:35"}), nullptr);
    EXPECT_TRUE(m_Log->Contains("Nothing to backup for subclient [sc1]", LOG_ERROR));
}

TEST_F(BackupFactoryTest, AContentLineTheListRefusesFailsTheFactory)
{
    // Were a refused line dropped, the job would pass for a plain UNIX job without its Cache line.
    Subclient([](ZTSubclientRecord& r) { r.content = {"/data", "%CACHEDB%"}; });
    // Each round arms one allocation failure with a larger skip, so across the twelve rounds it
    // lands on different allocations of the build. Rounds where it hits something other than a
    // content line are not checked.
    int refusals = 0;
    for (int skip = 0; skip < 12; ++skip) {
        SCOPED_TRACE(skip);
        m_Log->Clear();
        NothrowAllocation::FailAfter(skip, 1);
        CsFileSystemSnapshotBackup* backup = Build({"-a", "2:35"});
        NothrowAllocation::Clear();
        if (m_Log->Contains("holds a line the content list refuses", LOG_ERROR)) {
            ++refusals;
            EXPECT_EQ(backup, nullptr);
            EXPECT_TRUE(m_Log->Contains("Failed to allocate snap content object.", LOG_ERROR));
        }
    }
    // There are two content lines, so exactly two of the failure positions must be refusals of a
    // line.
    EXPECT_EQ(refusals, 2) << "each of the two lines refused once";
}

TEST_F(BackupFactoryTest, ASecondJobStartsFromACleanState)
{
    // A second subclient, a copy of the first with appId 36, name sc2 and its own content, so the
    // second build differs from the first in every value checked.
    ZTSubclientRecord other = *ZTManagementStore::Instance().GetSubclient(35);
    other.appId = 36;
    other.name = "sc2";
    other.content = {"/other"};
    ZTManagementStore::Instance().PutSubclient(other);
    Subclient([](ZTSubclientRecord& r) { r.useBlockLevelBackup = 1ul; });

    CsFileSystemSnapshotBackup* first = Build({"-a", "2:35"});
    ASSERT_NE(first, nullptr);
    // 0x212 is the UNIX mask 0x12 plus the block-level bit 0x200 from the subclient option.
    EXPECT_EQ(m_pFactory->GetBackupType(), 0x212u);
    EXPECT_EQ(m_pFactory->GetSubclientName(), "sc1");

    CsFileSystemSnapshotBackup* second = Build({"-a", "2:36"});
    ASSERT_NE(second, nullptr);
    // The same factory object builds again. Neither the block-level bit, the name nor the content
    // of the first job may leak into the second.
    EXPECT_EQ(m_pFactory->GetBackupType(), 0x12u);
    EXPECT_EQ(m_pFactory->GetSubclientName(), "sc2");
    EXPECT_FALSE(BlockLevelOf::Get(dynamic_cast<CsFileSystemUNIXSnapshotBackup&>(*second)));
    ASSERT_EQ(m_pFactory->GetSubclientContent()->Size(), 1u);
    EXPECT_EQ((*m_pFactory->GetSubclientContent()->ItemListBegin())->AsString(), "/other");
}

struct MaskCase {
    unsigned int mask;
    const char* expectClass;  // "unix", "cache", "netapp", "nas", "plain", "simple", "direct", "solr" or nullptr for none
    bool expectBlockLevel;
    const char* expectLine;
};

TEST_F(BackupFactoryTest, TheMaskSelectsTheClassAndOnlyUnixKindsTakeBlockLevel)
{
    const MaskCase cases[] = {
        {0x12, "unix", false, "[CsFileSystemUNIXSnapshotBackup]"},
        {0x80012, "netapp", false, "[CsFileSystemUNIXNetAppSnapshotBackup]"},
        {0x80212, "unix", true, "[CsFileSystemUNIXNetAppSnapshotBackup]"},
        {0x400212, "cache", true, "[CsFileSystemUNIXCacheSnapshotBackup]"},
        {0x400012, "cache", false, nullptr},
        {0x800012, "nas", false, "[CsFileSystemNASShareSnapshotBackup]"},
        {0x800212, "unix", true, nullptr},
        {0x10, nullptr, false, nullptr},
        {0x13, "simple", false, nullptr},
        {0x1000000, "direct", false, "[CsFileSystemDirectSnapshotBackup]"},
        {0x4000000, "solr", false, "[CsFileSystemDirectSOLRReplicationBackup]"},
        {0x10000, "plain", false, "Unknown vendor class type [65536], using default file system class"},
    };
    ASSERT_TRUE(CsFileSystemSnapshotBackupFactory::IsBackupClassRegistered(CFSS_BACKUP_CLASS_UNIX));
    ASSERT_TRUE(CsFileSystemSnapshotBackupFactory::IsBackupClassRegistered(CFSS_BACKUP_CLASS_UNIX_CACHE));
    // Loading a job first gives the factory the subclient content that the UNIX kinds are handed
    // below.
    ASSERT_NE(Build({"-a", "2:35"}), nullptr);  // loads the content the objects share

    for (const MaskCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask);
        m_Log->Clear();
        // Building from a mask runs no detection: the mask decides the class and the block-level
        // flag.
        std::unique_ptr<CsFileSystemSnapshotBackup> backup(m_pFactory->GetSnapshotBackup(c.mask));
        if (c.expectLine != nullptr) {
            EXPECT_TRUE(m_Log->Contains(c.expectLine)) << c.expectLine;
        }
        if (c.expectClass == nullptr) {
            // 0x10 alone builds nothing.
            EXPECT_EQ(backup, nullptr);
            continue;
        }
        ASSERT_NE(backup, nullptr);
        const std::string kind = c.expectClass;
        const CsFileSystemSnapshotBackup& built = *backup;
        // Non-UNIX kinds are checked by exact type. They carry no content from the factory.
        if (kind == "plain" || kind == "simple" || kind == "direct" || kind == "solr") {
            EXPECT_EQ(typeid(built), kind == "plain"    ? typeid(CsFileSystemSnapshotBackup)
                                     : kind == "simple" ? typeid(CsFileSystemSimpleSnapshotBackup)
                                     : kind == "direct" ? typeid(CsFileSystemDirectSnapshotBackup)
                                                        : typeid(CsFileSystemDirectSOLRReplicationBackup));
            EXPECT_FALSE(backup->GetRawContentFromFactory());
            continue;
        }
        // For UNIX kinds at most one of these three subclasses may match. 0x80212 and 0x800212
        // with the block-level bit build the plain UNIX class even though their logged name is a
        // subclass.
        EXPECT_EQ(typeid(built) == typeid(CsFileSystemUNIXCacheSnapshotBackup), kind == "cache");
        EXPECT_EQ(typeid(built) == typeid(CsFileSystemUNIXNetAppSnapshotBackup), kind == "netapp");
        EXPECT_EQ(typeid(built) == typeid(CsFileSystemNASShareSnapshotBackup), kind == "nas");
        // The dynamic_cast to a reference throws if the object is not a UNIX object, and the test
        // fails.
        EXPECT_EQ(BlockLevelOf::Get(dynamic_cast<CsFileSystemUNIXSnapshotBackup&>(*backup)), c.expectBlockLevel);
        // The UNIX object gets the same content object that the factory holds.
        EXPECT_EQ(backup->GetRawContentFromFactory(), m_pFactory->GetSubclientContent());
    }
}

TEST_F(BackupFactoryTest, SaysWhyWhenTheObjectCannotBeAllocated)
{
    // The first allocation fails, so building the 0x12 object fails and the factory must log which
    // class it could not make.
    NothrowAllocation::FailNext(1);
    EXPECT_EQ(m_pFactory->GetSnapshotBackup(0x12), nullptr);
    NothrowAllocation::Clear();
    EXPECT_TRUE(m_Log->Contains("Failed to allocate the backup object of class [CsFileSystemUNIXSnapshotBackup].",
                                LOG_ERROR));
}

TEST_F(BackupFactoryTest, NamesTheClassOfAMaskForTheLog)
{
    // The name logged for a mask can differ from the class that is built. 0x80212 is named NetApp
    // and 0x800212 NAS, yet both build the plain UNIX class. An unknown 0x0 falls back to the base
    // class name.
    const std::pair<unsigned int, const char*> cases[] = {
        {0x80212, "CsFileSystemUNIXNetAppSnapshotBackup"},
        {0x400012, "CsFileSystemUNIXCacheSnapshotBackup"},
        {0x800212, "CsFileSystemNASShareSnapshotBackup"},
        {0x12, "CsFileSystemUNIXSnapshotBackup"},
        {0x11, "CsFileSystemSimpleSnapshotBackup"},
        {0x10, "CsFileSystemSnapshotBackup"},
        {0x40020, "CsFileSystemActiveDirectoryBackup"},
        {0x4000000, "CsFileSystemDirectSOLRReplicationBackup"},
        {0x10000, "CsFileSystemUtilitySnapshotBackup"},
        {0x2000002, "CsFileSystemUNIXSnapshotBackup"},
        {0x2000001, "CsFileSystemDirectNativeSnapshotBackup"},
        {0x0, "CsFileSystemSnapshotBackup"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(m_pFactory->GetSnapshotBackupTypeA(c.first), c.second) << std::hex << c.first;
    }
}

// The setters are static so table lambdas can call them without their argument. PlaceMarker needs
// the fixture, so it is made public and called through the lambda's T&.
class BackupDetectionTest : public BackupFactoryTest {
public:
    static void Setting(const char* name, long long value)
    {
        ZTConfigStore::Instance().SetNumber("FileSystemAgent", name, value);
    }
    static void Content(const std::vector<std::string>& lines)
    {
        Subclient([&](ZTSubclientRecord& r) { r.content = lines; });
    }
    static void Engine(unsigned long engine)
    {
        Subclient([&](ZTSubclientRecord& r) { r.snapEngine = engine; });
    }
    static void BlockLevelOption()
    {
        Subclient([](ZTSubclientRecord& r) { r.useBlockLevelBackup = 1ul; });
    }
    using BackupFactoryTest::PlaceMarker;
};

struct DetectionCase {
    const char* name;
    std::function<void(BackupDetectionTest&)> arrange;
    std::vector<std::string> extraArgs;
    unsigned int expectMask;
    const char* expectLine;
};

// The masks add bits to 0x12. EPIC adds 0x4000 and hides the Cache line, and LREP adds 0x80
// (0x92). Wxr adds 0x40 after block level's 0x200, giving 0x252. Solr replaces every bit with
// 0x4000000, even with block level. LREP of type 2 or on engine 0x27 goes on to NetApp, 0x80012.
// With advanced plugins on, the hook file and LREP are ignored and the mask stays 0x12.
TEST_F(BackupDetectionTest, TheChainBuildsTheMaskInItsOrder)
{
    typedef BackupDetectionTest T;
    const DetectionCase cases[] = {
        {"nothing detected", [](T&) {}, {}, 0x12, nullptr},
        {"EPIC hides Cache content", [](T&) { Setting("nEPICSnapshot", 1); Content({"%CACHEDB%"}); }, {}, 0x4012,
         "Epic snapshot mode enabled."},
        {"simple", [](T&) { Setting("nSimpleSnapshot", 1); }, {}, 0x2012, nullptr},
        {"Tidemirror direct keeps the file-system bits", [](T&) { Setting("nTidemirrorDirectSnapshot", 1); }, {},
         0x1000012, "Tidemirror Direct replication mode enabled. Disabling all snapshotting."},
        {"Tidemirror native", [](T&) { Setting("nTidemirrorNativeSnapshot", 1); }, {}, 0x2000012, nullptr},
        {"a setting present as 0 is off", [](T&) { Setting("nSimpleSnapshot", 0); }, {}, 0x12, nullptr},
        {"Meditech systems", [](T&) { Subclient([](ZTSubclientRecord& r) { r.meditechSystems = std::string("MT1"); }); },
         {}, 0x1012, nullptr},
        {"Meditech override without systems", [](T&) { Setting("nMeditechSnapshot", 1); }, {}, 0x1012,
         "Meditech registry override set."},
        {"Meditech property without systems",
         [](T&) { Subclient([](ZTSubclientRecord& r) { r.meditechSystems = std::string(); }); }, {}, 0x12,
         "Meditech property set, but no content found in database."},
        {"Wxr", [](T&) { Setting("nWxrSnapshot", 1); }, {}, 0x52, "Found Wxr snapshot enabled"},
        {"block level goes on to Wxr", [](T&) { BlockLevelOption(); Setting("nWxrSnapshot", 1); }, {}, 0x252,
         "Found File System BlockLevel enabled."},
        {"block level with Cache content", [](T&) { BlockLevelOption(); Content({"%CACHEDB%"}); }, {}, 0x400212,
         "Intersystems Cache DB moniker detected [%CACHEDB%]."},
        {"block level with a NAS share", [](T&) { BlockLevelOption(); Subclient([](ZTSubclientRecord& r) { r.indexingV2 = true; }); },
         {"-amr"}, 0x800212, "Received NAS Share auto mount backup type"},
        {"block level with Solr", [](T&) { BlockLevelOption(); Content({"/%AUTOINDEX%/core1"}); }, {}, 0x4000000,
         "SOLR DB replication moniker detected [%AUTOINDEX%/core1]."},
        {"block level from the setting", [](T&) { Setting("nBlockLevelBackup", 1); }, {}, 0x212,
         "Block Level backup forced ON from registry"},
        {"block level from the hook file", [](T& t) { t.PlaceMarker("BlockLevelSCHookForDBBackups"); }, {}, 0x212,
         "Block Level backup forced ON from hook file"},
        {"advanced plugins at 2^32 beat the hook file",
         [](T& t) {
             t.PlaceMarker("BlockLevelSCHookForDBBackups");
             ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", 1LL << 32);
         },
         {}, 0x12, "Advanced plugins is enabled."},
        {"advanced plugins beat the hook file",
         [](T& t) {
             t.PlaceMarker("BlockLevelSCHookForDBBackups");
             ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", 1);
             Engine(3);
             ZTMMSnapAPI::SetReplication(35, true, 1);
             Subclient([](ZTSubclientRecord& r) { r.appTypeId = 99; });
         },
         {}, 0x12, "Advanced plugins is enabled."},
        {"LREP", [](T&) { Engine(3); ZTMMSnapAPI::SetReplication(35, true, 1); }, {}, 0x92,
         "Found LREP replication enabled"},
        {"LREP of type 2 goes on to NetApp", [](T&) { Engine(3); ZTMMSnapAPI::SetReplication(35, true, 2); }, {},
         0x80012, "NetApp/Huawei snap engine on UNIX FS pYM enabled."},
        {"LREP on another engine goes on", [](T&) { Engine(0x27); ZTMMSnapAPI::SetReplication(35, true, 1); }, {},
         0x80012, nullptr},
        {"DDR replication set", [](T&) { Engine(0x0f); Subclient([](ZTSubclientRecord& r) { r.ddrRepSetId = 4ul; }); },
         {}, 0x32, "Found DDR RepSet Id [4] associated with subclient"},
        {"Hyvane engine", [](T&) { Engine(0x30); Content({"%CACHEDB%"}); }, {}, 0x412, nullptr},
        {"RAW", [](T&) { Setting("nRawSnapshot", 1); }, {}, 0x812, nullptr},
        {"Solr in lower case", [](T&) { Content({"/data", "//%autoindex%/x"}); }, {}, 0x4000000, nullptr},
        {"Solr index scale", [](T&) { Content({"%IndexScale%"}); }, {}, 0x4000000, nullptr},
        {"Solr moniker further on is a path", [](T&) { Content({"/data/%AUTOINDEX%"}); }, {}, 0x12, nullptr},
        {"NAS share needs indexing v2", [](T&) {}, {"-amr"}, 0x12, nullptr},
        {"NetApp without application type", [](T&) { Engine(0x27); Subclient([](ZTSubclientRecord& r) { r.appTypeId = 99; }); },
         {}, 0x12, "Couldn't get application type."},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Tears down and sets up again so each case starts from the fixture's state with a new
        // factory. Without this, settings and subclient changes from earlier cases would stay.
        TearDown();
        SetUp();
        c.arrange(*this);
        std::vector<std::string> args = {"-a", "2:35"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        Build(args);
        EXPECT_EQ(m_pFactory->GetBackupType(), c.expectMask) << std::hex << m_pFactory->GetBackupType();
        if (c.expectLine != nullptr) {
            // A detection step may log its line at either level, so either one satisfies the case.
            EXPECT_TRUE(m_Log->Contains(c.expectLine, LOG_INFO) || m_Log->Contains(c.expectLine, LOG_ERROR))
                << c.expectLine;
        }
    }
}

// A value the job's kind rests on that the management database did not give leaves the kind
// unknown: the job gets no object, with the reason, instead of running as another kind (an
// array-engine job as the plain UNIX class). A value that is not there is no detection.
TEST_F(BackupDetectionTest, AKindThatCannotBeToldGivesNoObject)
{
    // A failed read of the engine or application type refuses the job. A value that is merely
    // absent, or an application type the store lacks, only skips that detection and leaves 0x12.
    typedef BackupDetectionTest T;
    const struct {
        const char* name;
        std::function<void(T&)> arrange;
        const char* failedPoint;  // nullptr: nothing fails
        const char* says;         // in the error line; for a built object, a line of the log
        unsigned int expectMask;  // of a built object
    } cases[] = {
        {"the engine refused", [](T&) { Engine(3); }, "Subclient::getSnapEngine",
         "Failed to read the snapshot engine of subclient [sc1]", 0},
        {"the engine refused, whatever it is", [](T&) {}, "Subclient::getSnapEngine",
         "Failed to read the snapshot engine", 0},
        {"the application type refused", [](T&) { Engine(3); }, "ApplicationId::getApplicationType",
         "Failed to read the application type of ApplicationId [2:35]", 0},
        {"the application type refused for another engine", [](T&) {}, "ApplicationId::getApplicationType",
         "Failed to read the application type", 0},
        {"the application type id refused", [](T&) { Engine(3); }, "AppType::getAppTypeId",
         "Failed to read the application type id of an array-engine job (engine 3)", 0},
        {"the backup-set type refused", [](T&) { Engine(0x27); }, "IsUnixFsBackupSetType",
         "Failed to tell whether application type [29] is a UNIX file-system backup set", 0},
        {"no engine set", [](T&) { Subclient([](ZTSubclientRecord& r) { r.snapEngine = boost::none; }); }, nullptr,
         "Failed to get the snap engine type option from the DB.", 0x12},
        {"no application type set",
         [](T&) {
             Engine(3);
             Subclient([](ZTSubclientRecord& r) { r.appTypeId = boost::none; });
         },
         nullptr, "Couldn't get application type.", 0x12},
        {"an application type the store does not hold",
         [](T&) {
             Engine(3);
             Subclient([](ZTSubclientRecord& r) { r.appTypeId = 99; });
         },
         nullptr, "Couldn't get application type.", 0x12},
        {"the array engine told", [](T&) { Engine(3); }, nullptr, "NetApp/Huawei snap engine on UNIX FS pYM enabled.",
         0x80012},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        if (c.failedPoint != nullptr) {
            // Makes the named call point fail with code 5 for this build.
            Calls().FailNth(c.failedPoint, 1, CallFailure{5, "management database unavailable"});
        }
        CsFileSystemSnapshotBackup* backup = Build({"-a", "2:35"});
        if (c.failedPoint == nullptr) {
            ASSERT_NE(backup, nullptr);
            EXPECT_EQ(m_pFactory->GetBackupType(), c.expectMask) << std::hex << m_pFactory->GetBackupType();
            EXPECT_TRUE(m_Log->Contains(c.says, LOG_INFO) || m_Log->Contains(c.says, LOG_ERROR)) << c.says;
            continue;
        }
        // A refused kind looks like a command-line failure: no object, the general parse line, the
        // specific reason, and no class instantiated.
        EXPECT_EQ(backup, nullptr);
        EXPECT_TRUE(m_Log->Contains("Failed to parse command line arguments.", LOG_ERROR));
        EXPECT_TRUE(m_Log->Contains(c.says, LOG_ERROR)) << c.says;
        EXPECT_TRUE(m_Log->Contains("the kind of", LOG_ERROR));
        EXPECT_FALSE(m_Log->Contains("Instantiating snapshot backup class", LOG_INFO)) << "no class is chosen";
    }
}

TEST_F(BackupDetectionTest, AdvancedPluginsSkipTheReplicationQuery)
{
    ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", 1);
    Build({"-a", "2:35"});
    // With the switch on, the replication query is never made.
    EXPECT_EQ(Calls().Count("ZTMMSnapAPI::isReplicationEnabled"), 0u);
    // The switch is read once for the two tests that ask for it.
    size_t reads = 0;
    // Counts only the config reads whose detail names this switch.
    for (const CallRecord& call : Calls().Journal("ZTPlatformInfo::getRegInt")) {
        reads += call.detail.find("Diag:EnableAdvancedPlugins") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(reads, 1u);
}

TEST_F(BackupDetectionTest, AFailingReplicationQueryCountsAsNoReplication)
{
    Engine(3);
    ZTMMSnapAPI::SetReplication(35, true, 1);
    // Engine 3 with LREP of type 1 would give 0x92. With the query failing, the chain treats it as
    // no replication and goes on to the array engine, 0x80012.
    Calls().FailNth("ZTMMSnapAPI::isReplicationEnabled", 1, CallFailure{5, "media manager down"});
    Build({"-a", "2:35"});
    EXPECT_EQ(m_pFactory->GetBackupType(), 0x80012u);
    EXPECT_TRUE(m_Log->Contains("Failed to check if replication is enabled at the storage policy level", LOG_INFO));
}

TEST_F(BackupDetectionTest, TheHookFileCountsOnlyWhenRootPutItThere)
{
    // The default owner is root: a file of the test's own user counts only when that user is root.
    MarkerFile::SetLocation(m_Markers.Path(), 0);
    PlaceMarker("BlockLevelSCHookForDBBackups");
    Build({"-a", "2:35"});
    // With owner 0 the placed file counts only when the test itself runs as root.
    EXPECT_EQ(m_pFactory->GetBackupType(), geteuid() == 0 ? 0x212u : 0x12u);

    // A link or a folder never counts, whoever owns it.
    MarkerFile::SetLocation(m_Markers.Path(), geteuid());
    const std::string marker = m_Markers.Path() + "/BlockLevelSCHookForDBBackups";
    unlink(marker.c_str());
    const std::string target = m_Markers.Path() + "/target";
    PlaceMarker("target");
    // The link points at a regular file of the right owner, yet it must still be ignored.
    ASSERT_EQ(symlink(target.c_str(), marker.c_str()), 0);
    Build({"-a", "2:35"});
    EXPECT_EQ(m_pFactory->GetBackupType(), 0x12u);

    unlink(marker.c_str());
    ASSERT_EQ(mkdir(marker.c_str(), 0700), 0);
    Build({"-a", "2:35"});
    EXPECT_EQ(m_pFactory->GetBackupType(), 0x12u);
}

TEST_F(BackupDetectionTest, TheRealMarkerPathsAreTheDefaults)
{
    // After the reset, Path gives the /tmp locations, which shows that the SetUp location is not
    // the default.
    Calls().Reset();
    EXPECT_EQ(MarkerFile::Path("BlockLevelSCHookForDBBackups"), "/tmp/BlockLevelSCHookForDBBackups");
    EXPECT_EQ(MarkerFile::Path("UseCloneEngineType"), "/tmp/UseCloneEngineType");
}

TEST_F(BackupFactoryTest, AnIdArgumentHoldingTheJobTokenIsLoggedMasked)
{
    const std::string token = "1234:1:2:s3cr3t";
    // The -a value fails to parse, so no object is built. The job token given with -jt must not
    // appear in the error that quotes the value.
    EXPECT_EQ(nullptr, Build({"-jt", token, "-a", "x" + token}));
    // The token's fifteen characters appear as eight stars, while the non-token prefix x stays
    // readable.
    EXPECT_TRUE(m_Log->Contains("Invalid argument [x********] for option -a"));
    // Every captured line is checked, not only the one error line.
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        EXPECT_EQ(std::string::npos, line.text.find("s3cr3t")) << line.text;
    }
}

}  // namespace
