// The UNIX steps from the selected volumes to created snapshots: content selection, volume
// flags, prepare and create.
#include <functional>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "platform/os/MountTable.h"
#include "tests/TempDir.h"
#include "tests/unix/UNIXSnapTest.h"

namespace {
// A plugin sequencer whose mid-snapshot event fails.
class FailingMidSnapSequencer : public CsSnapPluginSequencer {
public:
    // The event is journaled as "test::MidSnap", so Steps() shows that it ran. It then fails with
    // code 9, which CreateSnap must hand back.
    CYqError MidSnap() override
    {
        CallPoints::Instance().Enter("test::MidSnap");
        return FXErrorUtil::ErrorInt(FXLOC, 9, "mid-snapshot plugin failed");
    }
};

// This is the prefix of the call points the snapshot-manager client journals. Steps() keeps the
// calls that start with it.
const char kSnapClient[] = "ZTSnapClientAPI::";

// Only snapshots whose status is SMSNAP_STATUS_CREATED are counted; a snapshot record in any other
// status adds nothing.
size_t CreatedSnapshots()
{
    size_t created = 0;
    for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots()) {
        created += snapshot.snapStatus == SMSNAP_STATUS_CREATED ? 1 : 0;
    }
    return created;
}
}  // namespace

// Each test starts with a temporary directory as the one selected volume, mounted after "/". The
// content item "<volume>/sub" is added, and job id 1234 is written both to the job bag and to the
// snapshot record.
class SnapStepsTest : public UNIXSnapTest {
protected:
    void SetUp() override
    {
        UNIXSnapTest::SetUp();
        m_Volume = m_Dir.Path();
        InjectMounts({"/", m_Volume});
        CsJobBag& bag = m_Backup->Bag();
        bag.CBag::Write(ZTPYMSnapJobConfig::idJobInfoJobID, 1234LL);
        bag.SetSkipCatalog(true);
        AddContent({m_Volume + "/sub"});
        AddVolume(m_Volume);
        m_Backup->Record().setJobId(1234);
    }

    // The snapshot-manager operations and the test's own steps, in the order they ran.
    std::vector<std::string> Steps() const
    {
        std::vector<std::string> steps;
        // rfind(prefix, 0) == 0 only looks for the prefix at position 0, so it is a starts-with
        // test. "lstat_utf" is kept by its exact name because CreateSnap's read of the top folder
        // is one of the steps under test.
        for (const CallRecord& call : CallPoints::Instance().Journal()) {
            if (call.point.rfind(kSnapClient, 0) == 0 || call.point.rfind("test::", 0) == 0 ||
                call.point == "lstat_utf") {
                steps.push_back(call.point);
            }
        }
        return steps;
    }

    TempDir m_Dir;
    std::string m_Volume;
};

TEST_F(SnapStepsTest, SelectionCollectsTheSubclientPropertiesOnceMoreOnlyWhenAsked)
{
    // Selecting volumes alone collects no subclient properties. Asking for them collects twice:
    // once for the selection's own collection and once more for the step.
    ASSERT_FALSE(m_Backup->SelectSnapContent(CFSS_SELECT_CONTENT_VOLUMES, CFSS_SELECT_VOLUME_DEFAULT).IsError());
    EXPECT_EQ(0, m_Backup->m_nPropertyCollections);

    ASSERT_FALSE(m_Backup->SelectSnapContent(CFSS_SELECT_CONTENT_SUBCLIENT_PROPERTIES, CFSS_SELECT_VOLUME_DEFAULT)
                     .IsError());
    EXPECT_EQ(2, m_Backup->m_nPropertyCollections);

    // A failed collection is noted and the selection stands.
    m_Backup->m_PropertyCollection = FXErrorUtil::ErrorInt(FXLOC, 1, "no properties");
    m_Log->Clear();
    EXPECT_FALSE(m_Backup->SelectSnapContent(CFSS_SELECT_CONTENT_ALL, CFSS_SELECT_VOLUME_DEFAULT).IsError());
    // The selection's own collection logs its error with it; this step's second one does not.
    EXPECT_EQ(1u, Lines("Failed to collect subclient properties.").size() -
                      Lines("Failed to collect subclient properties. Error=").size());

    // A failed volume selection ends it before the second collection.
    m_Backup->m_nPropertyCollections = 0;
    // Only "/elsewhere" is mounted and the content is replaced by an empty one, so the volume lies
    // on no mount and volume selection fails.
    InjectMounts({"/elsewhere"});
    m_Backup->Bag().m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
    CYqError selected = m_Backup->SelectSnapContent(CFSS_SELECT_CONTENT_ALL, CFSS_SELECT_VOLUME_DEFAULT);
    ASSERT_TRUE(selected.IsError());
    EXPECT_TRUE(Says(selected, "Replication failed.")) << selected.AsString();
    // The count was reset to 0 and stays 0, so the failure returns before either collection runs.
    EXPECT_EQ(0, m_Backup->m_nPropertyCollections);
}

TEST_F(SnapStepsTest, VolumesGainTheProviderAndBlockLevelFlags)
{
    struct Case {
        bool softwareProvider;
        bool blockLevel;
        int flags;
    };
    // Each volume starts at 0x1 and the flags are added to it, not put in its place. The software
    // provider adds 0x4, giving 0x5, and block level adds 0x4000, giving 0x4001. Both together
    // give 0x4005.
    const std::vector<Case> cases = {{false, false, 0x1}, {true, false, 0x5}, {false, true, 0x4001}, {true, true, 0x4005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "provider " << c.softwareProvider << " block level " << c.blockLevel);
        SMVolSnapInfo record;
        // Two volumes are used so the check shows that every volume in the record gets the flags,
        // not only the first.
        for (const char* path : {"/a", "/b"}) {
            SMVolumeInfo volume;
            volume.setSourcePath(path);
            volume.setVolumeFlags(0x1);
            record.addVolume(volume, true);
        }
        m_Backup->Bag().SetUseSoftwareProvider(c.softwareProvider);
        m_Backup->m_UseSoftwareProvider.reset();  // each case is a job of its own
        m_Backup->m_bBlockLevel = c.blockLevel;

        ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(record).IsError());

        // Setting the parameters also stamps the record with the job id 1234 written to the bag in
        // SetUp.
        EXPECT_EQ(1234, record.getJobId());
        for (SMVolSnapInfo::SMVolumeList::iterator v = record.volumeListBegin(); v != record.volumeListEnd(); ++v) {
            EXPECT_EQ(c.flags, v->getVolumeFlags());
        }
    }
}

// PrepareSnap runs prepare, then the array-to-client check, then pre-create, and returns the first
// error. The journal shows that no later step ran.
TEST_F(SnapStepsTest, PrepareStopsAtTheFirstFailingStep)
{
    struct Case {
        const char* name;
        const char* failingPoint;  // null: none
        bool arrayCheckFails;
        const char* error;
        std::vector<std::string> steps;
    };
    const std::string prepare = "ZTSnapClientAPI::prepareVolumeSnaps";
    const std::string preCreate = "ZTSnapClientAPI::preCreateVolumeSnaps";
    const std::string arrayCheck = "test::ValidateArrayToClientAssociation";
    const std::vector<Case> cases = {
        {"all done", nullptr, false, nullptr, {prepare, arrayCheck, preCreate}},
        {"prepare fails", "ZTSnapClientAPI::prepareVolumeSnaps", false, "Unable to prepare volumes for snap", {prepare}},
        {"the array check fails", nullptr, true, "array not attached", {prepare, arrayCheck}},
        {"pre-create fails", "ZTSnapClientAPI::preCreateVolumeSnaps", false, "Unable to preCreate volumes for snap",
         {prepare, arrayCheck, preCreate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        // The mounts are injected again after the reset, so every case starts from the same table.
        InjectMounts({"/", m_Volume});
        if (c.failingPoint != nullptr) {
            Calls().FailNth(c.failingPoint, 1);
        }
        m_Backup->m_ArrayCheck =
            c.arrayCheckFails ? FXErrorUtil::ErrorInt(FXLOC, 3, "array not attached") : CYqError::Success();

        CYqError prepared = m_Backup->PrepareSnap();

        if (c.error == nullptr) {
            EXPECT_FALSE(prepared.IsError()) << prepared.AsString();
        } else {
            ASSERT_TRUE(prepared.IsError());
            EXPECT_TRUE(Says(prepared, c.error)) << prepared.AsString();
        }
        // A failing step still shows in the journal, because its call point was entered before it
        // returned the error. This is why pre-create is listed in its own failure case.
        EXPECT_EQ(c.steps, Steps());
    }
}

TEST_F(SnapStepsTest, CreateTakesTheTopFolderStatusRightBeforeTheSnapshots)
{
    ASSERT_FALSE(m_Backup->PrepareSnap().IsError());
    // The journal is cleared after PrepareSnap, so only CreateSnap's own steps are compared.
    Calls().ClearJournal();

    CYqError created = m_Backup->CreateSnap();

    ASSERT_FALSE(created.IsError()) << created.AsString();
    EXPECT_EQ((std::vector<std::string>{"lstat_utf", "ZTSnapClientAPI::createVolumeSnaps",
                                        "ZTSnapClientAPI::postCreateVolumeSnaps"}),
              Steps());
    // The top folder's status is kept per mount path. One entry keyed by the volume shows that it
    // was taken for the selected volume.
    EXPECT_EQ(1u, m_Backup->m_PreSnapMountPathTimes.count(m_Volume));
    const std::vector<ZTSnapshotRecord> snapshots = ZTSnapClientAPI::Snapshots();
    ASSERT_EQ(1u, snapshots.size());
    EXPECT_EQ(m_Volume, snapshots[0].sourcePath);
    EXPECT_EQ(SMSNAP_STATUS_CREATED, snapshots[0].snapStatus);
}

TEST_F(SnapStepsTest, CreateStopsAtTheFirstFailingStep)
{
    struct Case {
        const char* name;
        const char* failingPoint;  // null: the mid-snapshot plugins fail
        const char* error;
        std::vector<std::string> steps;
        bool snapshotCreated;
    };
    const std::string create = "ZTSnapClientAPI::createVolumeSnaps";
    const std::string postCreate = "ZTSnapClientAPI::postCreateVolumeSnaps";
    const std::vector<Case> cases = {
        {"the mid-snapshot plugins fail", nullptr, "mid-snapshot plugin failed", {"test::MidSnap"}, false},
        {"the top folder cannot be read", "lstat_utf", "lstat failed for", {"lstat_utf"}, false},
        {"create fails", "ZTSnapClientAPI::createVolumeSnaps", "Unable to create volumes for snap",
         {"lstat_utf", create}, false},
        {"post-create fails", "ZTSnapClientAPI::postCreateVolumeSnaps", "Unable to postCreate volumes for snap",
         {"lstat_utf", create, postCreate}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The job id, the catalog skip, the volume and the record's job id from SetUp are written
        // again after FreshCase, so every case prepares the same single-volume job.
        FreshCase();
        InjectMounts({"/", m_Volume});
        m_Backup->Bag().CBag::Write(ZTPYMSnapJobConfig::idJobInfoJobID, 1234LL);
        m_Backup->Bag().SetSkipCatalog(true);
        AddVolume(m_Volume);
        m_Backup->Record().setJobId(1234);
        ASSERT_FALSE(m_Backup->PrepareSnap().IsError());
        Calls().ClearJournal();
        if (c.failingPoint != nullptr) {
            Calls().FailNth(c.failingPoint, 1);
        } else {
            // With no failing point, the plugin sequencer is swapped for one whose mid-snapshot
            // event fails. That event comes before the lstat, so it is the only step journaled.
            m_Backup->m_ptrPluginSequencer.reset(new FailingMidSnapSequencer);
        }

        CYqError created = m_Backup->CreateSnap();

        ASSERT_TRUE(created.IsError());
        EXPECT_TRUE(Says(created, c.error)) << created.AsString();
        EXPECT_EQ(c.steps, Steps());
        // Only a post-create failure leaves a created snapshot. Creation had already succeeded,
        // and the error that follows does not remove the snapshot.
        EXPECT_EQ(c.snapshotCreated ? 1u : 0u, CreatedSnapshots());
    }
}

namespace {

// A step the snapshot manager refused says why: the manager's status and text lie beneath the
// step's own text, and the code stays the step's own.
TEST_F(SnapStepsTest, ARefusedStepCarriesTheManagersStatusAndText)
{
    struct Case {
        const char* name;
        const char* operation;  // the manager's operation that is made to fail for the volume
        bool withVolume;        // false: the request names no volume at all
        std::function<CYqError(TestUNIXBackup&)> step;
        const char* stepText;
        std::vector<std::string> reasons;
    };
    // The volume path is copied out first because the reason strings in the case table are built
    // from it.
    const std::string volume = m_Volume;
    // Each reason is a fragment of the first frame's message. The snapshot name between "snapshot
    // [" and "]" is not fixed, so the text around it is matched in two pieces.
    const Case cases[] = {
        {"prepare refused", "prepareVolumeSnaps", true, [](TestUNIXBackup& b) { return b.PrepareSnap(); },
         "Unable to prepare volumes for snap",
         {"The snapshot manager refused prepareVolumeSnaps: status [60533] [array busy]"}},
        {"an empty request", nullptr, false, [](TestUNIXBackup& b) { return b.PrepareSnap(); },
         "Unable to prepare volumes for snap",
         {"The snapshot manager refused prepareVolumeSnaps: status [87] [The request holds no volume.]"}},
        {"the volume's snapshot failed", "createVolumeSnaps", true,
         [](TestUNIXBackup& b) {
             // CreateSnap needs a successful PrepareSnap first, so a prepare error is returned as
             // it is, and this case never creates from an unprepared record.
             CYqError prepared = b.PrepareSnap();
             return prepared.IsError() ? prepared : b.CreateSnap();
         },
         "Unable to create volumes for snap",
         {"The snapshot manager refused createVolumeSnaps: status [60531] [offline]",
          "; volume [" + volume + "] snapshot [", "]: status [60531] error [60531] [offline]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        InjectMounts({"/", m_Volume});
        m_Backup->Bag().CBag::Write(ZTPYMSnapJobConfig::idJobInfoJobID, 1234LL);
        if (c.withVolume) {
            AddVolume(m_Volume);
        }
        m_Backup->Record().setJobId(1234);
        if (c.operation != nullptr) {
            // The create case fails with SMSNAP_ERROR_VOLUME_OFFLINE and "offline", and the
            // prepare case with 60533 and "array busy", matching the reasons in the table. The
            // empty request scripts no failure: the manager refuses it because no volume is named.
            const bool offline = std::string(c.operation) == "createVolumeSnaps";
            ZTSnapClientAPI::FailVolume(c.operation, m_Volume, offline ? SMSNAP_ERROR_VOLUME_OFFLINE : 60533,
                                        offline ? "offline" : "array busy");
        }

        CYqError result = c.step(*m_Backup);

        ASSERT_TRUE(result.IsError());
        // Whatever status the manager gave, the error code is 1, the step's own.
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << result.AsString();
        // The last frame must carry the step's text and the first frame the manager's reasons, so
        // the step's text wraps the cause and does not replace it.
        const std::vector<FXErrorFrame>& frames = result.Details()->m_Frames;
        EXPECT_EQ(c.stepText, frames.back().message);
        for (const std::string& reason : c.reasons) {
            EXPECT_NE(std::string::npos, frames.front().message.find(reason)) << frames.front().message;
        }
        EXPECT_EQ(0u, CreatedSnapshots());
    }
}

}  // namespace

namespace {

// In horizontal order the UNIX job hands the manager each content group's own record, which no
// UNIX step fills: the manager refuses the empty request, and its reason stays in the job's error.
TEST_F(SnapStepsTest, HorizontalOrderKeepsTheManagersReasonForTheEmptyRequest)
{
    // The horizontal order is turned on by the number 1 stored under "~FileSystemAgent" and
    // "Diag:SnapResourcesHorizontal". A new backup is made after the setting is stored, and its
    // bag gets the job id again.
    ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:SnapResourcesHorizontal", 1);
    NewBackup();
    m_Backup->Bag().CBag::Write(ZTPYMSnapJobConfig::idJobInfoJobID, 1234LL);
    // Content is added but no volume, so the record handed to the manager holds no volume.
    AddContent({m_Volume});

    CYqError result = m_Backup->SnapResources();

    ASSERT_TRUE(result.IsError());
    // The error names the step and the content it failed for, with the manager's status and text
    // kept beneath it.
    EXPECT_TRUE(Says(result, "Failed to prepare volume snapshots for [" + m_Volume + "]")) << result.AsString();
    EXPECT_TRUE(Says(result, "status [87] [The request holds no volume.]")) << result.AsString();
    EXPECT_EQ(0u, CreatedSnapshots());
}

}  // namespace

TEST_F(SnapStepsTest, CreateFlushesEachFileSystemOfTheSelectedVolumesOnce)
{
    // A second volume on the file system of the first, and one on a file system of its own.
    TempDir sameFileSystem;
    AddVolume(sameFileSystem.Path());
    AddVolume("/proc");
    ASSERT_FALSE(m_Backup->PrepareSnap().IsError());
    m_Log->Clear();

    CYqError created = m_Backup->CreateSnap();

    ASSERT_FALSE(created.IsError()) << created.AsString();
    EXPECT_EQ((std::vector<std::string>{"Flushed the file system of volume [" + m_Volume + "]",
                                        "Flushed the file system of volume [/proc]"}),
              Lines("Flushed the file system"));
    // The whole machine is flushed only when a volume cannot be flushed. Its absence here shows
    // that each file system was flushed on its own.
    EXPECT_TRUE(Lines("Flushing every file system").empty());
}

TEST_F(SnapStepsTest, AVolumeThatCannotBeFlushedIsLoggedAndTheMachineFlushedInstead)
{
    // A regular file inside m_Volume is added as a volume, so opening its file system for the
    // flush fails while m_Volume's own flush still succeeds.
    const std::string file = m_Volume + "/file";
    ASSERT_TRUE(std::ofstream(file).good());
    AddVolume(file);
    ASSERT_FALSE(m_Backup->PrepareSnap().IsError());
    m_Log->Clear();

    CYqError created = m_Backup->CreateSnap();

    // The flush never failed the step: the snapshots are taken after the whole machine's flush.
    ASSERT_FALSE(created.IsError()) << created.AsString();
    EXPECT_EQ(1u, Lines("Failed to open the file system of volume [" + file + "] to flush it, errno=20", LOG_ERROR).size());
    EXPECT_EQ(1u, Lines("Flushed the file system of volume [" + m_Volume + "]").size());
    EXPECT_EQ(1u, Lines("Flushing every file system of the machine instead").size());
    // Both the directory and the file still get a created snapshot after the machine-wide flush.
    EXPECT_EQ(2u, CreatedSnapshots());
}

// A block-level job names its volumes by device: each is flushed through the mounts of its device,
// and a device mounted nowhere has nothing to flush. Neither is an error nor flushes the machine.
TEST_F(SnapStepsTest, AVolumeNamedByItsDeviceIsFlushedThroughItsMounts)
{
    struct stat proc;
    // /proc's device number is taken from stat. A block node with that number stands for a mounted
    // device, and one made with makedev(7, 254) for a device that no mount table entry names.
    ASSERT_EQ(0, stat("/proc", &proc));
    TempDir nodes;
    const std::string mounted = nodes.Path() + "/proc-device";
    const std::string unmounted = nodes.Path() + "/loop-device";
    // mknod of a block node can fail where the process lacks the rights to make one, so the test
    // is skipped there rather than failed.
    if (mknod(mounted.c_str(), S_IFBLK | 0600, proc.st_dev) != 0 ||
        mknod(unmounted.c_str(), S_IFBLK | 0600, makedev(7, 254)) != 0) {
        GTEST_SKIP() << "cannot make device nodes here: " << strerror(errno);
    }
    // The table of a machine where /proc is the one mount of that device.
    MountTableEntry procMount;
    procMount.device = "proc";
    procMount.mountDir = "/proc";
    procMount.fsType = "proc";
    // The entry carries the device number so a volume named by its device can be matched to
    // "/proc" by number. The entry's device text "proc" matches neither node's path.
    procMount.hasDeviceNumber = true;
    procMount.deviceNumber = proc.st_dev;
    MountTable::Instance().Inject({procMount});
    AddVolume(mounted);
    AddVolume(unmounted);
    ASSERT_FALSE(m_Backup->PrepareSnap().IsError());
    m_Log->Clear();

    CYqError created = m_Backup->CreateSnap();

    ASSERT_FALSE(created.IsError()) << created.AsString();
    EXPECT_EQ(1u, Lines("Flushed the file system of volume [" + mounted + "] through its mount point [/proc]").size());
    EXPECT_EQ(1u, Lines("Volume [" + unmounted + "] is mounted nowhere").size());
    // No error is logged and the machine is not flushed: a device mounted nowhere is only noted in
    // the log.
    EXPECT_TRUE(Lines("Failed to", LOG_ERROR).empty());
    EXPECT_TRUE(Lines("Flushing every file system").empty());
}
