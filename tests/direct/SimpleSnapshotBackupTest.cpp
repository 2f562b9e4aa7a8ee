// The simple, EPIC and RAW backups: construction, the creation sequence under every phase mask,
// the quit checks, the raw volume flag and the abort.
#include <gtest/gtest.h>

#include "context/ZTPYMSnapInfo.h"
#include "direct/CsFileSystemDirectSnapshotBackup.h"
#include "direct/CsFileSystemEPICSnapshotBackup.h"
#include "direct/CsFileSystemRAWSnapshotBackup.h"
#include "direct/CsFileSystemSimpleSnapshotBackup.h"
#include "platform/archive/ZTArchive.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/direct/DirectTest.h"

namespace {

typedef DirectFamilyTest<CsFileSystemSimpleSnapshotBackup> SimpleBackupTest;
typedef DirectFamilyTest<CsFileSystemRAWSnapshotBackup> RawBackupTest;
typedef DirectFamilyTest<CsFileSystemEPICSnapshotBackup> EpicBackupTest;

const std::string kPrepare = "prepareVolumeSnaps:1";
const std::string kCreate = "createVolumeSnaps:3";

TEST_F(SimpleBackupTest, EachKindKeepsItsTypeAndSelectsVolumesAndTheirResourcesOnly)
{
    Open<CsFileSystemSimpleSnapshotBackup> simple;
    Open<CsFileSystemEPICSnapshotBackup> epic;
    Open<CsFileSystemRAWSnapshotBackup> raw;
    Open<CsFileSystemDirectSnapshotBackup> direct;
    Open<CsFileSystemSimpleSnapshotBackup> typed(CFSS_SNAPSHOT_BACKUP_TYPE_EPIC);
    const struct {
        const char* name;
        CsFileSystemSnapshotBackup& backup;
        unsigned int type;
        unsigned int volumePhases;
        unsigned int contentPhases;
    } cases[] = {
        {"simple", simple, 0x2000, simple.m_SelectVolumePhases, simple.m_SelectContentPhases},
        {"epic", epic, 0x2000, epic.m_SelectVolumePhases, epic.m_SelectContentPhases},
        {"raw", raw, 0x800, raw.m_SelectVolumePhases, raw.m_SelectContentPhases},
        {"direct", direct, 0x1000000, direct.m_SelectVolumePhases, direct.m_SelectContentPhases},
        {"typed", typed, 0x4000, typed.m_SelectVolumePhases, typed.m_SelectContentPhases},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.backup.GetBackupType(), c.type);
        EXPECT_EQ(c.volumePhases, 1u);
        EXPECT_EQ(c.contentPhases, 0x12u);
    }
}

TEST_F(RawBackupTest, ConstructionSwitchesIncrementalImageModeAndSkipCatalogOff)
{
    CallPoints::Instance().Reset();
    Open<CsFileSystemRAWSnapshotBackup> raw;
    std::vector<std::string> writes;
    for (const CallRecord& record : CallPoints::Instance().Journal("CBag::Write")) {
        writes.push_back(record.detail);
    }
    const auto at = [&writes](const std::string& key) {
        for (size_t i = 0; i < writes.size(); ++i) {
            if (writes[i].find(key) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    ASSERT_GE(at("JobOptionIncrementalImageMode"), 0);
    EXPECT_LT(at("JobOptionIncrementalImageMode"), at("JobOptionSkipCatalog"));
    EXPECT_FALSE(raw.m_ptrJobBag->IsIncrementalImageMode());
    EXPECT_FALSE(raw.m_ptrJobBag->IsSkipCatalog());
}

// Any mask that names a pre-snapshot phase runs the whole sequence: archive files, prepare in
// mode 1, create in mode 3, and nothing of the tables or the snapshot information.
TEST_F(SimpleBackupTest, EveryMaskNamingThePreSnapshotPhasesRunsTheSameSequence)
{
    for (unsigned int mask : {0x7ffu, 0xcu, 0x4u, 0x8u, 0x7ffu | 0xa0u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << mask);
        NewJob();
        CYqError result = m_Backup->CreateShadow(mask);
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(Operations(), (std::vector<std::string>{kPrepare, kCreate}));
        EXPECT_EQ(ZTArchive::ArchiveFilesOfJob(kJobId).size(), 2u);
        EXPECT_EQ(ZTSnapClientAPI::Snapshots(kJobId).size(), 2u);
        EXPECT_EQ(Request().getOpMode(), SMOPMODE_EXECUTE);
    }
}

// The horizontal order calls with 0xc and then 0xa0: the second call only refreshes the
// snapshot information and prepares and creates nothing again.
TEST_F(SimpleBackupTest, ThePostSnapshotCallOfTheHorizontalOrderCreatesNothingAgain)
{
    ASSERT_FALSE(m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_PRE_PHASES).IsError());
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_POST_PHASES);
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ(Operations(), (std::vector<std::string>{kPrepare, kCreate, "getVolumeSnaps:0"}));
    EXPECT_EQ(ZTSnapClientAPI::Snapshots(kJobId).size(), 2u);
    EXPECT_EQ(ZTArchive::ArchiveFilesOfJob(kJobId).size(), 2u);
}

// The four quit checks: before the sequence, after the pre-snapshot phases, after the prepare and
// after the create; what was done before the stop stays for the abort.
TEST_F(SimpleBackupTest, AQuitAtEachCheckEndsTheSequenceThere)
{
    const struct {
        unsigned int poll;
        size_t archiveFiles;
        std::vector<std::string> operations;
        size_t snapshotsCreated;
    } cases[] = {
        {1, 0, {}, 0},
        {2, 2, {}, 0},
        {3, 2, {kPrepare}, 0},
        {4, 2, {kPrepare, kCreate}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quit at poll " << c.poll);
        NewJob();
        ZTJobManagerStore::Instance().SetQuitFromPoll(c.poll);
        CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
        EXPECT_NE(result.AsString().find("Snap backup interrupted"), std::string::npos) << result.AsString();
        EXPECT_EQ(ZTJobManagerStore::Instance().QuitPolls(), c.poll);
        EXPECT_EQ(ZTArchive::ArchiveFilesOfJob(kJobId).size(), c.archiveFiles);
        EXPECT_EQ(Operations(), c.operations);
        size_t created = 0;
        for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots(kJobId)) {
            created += snapshot.snapStatus == SMSNAP_STATUS_CREATED;
        }
        EXPECT_EQ(created, c.snapshotsCreated);
    }
}

TEST_F(SimpleBackupTest, OfflineTheJobIsNeverInterrupted)
{
    GoOffline();
    ZTJobManagerStore::Instance().RequestQuit();
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    EXPECT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ(ZTJobManagerStore::Instance().QuitPolls(), 0u);
}

// Each failing step with its message, the manager's reason beneath, and what did not run.
TEST_F(SimpleBackupTest, AFailedStepSaysWhichAndKeepsTheReason)
{
    const struct {
        const char* name;
        void (*script)();
        const char* message;
        const char* reason;
        std::vector<std::string> operations;
    } cases[] = {
        {"archive", [] { CallPoints::Instance().FailNth("ZTArchive::CreateArchiveForSnapBackup", 1, CallFailure{28, "no space"}); },
         "Failed to execute pre - snapshot phases.", "Failed to Create Archive for content [/mnt/lun1]", {}},
        {"prepare", [] { ZTSnapClientAPI::FailVolume("prepareVolumeSnaps", "/mnt/lun2", 5, "busy"); },
         "Failed to prepare volume snapshots.", "busy", {"prepareVolumeSnaps:1"}},
        {"create", [] { ZTSnapClientAPI::FailVolume("createVolumeSnaps", "/mnt/lun1", 60531, "offline"); },
         "Failed to create volume snapshots.", "offline", {kPrepare, kCreate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewJob();
        c.script();
        CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
        ASSERT_TRUE(result.IsError());
        const std::string text = result.AsString();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(Operations(), c.operations);
    }
}

TEST_F(RawBackupTest, MarksEveryVolumeRawBeforeThePrepareReplacingItsFlags)
{
    SMVolumeInfo earlier;
    earlier.setSourcePath("/mnt/other");
    earlier.setVolumeFlags(0x5);
    Request().addVolume(earlier, true);
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    ASSERT_FALSE(result.IsError()) << result.AsString();
    const std::vector<ZTSnapRequestRecord> prepares = RequestsOf("prepareVolumeSnaps");
    ASSERT_EQ(prepares.size(), 1u);
    ASSERT_EQ(prepares[0].volumes.size(), 3u);
    for (const SMVolumeInfo& volume : prepares[0].volumes) {
        EXPECT_EQ(volume.getVolumeFlags(), CsFileSystemRAWSnapshotBackup::kRawVolumeFlag) << volume.getSourcePath();
    }
}

TEST_F(RawBackupTest, ARequestWithoutVolumesGoesStraightToThePrepare)
{
    Bag().m_ptrBackupContent.reset();
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    ASSERT_TRUE(result.IsError());
    EXPECT_EQ(Operations(), (std::vector<std::string>{kPrepare}));
    EXPECT_NE(result.AsString().find("Failed to prepare volume snapshots."), std::string::npos);
}

TEST_F(RawBackupTest, AFailedPreSnapshotPhaseGetsNoTextOfItsOwn)
{
    CallPoints::Instance().FailNth("ZTArchive::CreateArchiveForSnapBackup", 1, CallFailure{28, "no space"});
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    ASSERT_TRUE(result.IsError());
    EXPECT_EQ(result.AsString().find("pre - snapshot"), std::string::npos) << result.AsString();
    EXPECT_NE(result.AsString().find("Failed to Create Archive"), std::string::npos);
}

TEST_F(EpicBackupTest, QuiescesAndReleasesNothingAndSucceeds)
{
    EXPECT_FALSE(m_Backup->QuiesceResources(false).IsError());
    EXPECT_FALSE(m_Backup->UnquiesceResources(false).IsError());
    EXPECT_FALSE(m_Backup->UnquiesceResources(true).IsError());
    ASSERT_FALSE(m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL).IsError());
    EXPECT_FALSE(m_Backup->Abort(CFSS_ABORT_ALL).IsError());
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(kJobId).empty());
}

// The abort of every kind of the family: each bit of the mask runs its step whatever the others
// answered, and the first failure is returned.
template <typename Backup>
class FamilyAbortTest : public DirectFamilyTest<Backup> {
protected:
    // Snapshots made, mounted, and a pre-snapshot task recorded as run; the unmount is due
    // (skip catalog: no catalog phase uses the mounts).
    void MakeMountedSnapshots()
    {
        CsJobBag& bag = this->Bag();
        CYqError created = this->m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
        ASSERT_FALSE(created.IsError()) << created.AsString();
        this->m_Backup->m_ptrSnapBag->SetBool(ZTPYMSnapInfo::idSnapOptionMountSnapshots, true);
        CYqError mounted = this->m_Backup->MountVolumeSnapshots();
        ASSERT_FALSE(mounted.IsError()) << mounted.AsString();
        bag.SetSkipCatalog(true);
        bag.SetPreSnapScriptExecuted(true);
    }
};
typedef ::testing::Types<CsFileSystemSimpleSnapshotBackup, CsFileSystemEPICSnapshotBackup,
                         CsFileSystemRAWSnapshotBackup, CsFileSystemDirectSnapshotBackup>
    FamilyKinds;
TYPED_TEST_SUITE(FamilyAbortTest, FamilyKinds);

TYPED_TEST(FamilyAbortTest, EveryBitRunsItsStepAndTheFirstFailureIsReturned)
{
    const struct {
        unsigned int mask;
        const char* failing;  // a snapshot-manager operation that fails, or ""
        bool unmounted;
        bool deleted;
        bool postTask;
        const char* error;  // "" for success
    } cases[] = {
        {0x1f, "", true, true, true, ""},
        {0x8, "", true, false, false, ""},
        {0x10, "", false, false, true, ""},
        {0x4, "", false, true, false, ""},
        {0x1, "", false, false, false, ""},
        {0x1f, "ZTSnapClientAPI::deleteVolumeSnaps", true, false, true, "Failed to delete snapshots."},
        {0x1f, "ZTSnapClientAPI::unmountVolumes", false, true, true, "Failed to unmount snapshots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << " failing " << c.failing);
        this->NewJob();
        this->MakeMountedSnapshots();
        if (*c.failing) {
            CallPoints::Instance().FailNth(c.failing, 1);
        }
        CYqError result = this->m_Backup->Abort(c.mask);
        EXPECT_TRUE(this->Bag().IsJobStatusAborting());
        if (*c.error) {
            ASSERT_TRUE(result.IsError());
            EXPECT_NE(result.AsString().find(c.error), std::string::npos) << result.AsString();
        } else {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        }
        bool mounted = false;
        for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots(this->kJobId)) {
            mounted = mounted || snapshot.mounted;
        }
        EXPECT_EQ(!mounted || c.deleted, c.unmounted || c.deleted);
        EXPECT_EQ(ZTSnapClientAPI::Snapshots(this->kJobId).empty(), c.deleted);
        EXPECT_EQ(ZTSnapClientAPI::PrePostSnapTasks().size(), c.postTask ? 1u : 0u);
    }
}

}  // namespace
