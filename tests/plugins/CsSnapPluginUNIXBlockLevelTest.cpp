/*
 * Tests for the UNIX block-level plugin. They cover when it takes part and how Initialize reads
 * job options. They also cover how it detects ZFS content from the mount table, loads the
 * block-level library by full path and configures the device config handler, and how MidSnap and
 * PostSnap hand the snapshot's volume records to that handler. SetUp builds a base directory
 * holding the library, a mount table, a block-level job bag with command-line arguments, and a
 * plugin given both bags. Failures are arranged through the call journal, and each journal
 * record's detail text shows what a call received.
 */
#include <cerrno>
#include <dlfcn.h>

#include "content/CsSnapContent.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/snapmanager/SMVolSnapInfo.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/management/ZTPI_Focus.h"
#include "plugins/CsSnapPluginUNIXBlockLevel.h"
#include "tests/platform/BlkLvlBaseDir.h"
#include "tests/plugins/MountTableFixture.h"
#include "tests/plugins/PluginTest.h"

namespace {

// Journal key of the handler's task call; MidSnap records one with post=0 and PostSnap one with
// post=1.
const char* const kExecute = "ZtDeviceConfigHandler::ExecutePrePostSnapTask";

class CsSnapPluginUNIXBlockLevelTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        m_Base.reset(new BlkLvlBaseDir);  // after the reset of the stand-ins, which empties the settings
        m_Mounts.reset(new MountTableFixture);
        m_JobBag->SetBackupBlkLevel(true);
        // Passed to the handler unchanged; GetBlockDeviceConfigHandler records them space-joined
        // as "-j 4294967301 -a 2:7".
        m_JobBag->m_CommandLineArgs = {"-j", "4294967301", "-a", "2:7"};
        m_Plugin.reset(new CsSnapPluginUNIXBlockLevel);
        m_Plugin->PassBag(m_JobBag, m_SnapBag);
    }

    void TearDown() override
    {
        // Released in reverse order of creation, plugin first, before the base class tears down
        // the shared state.
        m_Plugin.reset();
        m_Mounts.reset();
        m_Base.reset();
        PluginTest::TearDown();
    }

    // The fields become one record "path|device|fstype|options|29|appId|2". The fstype and options
    // come from splitting the mount options at the last ':'. For example, "a:b:c" gives "a:b" and
    // "c", and "defaults" with no colon gives an empty fstype.
    void AddVolume(int volumeId, const std::string& path, const std::string& device, const std::string& options,
                   long long appId = 7)
    {
        SMVolumeInfo volume;
        volume.setSMVolumeId(volumeId);
        volume.setSourcePath(path);
        volume.setSourceDevice(device);
        volume.setMountOptions(options);
        volume.setAppTypeId(29);
        volume.setAppId(appId);
        volume.setTarnholdId(2);
        m_SnapBag->m_ptrVolSnapInfo->addVolume(volume, false);
    }

    // Adds the snapshot and a map entry tying it to the volume, the two things a snapshot record
    // needs.
    void AddSnap(int volumeId, int snapId, const std::string& snapDevice)
    {
        SMSnapInfo snap;
        snap.setSMSnapId(snapId);
        snap.setSnapSourceDevice(snapDevice);
        m_SnapBag->m_ptrVolSnapInfo->addSnap(snap);
        m_SnapBag->m_ptrVolSnapInfo->addVolSnapMap(SMVolSnapMapInfo(volumeId, snapId));
    }

    // What the handler received in its nth task call (from 1): the head and the volume records.
    std::string TaskHead(size_t nth)
    {
        std::string detail = TaskDetail(nth);
        // With no " [" the whole detail is returned, so a call without volume records yields its
        // full head.
        return detail.substr(0, detail.find(" ["));
    }
    std::vector<std::string> TaskVolumes(size_t nth)
    {
        std::string detail = TaskDetail(nth);
        std::vector<std::string> volumes;
        // Each " [" opens one record running to the next ']'. The +2 skips the space and bracket,
        // so " [/tank|…]" yields "/tank|…".
        for (size_t open = detail.find(" ["); open != std::string::npos; open = detail.find(" [", open + 1)) {
            size_t close = detail.find(']', open);
            volumes.push_back(detail.substr(open + 2, close - open - 2));
        }
        return volumes;
    }
    std::string TaskDetail(size_t nth)
    {
        std::vector<CallRecord> calls = Calls().Journal(kExecute);
        // Counts calls from 1; asking past the journal yields "(no call)" so the assertion fails
        // with a readable value.
        return nth <= calls.size() ? calls[nth - 1].detail : std::string("(no call)");
    }

    // RTLD_NOLOAD returns a handle only if the library is already mapped and never loads it. The
    // dlclose drops the reference that this dlopen added.
    static bool IsMapped(const std::string& path)
    {
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr) {
            return false;
        }
        dlclose(handle);
        return true;
    }

    std::unique_ptr<BlkLvlBaseDir> m_Base;
    std::unique_ptr<MountTableFixture> m_Mounts;
    boost::shared_ptr<CsSnapPluginUNIXBlockLevel> m_Plugin;
};

// Disabled, it returns NOT_FOUND, and each captured line must sit at LOG_TRACE or beyond in level
// order. Enabled, it logs the trace line.
TEST_F(CsSnapPluginUNIXBlockLevelTest, TakesPartOnlyInBlockLevelJobs)
{
    m_JobBag->SetBackupBlkLevel(false);
    m_Log->Clear();
    EXPECT_TRUE(FXErrorUtil::IsInt(m_Plugin->IsEnabled(), CSSNAP_ERR_NOT_FOUND));
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        EXPECT_GE(line.level, LOG_TRACE) << line.text;
    }
    m_JobBag->SetBackupBlkLevel(true);
    EXPECT_FALSE(m_Plugin->IsEnabled().IsError());
    EXPECT_TRUE(m_Log->Contains("Unix Block Level Plugin ENABLED", LOG_TRACE));
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, AnOptionThatCannotBeReadIsAnErrorNeverItsDefault)
{
    // Read as its default, a failed read would leave the plugin out of a block-level job, or
    // configure the library without the metadata the next phase is told of.
    m_JobBag->SetBackupBlkLevelMetadataCollected(true);
    // Fails only reads of this one option id, so other bag reads still succeed.
    Calls().FailWhere("CBag::Read", ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel, CallFailure{5, "bag busy"});
    CYqError enabled = m_Plugin->IsEnabled();
    ASSERT_TRUE(enabled.IsError());
    // A failed read must stay distinct from the not-enabled answer.
    EXPECT_FALSE(FXErrorUtil::IsInt(enabled, CSSNAP_ERR_NOT_FOUND)) << "never \"not enabled\"";
    EXPECT_TRUE(Contains(enabled, "Failed to read the block-level option of the job [JobOptionBackupBlkLevel]"))
        << enabled.AsString();
    EXPECT_TRUE(Contains(enabled, "bag busy"));
    // The failure is logged once at error level, not once per frame.
    EXPECT_EQ(1u, LinesWith(LOG_ERROR, "Failed to read the block-level option").size());

    // Clears the earlier rule so only the metadata option read fails during Initialize.
    Calls().Reset();
    Calls().FailWhere("CBag::Read", ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected,
                      CallFailure{5, "bag busy"});
    CYqError initialized = m_Plugin->Initialize();
    EXPECT_TRUE(Contains(initialized, "Failed to read the block-level metadata option of the job "
                                      "[JobOptionBackupBlkLevelMetadataCollected]"))
        << initialized.AsString();
    EXPECT_TRUE(Contains(initialized, "bag busy"));
    // Without the metadata flag, no handler is loaded and no configuration is written.
    EXPECT_FALSE(m_Plugin->HasDeviceConfigHandler());
    EXPECT_EQ(0u, Calls().Count("ZtDeviceConfigHandler::WriteConfig")) << "no library configured without metadata";
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, LoadsTheLibraryByFullPathAndConfiguresTheHandler)
{
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    EXPECT_TRUE(m_Plugin->HasDeviceConfigHandler());
    std::vector<CallRecord> load = Calls().Journal("CYqLibrary::Load");
    ASSERT_EQ(1u, load.size());
    // The load receives the base directory's full library path, not a bare name.
    EXPECT_EQ(m_Base->LibraryPath(), load[0].detail);
    EXPECT_EQ("-j 4294967301 -a 2:7", Calls().Journal("GetBlockDeviceConfigHandler")[0].detail);
    EXPECT_EQ("metadata=0 writeNow=1", Calls().Journal("ZtDeviceConfigHandler::WriteConfig")[0].detail);
    EXPECT_TRUE(m_Log->Contains("ZFS Content has not been detected", LOG_INFO));
    EXPECT_TRUE(m_Log->Contains("BlockLevel backup Meta data Collection is Not Enabled. from Job Bag", LOG_INFO));

    // A fresh plugin starts with no handler, so Initialize writes a configuration again. Clearing
    // the journal makes [0] this run's write.
    m_Plugin.reset(new CsSnapPluginUNIXBlockLevel);
    m_Plugin->PassBag(m_JobBag, m_SnapBag);
    m_JobBag->SetBackupBlkLevelMetadataCollected(true);
    Calls().ClearJournal();
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    EXPECT_EQ("metadata=1 writeNow=1", Calls().Journal("ZtDeviceConfigHandler::WriteConfig")[0].detail);
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, ExtentSizeComesFromTheSettingWhenItIsNotZero)
{
    struct Case {
        long long setting;  // -1: absent
        unsigned long long extentMB;
    } cases[] = {{-1, 4}, {0, 4}, {16, 16}};
    for (const Case& c : cases) {
        m_Log->Clear();
        Calls().ClearJournal();
        // Erased first so the previous case's value cannot carry over.
        ZTConfigStore::Instance().Erase("FileSystemAgent", "nExtentSizeForBlockFilterDriver");
        if (c.setting >= 0) {
            ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nExtentSizeForBlockFilterDriver", c.setting);
        }
        m_Plugin.reset(new CsSnapPluginUNIXBlockLevel);
        m_Plugin->PassBag(m_JobBag, m_SnapBag);
        ASSERT_FALSE(m_Plugin->Initialize().IsError()) << c.setting;
        ASSERT_FALSE(m_Plugin->MidSnap().IsError()) << c.setting;

        EXPECT_EQ(c.extentMB, m_Plugin->GetExtentSizeMB());
        // The "exists" line appears only for a positive setting, and its text names 16, the one
        // positive case.
        EXPECT_EQ(c.setting > 0, m_Log->Contains("Registry key [FileSystemAgent/nExtentSizeForBlockFilterDriver] "
                                                 "exists with value 16",
                                                 LOG_INFO))
            << c.setting;
        EXPECT_TRUE(m_Log->Contains("Will use " + std::to_string(c.extentMB) +
                                        "MB as Extent size for non QZBF volumes if supported",
                                    LOG_INFO))
            << c.setting;
        // The journal was cleared for this case, so task 1 is this case's MidSnap.
        EXPECT_NE(std::string::npos, TaskHead(1).find("extentMB=" + std::to_string(c.extentMB))) << c.setting;
    }
}

// A ZFS volume yields its own record plus one per snapshot. A snapshot record takes the volume
// device as its path and the snapshot device as its device, keeping the volume's fstype, options
// and ids. Snapshots of other volumes and map entries without a snapshot add nothing, so four
// volumes give six records.
TEST_F(CsSnapPluginUNIXBlockLevelTest, HandsEveryVolumeOverWithValuesOfItsOwn)
{
    AddVolume(1, "/tank", "tank/data", "zfs:rw", 11);
    AddSnap(1, 101, "tank/data@snap1");
    AddSnap(1, 102, "tank/data@snap2");
    m_SnapBag->m_ptrVolSnapInfo->addVolSnapMap(SMVolSnapMapInfo(1, 999));  // a map entry without a snapshot
    AddVolume(2, "/raw", "/dev/sdc1", "defaults", 12);                       // no ":" right after a ZFS volume
    AddVolume(3, "/home", "/dev/sdb1", "ext4:rw,noatime", 13);
    AddSnap(3, 103, "/dev/snap/home");  // a snapshot of a non-ZFS volume adds nothing
    AddVolume(4, "/x", "/dev/sdd1", "a:b:c", 14);
    m_JobBag->SetBackupType(1);
    // Recorded in decimal, so 0x30 shows as engine=48.
    m_JobBag->SetSnapEngineType(0x30);

    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    ASSERT_FALSE(m_Plugin->MidSnap().IsError());
    ASSERT_FALSE(m_Plugin->PostSnap().IsError());

    std::vector<std::string> expected{
        "/tank|tank/data|zfs|rw|29|11|2",
        "tank/data|tank/data@snap1|zfs|rw|29|11|2",
        "tank/data|tank/data@snap2|zfs|rw|29|11|2",
        "/raw|/dev/sdc1||defaults|29|12|2",
        "/home|/dev/sdb1|ext4|rw,noatime|29|13|2",
        "/x|/dev/sdd1|a:b|c|29|14|2",
    };
    EXPECT_EQ(expected, TaskVolumes(1));
    EXPECT_EQ(expected, TaskVolumes(2));  // built anew from the record for each task
    // backupType=1 gives fullRan=1; the two heads differ only in post.
    EXPECT_EQ("post=0 extentMB=4 backupType=1 engine=48 fullRan=1 volumes=6", TaskHead(1));
    EXPECT_EQ("post=1 extentMB=4 backupType=1 engine=48 fullRan=1 volumes=6", TaskHead(2));
    // Six records in each of the two tasks make twelve trace lines.
    EXPECT_EQ(12u, LinesWith(LOG_TRACE, "Added: Volume[").size());  // six records in each task
    EXPECT_TRUE(m_Log->Contains("Added: Volume[tank/data] Device[tank/data@snap2] FSType[zfs]", LOG_TRACE));
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, AnEmptyVolumeListStillReachesTheHandler)
{
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    ASSERT_FALSE(m_Plugin->MidSnap().IsError());
    // With no records, the detail is the head alone, and the handler is still called.
    EXPECT_EQ("post=0 extentMB=4 backupType=0 engine=0 fullRan=1 volumes=0", TaskDetail(1));
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, BusyVolumeBecomesNotSupportedOnlyWithTheSoftwareProvider)
{
    struct Case {
        bool softwareProvider;
        int handlerErrno;
        bool mapped;
    } cases[] = {{true, EBUSY, true}, {false, EBUSY, false}, {true, EIO, false}};
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    for (const Case& c : cases) {
        std::string label = std::to_string(c.softwareProvider) + "/" + std::to_string(c.handlerErrno);
        m_Log->Clear();
        m_JobBag->SetUseSoftwareProvider(c.softwareProvider);
        // Count+1 targets the next task call, the one this case's PostSnap makes, whatever ran
        // before.
        Calls().FailNth(kExecute, Calls().Count(kExecute) + 1, CallFailure{c.handlerErrno, "volume is busy"});

        CYqError result = m_Plugin->PostSnap();
        ASSERT_TRUE(result.IsError()) << label;
        if (c.mapped) {
            // The remapped error replaces the handler's error code and text.
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, 774)) << label;
            EXPECT_EQ("Blocklevel backup with Native engine for a volume configured as part of multiple subclients "
                      "is not supported",
                      result.Details()->m_Frames[0].message);
        } else {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(result, c.handlerErrno)) << label;
            EXPECT_EQ(1u, result.Details()->m_Frames.size()) << label;  // as the handler gave it
        }
        std::vector<std::string> errors = LinesAt(LOG_ERROR);
        ASSERT_EQ(1u, errors.size()) << label;
        // Either way, exactly one error line is logged. It names POST_SNAP and quotes the
        // handler's text.
        EXPECT_EQ(0u, errors[0].find("HandleBlockLevelConfig-ExecutePrePostSnapTask failed for [POST_SNAP], error="));
        EXPECT_NE(std::string::npos, errors[0].find("volume is busy"));
    }
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, LoadFailuresAreNamedAndLeaveNoHandler)
{
    // MissingLibrary and MissingSymbol use base directories without the library or without its
    // entry symbol. NullHandler makes the entry return nothing. RelativeBase and NoBase make the
    // base directory unusable before any load.
    enum Arrangement { MissingLibrary, MissingSymbol, NullHandler, RelativeBase, NoBase };
    struct Case {
        const char* label;
        Arrangement arrangement;
        const char* text;
    } cases[] = {
        {"missing library", MissingLibrary, "Failed to load library <"},
        {"missing symbol", MissingSymbol, "GetBlockDeviceConfigHandler symbol not found"},
        {"null handler", NullHandler, "Failed to instantiate DeviceConfigHandler"},
        {"relative base", RelativeBase,
         "Failed to load library <relative/Base/libZtBlkLvl.so>:the installation base directory [relative/Base] "
         "is not a full path"},
        {"no base", NoBase, "Failed to load library <libZtBlkLvl.so>:the installation base directory [] is not"},
    };
    for (const Case& c : cases) {
        Calls().ClearJournal();
        std::unique_ptr<BlkLvlBaseDir> base;
        switch (c.arrangement) {
        case MissingLibrary:
            base.reset(new BlkLvlBaseDir(BlkLvlBaseDir::Empty));
            break;
        case MissingSymbol:
            base.reset(new BlkLvlBaseDir(BlkLvlBaseDir::WithoutEntry));
            break;
        case NullHandler:
            base.reset(new BlkLvlBaseDir);
            Calls().FailNth("GetBlockDeviceConfigHandler", Calls().Count("GetBlockDeviceConfigHandler") + 1);
            break;
        case RelativeBase:
            ZTConfigStore::Instance().SetString("Installation", "sBaseHomeDirectory", "relative/Base");
            break;
        case NoBase:
            Calls().FailNth("ZTPI_PlatformBase::getBaseHomeDirectory",
                            Calls().Count("ZTPI_PlatformBase::getBaseHomeDirectory") + 1);
            break;
        }
        // Each case uses its own plugin so no handler from an earlier case is present.
        CsSnapPluginUNIXBlockLevel plugin;
        plugin.PassBag(m_JobBag, m_SnapBag);
        CYqError result = plugin.Initialize();
        ASSERT_TRUE(result.IsError()) << c.label;
        EXPECT_TRUE(Contains(result, c.text)) << c.label << ": " << result.AsString();
        // The outermost frame names Initialize, whichever inner step failed.
        EXPECT_NE(std::string::npos, result.Details()->m_Frames.back().function.find("Initialize")) << c.label;
        EXPECT_FALSE(plugin.HasDeviceConfigHandler()) << c.label;
        // A failed Initialize leaves no handler, so a later task is refused rather than run.
        CYqError later = plugin.MidSnap();
        EXPECT_TRUE(FXErrorUtil::IsWin32(later, 774)) << c.label;
        EXPECT_TRUE(Contains(later, "Invalid device config handler")) << c.label;

        switch (c.arrangement) {
        case MissingLibrary:
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, 1627));
            // The message names the full path that was tried.
            EXPECT_TRUE(Contains(result, "Failed to load library <" + base->LibraryPath() + ">:"));
            break;
        case NullHandler:
            // A handler entry that returns nothing is reported as ENOMEM.
            EXPECT_TRUE(FXErrorUtil::IsErrNo(result, ENOMEM));
            break;
        case RelativeBase:
        case NoBase:
            // Never handed to the loader: a bare name would be looked up on the library search path.
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, 1627));
            EXPECT_EQ(0u, Calls().Journal("CYqLibrary::Load").size()) << c.label;
            break;
        default:
            break;
        }
    }
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, LoadingTheHandlerWithoutAJobBagFailsAndLoadsNothing)
{
    CsSnapPluginUNIXBlockLevel plugin;
    CYqError result = plugin.LoadDeviceConfigHandler();
    // Without a job bag there are no command-line arguments to pass, and the load fails before
    // touching the library.
    EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_FAILED));
    EXPECT_FALSE(plugin.HasDeviceConfigHandler());
    EXPECT_TRUE(Calls().Journal("CYqLibrary::Load").empty());
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, AFailedConfigurationWriteKeepsTheHandlerAndARetryWritesItAgain)
{
    // Only the first write fails; the retry's write succeeds.
    Calls().FailNth("ZtDeviceConfigHandler::WriteConfig", 1, CallFailure{EIO, "cannot write config"});
    CYqError result = m_Plugin->Initialize();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EIO));
    EXPECT_TRUE(Contains(result, "BlockDeviceConfigHandler Write failed"));
    // The loaded handler is kept even though configuring it failed.
    EXPECT_TRUE(m_Plugin->HasDeviceConfigHandler());

    // The kept handler is configured again; the library is not asked for another.
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    EXPECT_EQ(1u, Calls().Count("GetBlockDeviceConfigHandler"));
    EXPECT_EQ(2u, Calls().Count("ZtDeviceConfigHandler::WriteConfig"));
    m_Plugin.reset();
    // Destroying the plugin does not destroy its handler.
    EXPECT_EQ(0u, Calls().Count("ZtDeviceConfigHandler::~ZtDeviceConfigHandler"));
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, NeverDeletesTheHandlerNorUnloadsTheLibrary)
{
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    EXPECT_TRUE(IsMapped(m_Base->LibraryPath()));
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    // A second Initialize reuses the held handler instead of asking the library again.
    EXPECT_EQ(1u, Calls().Count("GetBlockDeviceConfigHandler"));  // at most one handler per plugin
    ASSERT_FALSE(m_Plugin->MidSnap().IsError());

    m_Plugin.reset();
    EXPECT_EQ(0u, Calls().Count("ZtDeviceConfigHandler::~ZtDeviceConfigHandler"));
    // The library stays mapped after the plugin is gone.
    EXPECT_TRUE(IsMapped(m_Base->LibraryPath()));  // for the rest of the process
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, AHandlerTheLibrarySharesOutlivesEveryPluginThatUsedIt)
{
    boost::shared_ptr<CsSnapPluginUNIXBlockLevel> other(new CsSnapPluginUNIXBlockLevel);
    other->PassBag(m_JobBag, m_SnapBag);
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    ASSERT_FALSE(other->Initialize().IsError());
    // Each plugin asks the library once, so two plugins make two calls.
    EXPECT_EQ(2u, Calls().Count("GetBlockDeviceConfigHandler"));  // one shared handler, handed out twice

    m_Plugin.reset();
    // The surviving plugin's handler still runs both tasks after the other plugin is destroyed.
    ASSERT_FALSE(other->MidSnap().IsError());
    ASSERT_FALSE(other->PostSnap().IsError());
    EXPECT_EQ(2u, Calls().Count(kExecute));
    EXPECT_EQ(0u, Calls().Count("ZtDeviceConfigHandler::~ZtDeviceConfigHandler"));
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, ReadsTheExtentSizeWithTheInstancesFocus)
{
    // The focus set here must reach the platform before the extent-size read.
    ASSERT_EQ(0, ZTPI_Focus::setFocus("Instance007"));
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    // A prefix match returns every ZTPlatformInfo call in order: setFocus with the instance, then
    // one getNumber for the extent setting.
    std::vector<CallRecord> reads = Calls().Journal("ZTPlatformInfo::");
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ("ZTPlatformInfo::setFocus", reads[0].point);
    EXPECT_EQ("Instance007", reads[0].detail);
    EXPECT_EQ("ZTPlatformInfo::getNumber", reads[1].point);
    EXPECT_EQ("FileSystemAgent/nExtentSizeForBlockFilterDriver", reads[1].detail);
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, RefusesTasksWithoutHandlerSnapBagOrSnapshotRecord)
{
    // Before Initialize there is no handler, and both tasks refuse.
    EXPECT_TRUE(Contains(m_Plugin->MidSnap(), "Invalid device config handler"));
    EXPECT_TRUE(Contains(m_Plugin->PostSnap(), "Invalid device config handler"));
    ASSERT_FALSE(m_Plugin->Initialize().IsError());

    // With a handler but no volume snapshot record, the task is refused.
    m_SnapBag->m_ptrVolSnapInfo.reset();
    CYqError noRecord = m_Plugin->MidSnap();
    EXPECT_TRUE(FXErrorUtil::IsWin32(noRecord, 774));
    EXPECT_TRUE(Contains(noRecord, "Invalid Volume Snap information"));

    // An empty snapshot bag is checked as well; across all the refusals, the handler is never
    // called.
    m_Plugin->PassBag(CsSnapBagPtr());
    CYqError noBag = m_Plugin->PostSnap();
    EXPECT_TRUE(FXErrorUtil::IsWin32(noBag, 774));
    EXPECT_TRUE(Contains(noBag, "Invalid Snap Bag information"));
    EXPECT_EQ(0u, Calls().Count(kExecute));
}

TEST_F(CsSnapPluginUNIXBlockLevelTest, SaysWhetherAFullBackupRanInTheCurrentCycle)
{
    struct Case {
        long long backupType, lastFull, lastInc, lastSynthFull;
        bool fullRan;
    } cases[] = {
        {1, 120, 130, 110, true},  {2, 120, 130, 110, true}, {2, 120, 130, 125, false},
        {4, 120, 130, 110, false}, {2, 0, 130, 125, true},   {4, 120, 0, 110, true},
        {4, 120, 130, 0, true},    {2, 120, 130, 120, false},
    };
    for (const Case& c : cases) {
        m_JobBag->SetBackupType(c.backupType);
        m_JobBag->SetLastFullJobId(c.lastFull);
        m_JobBag->SetLastIncJobId(c.lastInc);
        m_JobBag->SetLastSynthFullJobId(c.lastSynthFull);
        EXPECT_EQ(c.fullRan, m_Plugin->GetFullRanInCurrCycle())
            << c.backupType << " " << c.lastFull << " " << c.lastInc << " " << c.lastSynthFull;
    }
}

}  // namespace

namespace {

// Adds backup content and a job manager connection for the ZFS content cases.
class BlockLevelZfsContentTest : public CsSnapPluginUNIXBlockLevelTest {
protected:
    void SetContent(const std::vector<std::string>& paths)
    {
        // A new content object each call, so earlier paths never linger.
        m_JobBag->m_ptrBackupContent.reset(new CsSnapContent);
        for (std::string path : paths) {
            ASSERT_FALSE(m_JobBag->m_ptrBackupContent->AddItem(path).IsError()) << path;
        }
    }

    void Connect()
    {
        m_JobBag->m_ptrBkpJobClient.reset(new ZTBkpJobClient);
        // The job id matches the one in the command-line arguments and the job looked up in
        // ZTJobManagerStore.
        ASSERT_TRUE(m_JobBag->m_ptrBkpJobClient->init("jobmanager", 4294967301LL, 1, 0, false, "token"));
    }
};

TEST_F(BlockLevelZfsContentTest, DetectsContentOnZfsMountPointsOnly)
{
    struct Case {
        std::vector<std::string> content;
        bool zfs;
    } cases[] = {
        {{}, false},
        {{"/data"}, false},          // mounted, but xfs
        {{"/tank/sub"}, false},      // below a ZFS mount point, not one
        {{"/data", "/tank/"}, true}, // the same path as the mount point, compared as paths
        {{"/tank"}, true},
    };
    m_Mounts->Add("/dev/sdb1", "/data", "xfs");
    m_Mounts->Add("tank", "/tank", "zfs");
    // "ZFS" does not match "zfs", so content on /tank2 is not detected.
    m_Mounts->Add("tank2", "/tank2", "ZFS");  // the type is compared exactly
    for (const Case& c : cases) {
        std::string label = c.content.empty() ? "(empty)" : c.content.back();
        m_Log->Clear();
        SetContent(c.content);
        m_Plugin.reset(new CsSnapPluginUNIXBlockLevel);
        m_Plugin->PassBag(m_JobBag, m_SnapBag);
        ASSERT_FALSE(m_Plugin->Initialize().IsError()) << label;
        EXPECT_EQ(c.zfs, m_Plugin->IsZFSContent()) << label;
        EXPECT_TRUE(m_Log->Contains(c.zfs ? "ZFS Content has been detected" : "ZFS Content has not been detected",
                                    LOG_INFO))
            << label;
    }
    SetContent({"/tank2"});
    m_Plugin.reset(new CsSnapPluginUNIXBlockLevel);
    m_Plugin->PassBag(m_JobBag, m_SnapBag);
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    EXPECT_FALSE(m_Plugin->IsZFSContent());
}

TEST_F(BlockLevelZfsContentTest, CompareOnlyWithZfsMountPointsAndStopAtTheFirstMatch)
{
    m_Mounts->Add("/dev/sdb1", "/data", "xfs");
    m_Mounts->Add("tank", "/tank", "zfs");
    SetContent({"/tank", "/data"});
    Calls().ClearJournal();
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    EXPECT_TRUE(m_Plugin->IsZFSContent());
    // Only the ZFS mount point is compared, and the first content item matches it. This makes one
    // comparison, and "/data" is never compared.
    EXPECT_EQ(1u, Calls().Count("FXPath::IsSamePathAs"));
}

TEST_F(BlockLevelZfsContentTest, SwitchesMetadataCollectionOffForZfsContentAndTellsTheJobManager)
{
    m_Mounts->Add("tank", "/tank", "zfs");
    SetContent({"/tank"});
    m_JobBag->SetBackupBlkLevelMetadataCollected(true);
    Connect();

    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    // ZFS content turns off the plugin's metadata collection, and it writes metadata=0 though the
    // job option asked for it.
    EXPECT_FALSE(m_Plugin->IsMetadataCollection());
    EXPECT_TRUE(m_JobBag->IsBackupBlkLevelMetadataCollected());  // the job's own option stays
    EXPECT_EQ("metadata=0 writeNow=1", Calls().Journal("ZtDeviceConfigHandler::WriteConfig")[0].detail);
    EXPECT_TRUE(m_Log->Contains("File level metadata collection is not enabled for ZFS volumes", LOG_INFO));

    std::vector<ZTJMRecord> records = ZTJobManagerStore::Instance().Records();
    std::vector<ZTJMRecord::What> whats;
    for (const ZTJMRecord& record : records) {
        whats.push_back(record.what);
    }
    // The job manager sees the connection, the switch-off, an info update and then the pending
    // cause, in that order.
    EXPECT_EQ((std::vector<ZTJMRecord::What>{ZTJMRecord::Connect, ZTJMRecord::MetadataCollectionOff,
                                              ZTJMRecord::UpdateInfo, ZTJMRecord::PendingCause}),
              whats);
    const ZTJMRecord& cause = records.back();
    EXPECT_EQ(0x600003a, cause.code);
    EXPECT_EQ(2, cause.kind);  // setPendingCauseAndEvent
    EXPECT_EQ(std::vector<std::string>{"File level metadata collection is not supported for ZFS volumes"}, cause.args);
    EXPECT_TRUE(ZTJobManagerStore::Instance().Job(4294967301LL).metadataCollectionOff);
}

TEST_F(BlockLevelZfsContentTest, ZfsContentWithoutAClientOrWithoutMetadataSendsNothing)
{
    m_Mounts->Add("tank", "/tank", "zfs");
    SetContent({"/tank"});
    m_JobBag->SetBackupBlkLevelMetadataCollected(true);  // offline: no backup job client
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    // Without a client, metadata is still switched off, but nothing is sent.
    EXPECT_EQ("metadata=0 writeNow=1", Calls().Journal("ZtDeviceConfigHandler::WriteConfig")[0].detail);

    Connect();
    m_JobBag->SetBackupBlkLevelMetadataCollected(false);
    m_Log->Clear();
    m_Plugin.reset(new CsSnapPluginUNIXBlockLevel);
    m_Plugin->PassBag(m_JobBag, m_SnapBag);
    ASSERT_FALSE(m_Plugin->Initialize().IsError());
    // With a client but without the metadata option, there is nothing to switch off, so nothing is
    // logged or sent.
    EXPECT_FALSE(m_Log->Contains("File level metadata collection is not enabled for ZFS volumes"));
    EXPECT_TRUE(ZTJobManagerStore::Instance().Records(ZTJMRecord::PendingCause).empty());
    EXPECT_TRUE(ZTJobManagerStore::Instance().Records(ZTJMRecord::MetadataCollectionOff).empty());
}

TEST_F(BlockLevelZfsContentTest, AFailedUpdateStopsBeforeTheLibraryIsLoaded)
{
    m_Mounts->Add("tank", "/tank", "zfs");
    SetContent({"/tank"});
    m_JobBag->SetBackupBlkLevelMetadataCollected(true);
    Connect();
    Calls().FailNth("ZTBkpJobClient::updateInfo", 1);

    // The update runs before the pending cause and before the library load; its failure stops
    // both.
    CYqError result = m_Plugin->Initialize();
    EXPECT_TRUE(FXErrorUtil::IsWin32(result, 1627));
    EXPECT_TRUE(Contains(result, "Backup job client updateInfo failed"));
    EXPECT_EQ(0u, Calls().Count("CYqLibrary::Load"));
    EXPECT_TRUE(ZTJobManagerStore::Instance().Records(ZTJMRecord::PendingCause).empty());
}

TEST_F(BlockLevelZfsContentTest, AnUnreadableMountTableFailsInitialisation)
{
    Calls().FailNth("ZtMntTab::getAll", 1, CallFailure{13, "permission denied"});
    CYqError result = m_Plugin->Initialize();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Contains(result, "permission denied"));
    // The mount-table error is wrapped by ProcessBackupContent and then Initialize.
    const std::vector<FXErrorFrame>& frames = result.Details()->m_Frames;
    ASSERT_GE(frames.size(), 3u);
    EXPECT_NE(std::string::npos, frames[frames.size() - 2].function.find("ProcessBackupContent"));
    EXPECT_NE(std::string::npos, frames.back().function.find("Initialize"));
    // Content is processed before the library is loaded, so nothing is loaded here.
    EXPECT_EQ(0u, Calls().Count("CYqLibrary::Load"));
}

}  // namespace
