/*
 * Tests how the UNIX snapshot backup quiesces and releases the volumes of its content: the
 * data-classifier freeze and database open through UdcService, and the xfs freeze and thaw through
 * an external program, run either by m_Stand or by a real xfs file system. FreezeBackup exposes
 * the backup's protected freeze state, and UNIXFreezeTest connects a job for subclient 35, writes
 * the application type, mount table and content, then calls QuiesceResources and
 * UnquiesceResources, the latter with true for an abort. Each test checks the program's runs, the
 * backup's recorded mounts and handles, the service's state, the log lines and the error text.
 * Failures come from the framework's call points (FailNth, FailWhere, FailFrom) or from m_Stand
 * (Fail, KillBeforeActing, KillAfterActing).
 */
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/dataclassifier/UdcService.h"
#include "platform/os/MountTable.h"
#include "platform/os/ZtProcess.h"
#include "tests/TempDir.h"
#include "tests/framework/FrameworkTest.h"
#include "tests/unix/UdcFreezeBaseDir.h"
#include "tests/unix/XfsFreezeHarness.h"
#include "tests/unix/XfsFreezeStandIn.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

// The UNIX backup with its freeze state in reach of the tests.
class FreezeBackup : public CsFileSystemUNIXSnapshotBackup {
public:
    using CsFileSystemUNIXSnapshotBackup::m_DCDBHandles;
    using CsFileSystemUNIXSnapshotBackup::m_bDCFreezeDone;
    using CsFileSystemUNIXSnapshotBackup::m_DCEntries;
    using CsFileSystemUNIXSnapshotBackup::m_ptrJobBag;
    using CsFileSystemUNIXSnapshotBackup::m_XfsFrozenMounts;
    using CsFileSystemUNIXSnapshotBackup::m_XfsPossiblyFrozen;
    using CsFileSystemUNIXSnapshotBackup::m_DCFrozenVolumes;

    // The framework's own job-object step: what the freeze needs of the job is the subclient.
    CYqError ConnectJob(std::vector<std::string> args)
    {
        // ParseCommandlineArgs takes a main-style argv; the pointers point into the by-value copy
        // args, which lives through the call, and the list ends in nullptr as argv[argc] does.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        argv.push_back(nullptr);
        CYqError parsed = ParseCommandlineArgs(static_cast<int>(args.size()), argv.data());
        // Job objects are initialized only after a successful parse; a parse error is returned as
        // it stands.
        return parsed.IsError() ? parsed : CsFileSystemSnapshotBase::InitializeJobObjects();
    }
};

// Holds one FreezeBackup and the freeze program m_Stand; every new backup is pointed at m_Stand's
// program, so no real xfs_freeze runs unless a test sets another program.
class UNIXFreezeTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_Unix.reset(new FreezeBackup);
        m_Unix->SetXfsFreezeProgram(m_Stand.Program());
    }
    void TearDown() override
    {
        // The backup object is destroyed before the framework's own teardown runs.
        m_Unix.reset();
        FrameworkTest::TearDown();
    }

    // Starts one case of a table afresh: the framework's fresh case and a new UNIX backup object
    // that runs the test's freeze program.
    void FreshCase() override
    {
        FrameworkTest::FreshCase();
        m_Unix.reset(new FreezeBackup);
        m_Unix->SetXfsFreezeProgram(m_Stand.Program());
    }

    // Connects the job with the data-classifier flag of its subclient, sets the application type
    // and runs the data-classifier option step.
    bool RunOption(bool useDC, long long appType)
    {
        // Subclient 35 is the one named by "-a 2:35" below, so the flag written here is the one
        // the connected job reads.
        ZTManagementStore::Instance().UpdateSubclient(35, [&](ZTSubclientRecord& r) { r.useDCforBackup = useDC; });
        CYqError connected =
            m_Unix->ConnectJob({"ZtPYMSnapBackup", "-a", "2:35", "-j", "1234", "-t", "2", "-jt", "s3cr3t"});
        EXPECT_FALSE(connected.IsError()) << connected.AsString();
        // The application type is written to the bag after the connect and read by
        // GetDataClassifierOption; in the cases below 29, 17, 19, 21, 36, 64 and 74 load the
        // library and 33 does not.
        Bag().Write(key::idJobInfoAppTypeID, appType);
        return m_Unix->GetDataClassifierOption();
    }

    // A job of type 29 whose data classifier is on and loaded from a fixture copy, or off.
    void PrepareJob(bool useDC)
    {
        ASSERT_TRUE(RunOption(useDC, 29));
        ASSERT_EQ(useDC, Bag().IsUseDataClassifier());
        // The reference time is later checked as prevCatalogRefTime of an opened database; the
        // software provider is off so that an xfs freeze can run once nDoQuiesce is 1.
        Bag().SetPrevCatalogJobRefTime(1700000000);
        Bag().SetUseSoftwareProvider(false);
    }

    // Dereferences the backup's bag pointer, so it is usable only after a connect through
    // RunOption or PrepareJob.
    CsJobBag& Bag() { return *m_Unix->m_ptrJobBag; }

    // Mount directories with their types; each on a device of its own unless given as
    // "dir=device".
    static void Mounts(const std::vector<std::pair<std::string, std::string>>& mounts)
    {
        std::vector<MountTableEntry> entries;
        for (const auto& mount : mounts) {
            MountTableEntry entry;
            // For example "/bind=/dev/test1" gives mount dir "/bind" on "/dev/test1", while a
            // plain "/data" given second gets "/dev/test" plus entries.size(), that is
            // "/dev/test1".
            size_t split = mount.first.find('=');
            entry.mountDir = mount.first.substr(0, split);
            entry.device = split == std::string::npos ? "/dev/test" + std::to_string(entries.size())
                                                      : mount.first.substr(split + 1);
            entry.fsType = mount.second;
            entry.options = "rw";
            entry.index = static_cast<long long>(entries.size());
            entries.push_back(entry);
        }
        // The injected entries make up the whole mount table seen by the backup until the next
        // Inject.
        MountTable::Instance().Inject(entries);
    }

    // The backup content, one item per text, in order, the texts as they stand.
    void Content(const std::vector<std::string>& texts)
    {
        CsSnapContentPtr content(new CsFileSystemUNIXSnapContent);
        content->AddOptions(0x4);  // two items on one volume are the point of some tests
        for (std::string text : texts) {
            // A text that cannot be added stops the test and names that text.
            ASSERT_FALSE(content->AddItem(text).IsError()) << text;
        }
        // Replaces whatever content the bag held before.
        Bag().m_ptrBackupContent = content;
    }

    // Writes FileSystemAgent/nDoQuiesce; in these tests only the value 1, with the software
    // provider off, makes the program run, while an absent value or 0 runs nothing.
    static void DoQuiesce(long long value)
    {
        ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nDoQuiesce", value);
    }

    // The freeze program's runs, in order, each "[mode][--][mount point]".
    std::vector<std::string> ProgramCalls() const { return m_Stand.Calls(); }
    // Forgets the runs recorded so far so that a following check sees only the runs of the next
    // step.
    void ClearProgramCalls() { m_Stand.ClearCalls(); }

    // Copies the backup's record of the mounts it froze, in the record's own iteration order.
    std::vector<std::string> Frozen() const
    {
        return std::vector<std::string>(m_Unix->m_XfsFrozenMounts.begin(), m_Unix->m_XfsFrozenMounts.end());
    }
    // The volume names keyed in the backup's data-classifier handle map, one per volume whose
    // database is held open.
    std::vector<std::string> DCHandles() const
    {
        std::vector<std::string> volumes;
        for (const auto& entry : m_Unix->m_DCDBHandles) {
            volumes.push_back(entry.first);
        }
        return volumes;
    }
    // The mount points of the databases the service currently holds open.
    static std::vector<std::string> OpenDatabases()
    {
        std::vector<std::string> volumes;
        for (const UdcService::OpenDatabase& open : UdcService::Instance().OpenDatabases()) {
            volumes.push_back(open.mountPoint);
        }
        return volumes;
    }

    std::unique_ptr<FreezeBackup> m_Unix;
    XfsFreezeStandIn m_Stand;
};

// ---------------------------------------------------------------------------------------------
// The data-classifier option

TEST_F(UNIXFreezeTest, DataClassifierOptionByApplicationTypeFlagAndLibrary)
{
    // The five reasons, each compared only up to and including " DLL", so the library path that
    // follows is checked separately.
    const std::string load = "Could not load DLL";
    const std::string freeze = "Could not obtain address of Freeze in DLL";
    const std::string unfreeze = "Could not obtain address of UnFreeze in DLL";
    const std::string open = "Could not obtain address of UdcOpenDB in DLL";
    const std::string close = "Could not obtain address of UdcCloseDB in DLL";
    struct Case {
        long long appType;
        bool flag;
        UdcFreezeBaseDir::Content library;
        bool flagAfter;
        bool loaded;
        std::vector<std::string> reasons;  // the info lines that say why the classifier is off
    } cases[] = {
        {29, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        {17, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        {19, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        {21, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        {36, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        {64, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        {74, true, UdcFreezeBaseDir::WithFixture, true, true, {}},
        // Outside the list: nothing is loaded and the flag stays as the subclient set it.
        {33, true, UdcFreezeBaseDir::WithFixture, true, false, {}},
        {29, false, UdcFreezeBaseDir::WithFixture, false, false, {}},
        {29, true, UdcFreezeBaseDir::Empty, false, false, {load, freeze, unfreeze, open, close}},
        {29, true, UdcFreezeBaseDir::WithoutDB, false, false, {open, close}},
    };
    // Cases differ in application type, subclient flag and library content; the expected flag and
    // load state follow from them.
    for (const Case& c : cases) {
        SCOPED_TRACE("appType " + std::to_string(c.appType) + " flag " + std::to_string(c.flag) + " library " +
                     std::to_string(c.library));
        // Each case gets a new backup object so that entries loaded by an earlier case do not
        // count.
        FreshCase();
        UdcFreezeBaseDir base(c.library);

        // The option step returns true in every case here; a missing library or entry turns the
        // flag off instead of failing.
        EXPECT_TRUE(RunOption(c.flag, c.appType));
        EXPECT_EQ(c.flagAfter, Bag().IsUseDataClassifier());
        EXPECT_EQ(c.loaded, m_Unix->m_DCEntries.Loaded());
        std::vector<std::string> reasons;
        for (const std::string& line : Lines("Will not use DC.", LOG_INFO)) {
            // For "Could not load DLL <path>. Will not use DC." find(" DLL") hits the space before
            // DLL and +4 keeps "Could not load DLL".
            reasons.push_back(line.substr(0, line.find(" DLL") + 4));
            EXPECT_NE(std::string::npos, line.find(base.LibraryPath())) << line;
        }
        // An empty directory yields all five reasons in order; a library without DB entries yields
        // only the open and close ones, so Freeze and UnFreeze were resolved there.
        EXPECT_EQ(c.reasons, reasons);
        // A job without the flag is done before the summary line.
        std::vector<std::string> summary;
        // The summary line is traced only when the subclient flag is on; for 29 with an empty
        // library it ends "UseDataClassifier 0".
        if (c.flag) {
            summary.push_back("Unix DC, m_ptrJobBag->GetAppTypeID() " + std::to_string(c.appType) +
                              ", UseDataClassifier " + std::to_string(c.flagAfter ? 1 : 0));
        }
        EXPECT_EQ(summary, Lines("Unix DC,", LOG_TRACE));
    }
}

TEST_F(UNIXFreezeTest, DataClassifierOptionWithoutAUsableBaseDirectoryOrSubclientAnswer)
{
    // A base directory that is not a full path is never handed to the loader.
    UdcFreezeBaseDir base;
    // With the base home directory "relative" the path is logged as "relative/libudcclient.so",
    // yet CYqLibrary::Load is never called.
    ZTConfigStore::Instance().SetString(ZTPI_PlatformBase::kSection, ZTPI_PlatformBase::kBaseHomeDirectory, "relative");
    EXPECT_TRUE(RunOption(true, 29));
    EXPECT_FALSE(Bag().IsUseDataClassifier());
    EXPECT_EQ(0u, Calls().Count("CYqLibrary::Load"));
    EXPECT_EQ(1u, Lines("Could not load DLL relative/libudcclient.so. Will not use DC.", LOG_INFO).size());

    // The subclient's answer cannot be read: false, and nothing is loaded.
    m_Unix.reset(new FreezeBackup);
    // Reading the subclient's flag fails from its first call, so the option step returns false and
    // loads no entries.
    Calls().FailFrom("Subclient::isUseDCforBackup", 1);
    EXPECT_FALSE(RunOption(true, 29));
    EXPECT_FALSE(m_Unix->m_DCEntries.Loaded());
}

// ---------------------------------------------------------------------------------------------
// The data-classifier freeze and release

TEST_F(UNIXFreezeTest, EachVolumeIsFrozenAndOpenedOnceAndReleasedOnce)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    Mounts({{"/", "ext4"}, {"/data", "xfs"}, {"/other", "ext4"}});
    // Two items on /data; "/" holds every other path, so one item on no mount is made by hand.
    Content({"/data", "/data", "/other"});

    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    // Three items, two on /data: the classifier freezes /data once and /other once, in content
    // order.
    EXPECT_EQ((std::vector<std::string>{"/data", "/other"}), UdcService::Instance().Frozen());
    EXPECT_EQ((std::vector<std::string>{"/data", "/other"}), OpenDatabases());
    // The first opened database carries the reference time that PrepareJob set.
    EXPECT_EQ(1700000000, UdcService::Instance().OpenDatabases()[0].prevCatalogRefTime);
    EXPECT_EQ((std::vector<std::string>{"/data", "/other"}), DCHandles());
    EXPECT_EQ(2u, Calls().Count("UdcService::Freeze"));
    // The Freeze call's detail holds the volume and then the base directory, each in brackets.
    EXPECT_EQ(("[/data] [" + base.Path() + "]"), Calls().Journal("UdcService::Freeze")[0].detail);
    EXPECT_TRUE(ProgramCalls().empty()) << "nDoQuiesce is absent: no file system is frozen";
    // Three lines for three items: with nDoQuiesce absent the skip is logged per item, not per
    // volume.
    EXPECT_EQ(3u, Lines("Skipping volume quiesce", LOG_DETAIL).size());

    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());
    EXPECT_TRUE(OpenDatabases().empty());
    EXPECT_TRUE(DCHandles().empty());

    // An abort after the release releases nothing twice.
    Calls().ClearJournal();
    // A release with abort after a complete release calls no UdcService point at all.
    ASSERT_FALSE(m_Unix->UnquiesceResources(true).IsError());
    EXPECT_TRUE(Calls().Points("UdcService::").empty());
}

TEST_F(UNIXFreezeTest, AnItemOnNoMountIsFrozenUnderTheEmptyName)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    // The mount is gone by the time of the freeze.
    Mounts({{"/nowhere", "ext4"}});
    // The content is built while /nowhere is mounted; the table is then replaced by /data alone,
    // so at the freeze /nowhere matches no mount and its volume name is empty.
    Content({"/nowhere"});
    Mounts({{"/data", "ext4"}});
    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_EQ((std::vector<std::string>{""}), UdcService::Instance().Frozen());
    EXPECT_EQ((std::vector<std::string>{""}), DCHandles());
    EXPECT_FALSE(m_Unix->m_bDCFreezeDone) << "no volume of the content was frozen: the next phase is not told so";
    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());
}

TEST_F(UNIXFreezeTest, AVolumeThatFailsIsNotRecordedAndOneWithoutDatabaseIsReleasedAtOnce)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    Mounts({{"/a", "ext4"}, {"/b", "ext4"}, {"/c", "ext4"}});
    Content({"/a", "/b", "/c"});
    // Only the first Freeze (that of /a) and the first OpenDB fail; since /a never froze, the
    // first OpenDB is that of /b.
    Calls().FailNth("UdcService::Freeze", 1, CallFailure{1, "classifier busy"});
    Calls().FailNth("UdcService::OpenDB", 1, CallFailure{1, "database locked"});

    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError()) << "a data-classifier failure never fails the job";
    EXPECT_EQ((std::vector<std::string>{"/c"}), UdcService::Instance().Frozen()) << "/b was released at once";
    EXPECT_EQ((std::vector<std::string>{"/c"}), DCHandles());
    // The error lines name the volume, the base path and the injected text, one line per failed
    // volume.
    EXPECT_EQ((std::vector<std::string>{"Volume DC Freeze failed for /a, " + base.Path() + " (classifier busy)",
                                        "Volume DC DB open failed for /b, " + base.Path() + " (database locked)"}),
              Lines("Volume DC", LOG_ERROR));

    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());
    // Two UnFreeze calls: the immediate one for /b, whose database did not open, and the release
    // of /c.
    EXPECT_EQ(2u, Calls().Count("UdcService::UnFreeze"));
}

// A release that cannot close a database or unfreeze a volume logs it with the volume, keeps what
// is still held, and fails; the abort retries exactly that and succeeds.
TEST_F(UNIXFreezeTest, AFailedDataClassifierReleaseKeepsWhatIsHeldForTheAbort)
{
    struct Case {
        const char* failPoint;
        std::string line;                       // logged at error level for /a
        std::vector<std::string> openAfter;     // databases still open after the failed release
        std::vector<std::string> frozenAfter;   // volumes still frozen after it
        std::vector<std::string> abortCalls;    // the data-classifier calls of the abort
    } cases[] = {
        {"UdcService::CloseDB", "Volume DC DB close failed for /a (injected failure)", {"/a"}, {},
         {"UdcService::CloseDB"}},
        {"UdcService::UnFreeze", "Volume DC UnFreeze failed for /a, ", {}, {"/a"}, {"UdcService::UnFreeze"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failPoint);
        FreshCase();
        UdcFreezeBaseDir base;
        PrepareJob(true);
        Mounts({{"/a", "ext4"}, {"/b", "ext4"}});
        Content({"/a", "/b"});
        ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
        // The first call of the point during the release fails; /a is released before /b, so /a's
        // call fails and /b's succeeds.
        Calls().FailNth(c.failPoint, 1);

        CYqError released = m_Unix->UnquiesceResources(false);
        ASSERT_TRUE(released.IsError()) << "something is still held";
        EXPECT_TRUE(Says(released, "Failed to release the data classifier on one or more volumes"))
            << released.AsString();
        // The returned error carries the same per-volume line that was logged at error level.
        EXPECT_TRUE(Says(released, c.line)) << released.AsString();
        EXPECT_EQ(1u, Lines(c.line, LOG_ERROR).size());
        EXPECT_EQ(c.openAfter, OpenDatabases());
        EXPECT_EQ(c.frozenAfter, UdcService::Instance().Frozen());

        Calls().ClearJournal();
        CYqError aborted = m_Unix->UnquiesceResources(true);
        ASSERT_FALSE(aborted.IsError()) << aborted.AsString();
        // The abort repeats only the call that failed for /a, not the steps that had already
        // succeeded.
        EXPECT_EQ(c.abortCalls, Calls().Points("UdcService::")) << "only what was still held is retried";
        EXPECT_TRUE(OpenDatabases().empty());
        EXPECT_TRUE(UdcService::Instance().Frozen().empty());
        EXPECT_TRUE(DCHandles().empty());
        // After the abort the backup's list of classifier-frozen volumes is empty as well.
        EXPECT_TRUE(m_Unix->m_DCFrozenVolumes.empty());

        Calls().ClearJournal();
        // A further abort finds nothing held and calls no UdcService point.
        ASSERT_FALSE(m_Unix->UnquiesceResources(true).IsError());
        EXPECT_TRUE(Calls().Points("UdcService::").empty()) << "nothing is released twice";
    }
}

TEST_F(UNIXFreezeTest, AVolumeWithoutDatabaseThatCannotBeReleasedAtOnceIsReleasedLater)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    Mounts({{"/a", "ext4"}});
    Content({"/a"});
    // /a freezes, its database fails to open, and its immediate UnFreeze also fails, so /a stays
    // frozen without a handle.
    Calls().FailNth("UdcService::OpenDB", 1, CallFailure{1, "database locked"});
    Calls().FailNth("UdcService::UnFreeze", 1);

    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_EQ((std::vector<std::string>{"/a"}), UdcService::Instance().Frozen());
    EXPECT_EQ(1u, Lines("Volume DC UnFreeze failed for /a", LOG_ERROR).size());
    // No database was opened on any volume, so the job is not marked as frozen.
    EXPECT_FALSE(m_Unix->m_bDCFreezeDone);

    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());
    // The later release unfreezes /a; no CloseDB is made because no database was ever opened.
    EXPECT_EQ(0u, Calls().Count("UdcService::CloseDB"));
}

// Only a volume that was frozen and whose database was opened counts as a data-classifier freeze of
// the job; the mark outlives the release, since the next phase and the index read it afterwards.
TEST_F(UNIXFreezeTest, TheJobIsMarkedFrozenOnlyByAFreezeThatHeld)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    Mounts({{"/a", "ext4"}, {"/b", "ext4"}});
    Content({"/a", "/b"});
    // The first Freeze fails on /a and the first OpenDB, that of /b, fails, so no volume has both
    // a freeze and an open database.
    Calls().FailNth("UdcService::Freeze", 1, CallFailure{1, "classifier busy"});
    Calls().FailNth("UdcService::OpenDB", 1, CallFailure{1, "database locked"});
    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_FALSE(m_Unix->m_bDCFreezeDone) << "/a never froze, /b was released at once";
}

TEST_F(UNIXFreezeTest, AFreezeThatHeldMarksTheJobBeyondItsRelease)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    Mounts({{"/a", "ext4"}});
    Content({"/a"});
    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_TRUE(m_Unix->m_bDCFreezeDone);
    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
    // The release clears what is held but leaves the mark set.
    EXPECT_TRUE(m_Unix->m_bDCFreezeDone);
}

TEST_F(UNIXFreezeTest, AFlagWithoutLoadedEntriesTurnsTheClassifierOffInsteadOfCallingThem)
{
    UdcFreezeBaseDir base;
    ASSERT_TRUE(RunOption(true, 33));  // outside the list: flag on, nothing loaded
    Mounts({{"/data", "ext4"}});
    Content({"/data"});
    // The quiesce finds the flag on without loaded entries, turns it off, logs the reason once and
    // calls no UdcService point.
    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_FALSE(Bag().IsUseDataClassifier());
    EXPECT_EQ(1u,
              Lines("Data classifier library not loaded for application type 33. Will not use DC.", LOG_INFO).size());
    EXPECT_TRUE(Calls().Points("UdcService::").empty());
    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
}

// ---------------------------------------------------------------------------------------------
// The xfs freeze and thaw, against the stand-in program

TEST_F(UNIXFreezeTest, FreezesEachXfsFileSystemOnceByItsExactNameAndThawsInOrder)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    DoQuiesce(1);
    // "/bind=/dev/test1" shares the device of /data, the second entry and so "/dev/test1": the
    // same file system mounted twice.
    Mounts({{"/", "xfs"},
            {"/data", "xfs"},
            {"/mnt/a b;$(touch x)", "xfs"},
            {"/mnt/-dash", "xfs"},
            {"/ext", "ext4"},
            {"/bind=/dev/test1", "xfs"}});  // the file system of /data, mounted a second time
    Content({"/", "/data", "/data", "/mnt/a b;$(touch x)", "/mnt/-dash", "/ext", "/bind"});

    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    // Three runs: "/" is refused as the root, "/ext" is ext4, and /data runs once for its two
    // items and its second mount "/bind"; each run passes "--" before the mount point, so
    // "/mnt/-dash" is no option and the name with a space and "$(...)" arrives as one unchanged
    // argument.
    EXPECT_EQ((std::vector<std::string>{"[-f][--][/data]", "[-f][--][/mnt/a b;$(touch x)]", "[-f][--][/mnt/-dash]"}),
              ProgramCalls());
    EXPECT_EQ((std::vector<std::string>{"/data", "/mnt/a b;$(touch x)", "/mnt/-dash"}), Frozen());
    EXPECT_EQ((std::vector<std::string>{"Not freezing root mount point = [/]"}), Lines("Not freezing root", LOG_ERROR));
    // The data classifier goes by mount point, the root and the second mount included.
    EXPECT_EQ((std::vector<std::string>{"/", "/bind", "/data", "/ext", "/mnt/-dash", "/mnt/a b;$(touch x)"}),
              UdcService::Instance().Frozen());
    // One trace line for the one ext4 mount.
    EXPECT_EQ(1u, Lines("File system is NOT xfs, not freezing. file system type = [ext4]", LOG_TRACE).size());
    // The info line records the nDoQuiesce value that allowed the xfs freezes.
    EXPECT_FALSE(Lines("Registry key [FileSystemAgent/nDoQuiesce] exists with value 1", LOG_INFO).empty());

    ClearProgramCalls();
    ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
    // The thaw runs the same three mount points in the order they were frozen.
    EXPECT_EQ((std::vector<std::string>{"[-u][--][/data]", "[-u][--][/mnt/a b;$(touch x)]", "[-u][--][/mnt/-dash]"}),
              ProgramCalls());
    EXPECT_TRUE(Frozen().empty());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());

    ClearProgramCalls();
    ASSERT_FALSE(m_Unix->UnquiesceResources(true).IsError());
    // A release with abort after a complete thaw finds no recorded mount and runs the program for
    // nothing.
    EXPECT_TRUE(ProgramCalls().empty()) << "an abort after the thaw thaws nothing twice";
}

TEST_F(UNIXFreezeTest, NoXfsCommandWithoutTheSettingOrWithTheSoftwareProvider)
{
    struct Case {
        bool setting;
        long long value;
        bool softwareProvider;
    } cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " " + std::to_string(c.value) + " " +
                     std::to_string(c.softwareProvider));
        FreshCase();
        UdcFreezeBaseDir base;
        PrepareJob(true);
        Bag().SetUseSoftwareProvider(c.softwareProvider);
        if (c.setting) {
            DoQuiesce(c.value);
        }
        Mounts({{"/data", "xfs"}});
        Content({"/data"});

        ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
        EXPECT_EQ((std::vector<std::string>{"/data"}), UdcService::Instance().Frozen())
            << "the classifier still freezes";
        ASSERT_FALSE(m_Unix->UnquiesceResources(false).IsError());
        EXPECT_TRUE(UdcService::Instance().Frozen().empty());
        EXPECT_TRUE(ProgramCalls().empty());
        // Not even a process start is attempted, so the decision is made before any program is
        // launched.
        EXPECT_EQ(0u, Calls().Count("ZtProcess::Start"));
    }
}

TEST_F(UNIXFreezeTest, AFreezeFailureStopsTheLoopAndTheAbortThawsWhatWasFrozen)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    DoQuiesce(1);
    Mounts({{"/a", "xfs"}, {"/b", "xfs"}, {"/c", "xfs"}});
    Content({"/a", "/b", "/c"});
    // The program fails on /b; /a was frozen before it and /c comes after.
    m_Stand.Fail("/b");

    CYqError result = m_Unix->QuiesceResources(false);
    ASSERT_TRUE(result.IsError());
    // The program's own status and error output lie beneath the step's text.
    const std::string busy = "xfs_freeze: cannot freeze filesystem at /b: Device or resource busy";
    // The error's integer code is the program's exit status 1, and its text includes the program's
    // own error output.
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << result.AsString();
    EXPECT_TRUE(Says(result, "exited with status 1: " + busy)) << result.AsString();
    EXPECT_TRUE(Says(result, "Failed to freeze xfs filesystem mounted on [/b], rc 1, Error = [" + busy + "]"))
        << result.AsString();
    EXPECT_EQ((std::vector<std::string>{"/a"}), Frozen());
    EXPECT_EQ((std::vector<std::string>{"/a"}), m_Stand.Frozen());
    // /b's classifier freeze came before its failed xfs freeze, and the loop stopped before /c.
    EXPECT_EQ((std::vector<std::string>{"/a", "/b"}), UdcService::Instance().Frozen()) << "/c gets neither freeze";
    EXPECT_EQ(1u, Lines("Failed to freeze xfs filesystem mounted on [/b], rc 1", LOG_ERROR).size());

    ClearProgramCalls();
    ASSERT_FALSE(m_Unix->UnquiesceResources(true).IsError());
    // The abort thaws /a alone, the only mount the backup recorded as frozen, and also releases
    // the classifier volumes.
    EXPECT_EQ((std::vector<std::string>{"[-u][--][/a]"}), ProgramCalls());
    EXPECT_TRUE(Frozen().empty());
    EXPECT_TRUE(m_Stand.Frozen().empty());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());
}

TEST_F(UNIXFreezeTest, AFailedThawStaysListedForTheNextReleaseWhileTheRestIsReleased)
{
    UdcFreezeBaseDir base;
    PrepareJob(true);
    DoQuiesce(1);
    Mounts({{"/a", "xfs"}, {"/b", "xfs"}, {"/c", "xfs"}});
    Content({"/a", "/b", "/c"});
    ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
    // All three froze; only the thaw of /b is made to fail.
    m_Stand.Fail("/b");
    ClearProgramCalls();

    CYqError result = m_Unix->UnquiesceResources(false);
    ASSERT_TRUE(result.IsError());
    const std::string refused = "xfs_freeze: cannot unfreeze filesystem mounted at /b: Operation not permitted";
    EXPECT_TRUE(Says(result, "Failed to un-quiesce one or more xfs filesystem")) << result.AsString();
    EXPECT_TRUE(Says(result, "exited with status 1: " + refused)) << result.AsString();
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << result.AsString();
    // The release tries every recorded mount even after /b fails, then keeps /b alone in its
    // record.
    EXPECT_EQ((std::vector<std::string>{"[-u][--][/a]", "[-u][--][/b]", "[-u][--][/c]"}), ProgramCalls());
    EXPECT_EQ((std::vector<std::string>{"/b"}), Frozen());
    EXPECT_EQ((std::vector<std::string>{"/b"}), m_Stand.Frozen());
    EXPECT_EQ(1u, Lines("Failed to un-quiesce xfs filesystem mounted on [/b], Error = [" + refused + "]", LOG_ERROR)
                      .size());
    EXPECT_TRUE(UdcService::Instance().Frozen().empty()) << "the classifier does not wait for the file systems";

    // With normal behavior restored, the abort thaws /b only and calls no UdcService point, since
    // the classifier was already released.
    m_Stand.Behave();
    ClearProgramCalls();
    Calls().ClearJournal();
    ASSERT_FALSE(m_Unix->UnquiesceResources(true).IsError());
    EXPECT_EQ((std::vector<std::string>{"[-u][--][/b]"}), ProgramCalls());
    EXPECT_TRUE(Frozen().empty());
    EXPECT_TRUE(m_Stand.Frozen().empty());
    EXPECT_TRUE(Calls().Points("UdcService::").empty());
}

// The thaw releases what the job's record says it froze: whatever the software-provider option
// reads at thaw time, and whether or not it can be read then or could be read at freeze time.
TEST_F(UNIXFreezeTest, TheThawReleasesWhatTheJobFrozeWhateverTheOptionReadsNow)
{
    const std::string providerKey = key::idJobOptionUseSoftwareProvider;
    struct Case {
        const char* name;
        bool providerAtFreeze;  // what the bag holds at freeze time
        bool failReadAtFreeze;
        bool providerAtThaw;  // what the bag holds at thaw time
        bool failReadAtThaw;
        bool frozen;  // the freeze took place (a failed read counts as "no provider")
    } cases[] = {
        {"the read fails at freeze time and says yes at thaw time", true, true, true, false, true},
        {"no at freeze time, the read fails at thaw time", false, false, false, true, true},
        {"no at freeze time, yes at thaw time", false, false, true, false, true},
        {"yes at freeze time, no at thaw time", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        PrepareJob(false);
        DoQuiesce(1);
        Mounts({{"/a", "xfs"}});
        Content({"/a"});
        Bag().SetUseSoftwareProvider(c.providerAtFreeze);
        if (c.failReadAtFreeze) {
            // The quiesce reads the data-classifier flag, then the provider option.
            Calls().FailNth("CBag::Read", Calls().Count("CBag::Read") + 2);
        }

        ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
        if (c.failReadAtFreeze) {
            std::vector<std::string> failedReads;
            for (const CallRecord& call : Calls().Journal("CBag::Read")) {
                if (call.failed) {
                    failedReads.push_back(call.detail);
                }
            }
            ASSERT_EQ(std::vector<std::string>{providerKey}, failedReads);
        }
        // /a freezes unless the provider was on at freeze time; a failed read counts as off.
        EXPECT_EQ(c.frozen ? std::vector<std::string>{"/a"} : std::vector<std::string>{}, m_Stand.Frozen());

        Bag().SetUseSoftwareProvider(c.providerAtThaw);
        if (c.failReadAtThaw) {
            // Every read of the provider key fails; MayStayUnfired allows that failure never to
            // occur.
            Calls().FailWhere("CBag::Read", providerKey);
            Calls().MayStayUnfired("CBag::Read", "the release reads no option, so this read must never come");
        }
        Calls().ClearJournal();
        CYqError thawed = m_Unix->UnquiesceResources(false);
        ASSERT_FALSE(thawed.IsError()) << thawed.AsString();
        EXPECT_TRUE(m_Stand.Frozen().empty());
        EXPECT_TRUE(Frozen().empty());
        // One program start for the thaw when /a was frozen and none otherwise: the release goes
        // by the backup's record, not by the option.
        EXPECT_EQ(c.frozen ? 1u : 0u, Calls().Journal("ZtProcess::Start").size()) << "the thaw";
        for (const CallRecord& call : Calls().Journal("CBag::Read")) {
            EXPECT_NE(providerKey, call.detail) << "the release reads no option";
        }
        // m_Stand's runs are cleared by hand, since the next case reuses the same m_Stand.
        m_Stand.ClearCalls();
    }
}

// A freeze that ran but did not say how it went may have frozen the file system: the job fails,
// records the mount as possibly frozen, and the release (or the host's abort) thaws it. When the
// freeze had not taken effect, the thaw is answered "not frozen", which is as good as done.
TEST_F(UNIXFreezeTest, AFreezeOfUnknownOutcomeIsThawedByTheRelease)
{
    struct Case {
        const char* name;
        const char* failPoint;  // null: the program is killed as told below
        bool killBefore;
        bool killAfter;
        bool tookEffect;     // whether the file system really froze
        std::string reason;  // beneath the step's text
    } cases[] = {
        {"the wait failed", "ZtProcess::Wait", false, false, true, "Could not wait for ["},
        {"the status was unreadable", "ZtProcess::Status", false, false, true, "could not be read"},
        {"killed after it froze", nullptr, false, true, true, "was killed by signal 9"},
        {"killed before it froze", nullptr, true, false, false, "was killed by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        // m_Stand outlives FreshCase, so each case restores its normal behavior and clears its
        // runs.
        m_Stand.Behave();
        m_Stand.ClearCalls();
        PrepareJob(false);
        DoQuiesce(1);
        Mounts({{"/a", "xfs"}, {"/b", "xfs"}});
        Content({"/a", "/b"});
        if (c.failPoint != nullptr) {
            // The first Wait or Status call belongs to the freeze of /a, the first mount visited.
            Calls().FailNth(c.failPoint, 1);
        }
        if (c.killBefore) {
            m_Stand.KillBeforeActing("/a");
        }
        if (c.killAfter) {
            m_Stand.KillAfterActing("/a");
        }

        CYqError frozen = m_Unix->QuiesceResources(false);
        ASSERT_TRUE(frozen.IsError()) << "a freeze of unknown outcome fails the job";
        EXPECT_TRUE(Says(frozen, "Failed to freeze xfs filesystem mounted on [/a]")) << frozen.AsString();
        EXPECT_TRUE(Says(frozen, c.reason)) << frozen.AsString();
        EXPECT_EQ(c.tookEffect ? std::vector<std::string>{"/a"} : std::vector<std::string>{}, m_Stand.Frozen());
        // /a is recorded as frozen although its outcome is unknown, and the loop stops before /b.
        EXPECT_EQ(std::vector<std::string>{"/a"}, Frozen()) << "/b is not visited";
        // /a is also kept among the mounts that may be frozen, which the release clears once it
        // settles them.
        EXPECT_EQ(1u, m_Unix->m_XfsPossiblyFrozen.count("/a"));
        EXPECT_EQ(1u, Lines("xfs filesystem mounted on [/a] may be frozen", LOG_ERROR).size());

        m_Stand.Behave();
        CYqError released = m_Unix->UnquiesceResources(true);
        ASSERT_FALSE(released.IsError()) << released.AsString();
        // m_Stand's runs hold the freeze of /a and then the abort's thaw of it; /b is never
        // touched.
        EXPECT_EQ((std::vector<std::string>{"[-f][--][/a]", "[-u][--][/a]"}), m_Stand.Calls());
        EXPECT_TRUE(m_Stand.Frozen().empty());
        EXPECT_TRUE(Frozen().empty());
        EXPECT_TRUE(m_Unix->m_XfsPossiblyFrozen.empty());
        // When the kill came before the freeze, the thaw is answered "not frozen" and only that
        // case logs it at info level.
        EXPECT_EQ(c.tookEffect ? 0u : 1u,
                  Lines("xfs filesystem mounted on [/a] was not frozen: nothing to thaw", LOG_INFO).size());
    }
}

// A thaw that did not say how it went keeps the mount for the next release, which finds it thawed
// ("not frozen": done) or still frozen (thawed then). A file system that someone else thawed is
// no longer the job's to hold.
TEST_F(UNIXFreezeTest, AThawOfUnknownOutcomeIsTriedAgainAndANotFrozenAnswerIsDone)
{
    struct Case {
        const char* name;
        const char* failPoint;
        bool killBefore;
        bool thawedByAnother;
        std::vector<std::string> frozenAfterFirst;  // by the stand-in's record
        const char* lastLine;                       // the release's line about the answer "not frozen"
    } cases[] = {
        {"the wait failed", "ZtProcess::Wait", false, false, {}, "was not frozen: nothing to thaw"},
        {"the status was unreadable", "ZtProcess::Status", false, false, {}, "was not frozen: nothing to thaw"},
        {"killed before it thawed", nullptr, true, false, {"/a"}, nullptr},
        {"thawed by another", nullptr, false, true, {}, "was no longer frozen: it was thawed by another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        m_Stand.Behave();
        PrepareJob(false);
        DoQuiesce(1);
        Mounts({{"/a", "xfs"}});
        Content({"/a"});
        ASSERT_FALSE(m_Unix->QuiesceResources(false).IsError());
        if (c.failPoint != nullptr) {
            // The second Wait or Status call fails: the first one belongs to the freeze done
            // above, so this hits the thaw.
            Calls().FailNth(c.failPoint, 2);
        }
        if (c.killBefore) {
            m_Stand.KillBeforeActing("/a");
        }
        if (c.thawedByAnother) {
            // The file system is thawed outside the job first, so the release's thaw is answered
            // "not frozen", logged at error level, and counted as done.
            ASSERT_TRUE(ZtProcess::Run(m_Stand.Program(), {"-u", "--", "/a"}).Succeeded());
        }

        CYqError first = m_Unix->UnquiesceResources(false);
        if (c.thawedByAnother) {
            ASSERT_FALSE(first.IsError()) << first.AsString();
            EXPECT_TRUE(Frozen().empty());
            EXPECT_EQ(1u, Lines(c.lastLine, LOG_ERROR).size());
            continue;
        }
        ASSERT_TRUE(first.IsError());
        EXPECT_TRUE(Says(first, "Failed to un-quiesce one or more xfs filesystem")) << first.AsString();
        // After a lost wait or status the thaw did take effect; after a kill before acting /a is
        // still frozen, yet in both cases the backup keeps /a.
        EXPECT_EQ(c.frozenAfterFirst, m_Stand.Frozen());
        EXPECT_EQ(std::vector<std::string>{"/a"}, Frozen());

        m_Stand.Behave();
        CYqError second = m_Unix->UnquiesceResources(true);
        ASSERT_FALSE(second.IsError()) << second.AsString();
        EXPECT_TRUE(m_Stand.Frozen().empty());
        EXPECT_TRUE(Frozen().empty());
        // The second release logs the "not frozen" answer only where the first release had already
        // thawed /a.
        if (c.lastLine != nullptr) {
            EXPECT_EQ(1u, Lines(c.lastLine, LOG_INFO).size());
        }
    }
}

TEST_F(UNIXFreezeTest, AFileSystemOfUnknownTypeFailsTheFreezeInsteadOfBeingSnapshottedUnfrozen)
{
    PrepareJob(false);
    DoQuiesce(1);
    Mounts({{"/a", "xfs"}});
    Content({"/a"});
    // The first file-system-type lookup fails, so the freeze stops with an error before any
    // program run.
    Calls().FailNth("skipFS::GetFsType", 1);
    CYqError result = m_Unix->QuiesceResources(false);
    EXPECT_TRUE(Says(result, "Cannot tell the file system type of mount point [/a] to decide its freeze"))
        << result.AsString();
    EXPECT_TRUE(ProgramCalls().empty());
    EXPECT_TRUE(Frozen().empty());
}

TEST_F(UNIXFreezeTest, AProgramThatCannotStartFailsTheFreeze)
{
    PrepareJob(false);
    DoQuiesce(1);
    Mounts({{"/a", "xfs"}});
    Content({"/a"});
    // The start failure's errno EAGAIN and its text are carried in the returned error.
    Calls().FailNth("ZtProcess::Start", 1, CallFailure{EAGAIN, "no more processes"});
    CYqError result = m_Unix->QuiesceResources(false);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EAGAIN)) << result.AsString();
    EXPECT_TRUE(Says(result, "no more processes")) << result.AsString();
    EXPECT_TRUE(Frozen().empty());

    // A program path that does not exist also fails the freeze and records no mount.
    m_Unix->SetXfsFreezeProgram(m_Stand.Program() + ".missing");
    EXPECT_TRUE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_TRUE(Frozen().empty());
}

// ---------------------------------------------------------------------------------------------
// A real xfs file system

TEST_F(UNIXFreezeTest, FreezesAndThawsARealXfsFileSystem)
{
    // The mount point name starts with a dash and holds a space and "$(...)"; the test is skipped
    // when no xfs file system can be made here.
    XfsFileSystem fs("-data dir;$(touch x)");
    if (!fs.Ready()) {
        GTEST_SKIP() << fs.Reason();
    }
    PrepareJob(false);
    // Uses the real freeze program instead of m_Stand's.
    m_Unix->SetXfsFreezeProgram(XfsFileSystem::kXfsFreeze);
    DoQuiesce(1);
    Content({fs.MountPoint()});
    // The content item's text must equal the mount point for the freeze to find the mount.
    ASSERT_EQ(fs.MountPoint(), Bag().m_ptrBackupContent->ItemListBegin()[0]->AsString());

    CYqError frozen = m_Unix->QuiesceResources(false);
    ASSERT_FALSE(frozen.IsError()) << frozen.AsString();
    EXPECT_TRUE(fs.IsFrozen());
    EXPECT_EQ((std::vector<std::string>{fs.MountPoint()}), Frozen());

    CYqError thawed = m_Unix->UnquiesceResources(false);
    ASSERT_FALSE(thawed.IsError()) << thawed.AsString();
    EXPECT_FALSE(fs.IsFrozen());
    EXPECT_TRUE(Frozen().empty());

    // A freeze whose end was lost froze the file system; the release thaws it, and a later release
    // that the real program answers "not frozen" is done.
    Calls().FailNth("ZtProcess::Wait", Calls().Count("ZtProcess::Wait") + 1);
    // The next Wait fails: the real freeze took effect, so the job fails yet records the mount.
    ASSERT_TRUE(m_Unix->QuiesceResources(false).IsError());
    EXPECT_TRUE(fs.IsFrozen());
    EXPECT_EQ((std::vector<std::string>{fs.MountPoint()}), Frozen());
    // Thawing outside the job makes the abort's thaw get the real program's "not frozen" answer,
    // which the release takes as done.
    ASSERT_TRUE(fs.Thaw());
    thawed = m_Unix->UnquiesceResources(true);
    ASSERT_FALSE(thawed.IsError()) << thawed.AsString();
    EXPECT_TRUE(Frozen().empty());
    EXPECT_EQ(1u, Lines("was not frozen: nothing to thaw", LOG_INFO).size());
}

}  // namespace
