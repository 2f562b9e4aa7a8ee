// The direct backup: the engine switch, the reserve bits, the content groups' own records, the
// completed volumes, the unique identifiers, the quit checks and, in horizontal order, one
// snapshot per volume for the job's request and one set per content group; and the volume name
// of a mount point it completes volumes with.
#include <gtest/gtest.h>

#include <map>

#include "context/ZTPYMSnapInfo.h"
#include "direct/CsFileSystemDirectSnapshotBackup.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "tests/direct/DirectTest.h"

namespace {

class DirectBackupTest : public DirectFamilyTest<CsFileSystemDirectSnapshotBackup> {
protected:
    // Without this call the items' records stay empty, as the vertical-order check in the
    // content-group test shows.
    void Horizontal() { m_Backup->m_ptrSnapBag->SetSnapCreationSequence(CSSNAP_CREATION_SEQUENCE_HORIZONTAL); }

    // Collects the paths in the record's own list order, so each comparison checks the order as
    // well.
    static std::vector<std::string> Paths(const SMVolSnapInfo& record)
    {
        std::vector<std::string> paths;
        for (auto it = record.volumeListBegin(); it != record.volumeListEnd(); ++it) {
            paths.push_back(it->getSourcePath());
        }
        return paths;
    }
};

TEST_F(DirectBackupTest, ForcesEngine81AndSaysSoAtInformationLevel)
{
    // The fixture sets engine 0x20, which is the 32 in the log line. The call forces 81 into both
    // the request and the bag.
    ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(Request()).IsError());
    EXPECT_EQ(Request().getSnapShotEngineId(), 81);
    EXPECT_EQ(Bag().GetSnapEngineType(), 81);
    EXPECT_TRUE(m_Log->Contains("Snap engine type returned [32] was not FS Direct, resetting.", LOG_INFO));

    // Already 81: nothing logged, the bag not written.
    m_Log->Clear();
    // The journal is cleared so that only the second call's bag writes are inspected.
    CallPoints::Instance().Reset();
    ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(Request()).IsError());
    EXPECT_FALSE(m_Log->Contains("was not FS Direct"));
    // No bag write may touch the engine key once it is already 81.
    for (const CallRecord& record : CallPoints::Instance().Journal("CBag::Write")) {
        EXPECT_EQ(record.detail.find("JobInfoSnapEngineType"), std::string::npos);
    }
}

TEST_F(DirectBackupTest, TheRequestKeepsEngine81WhenTheBagCannotTakeIt)
{
    // A failed bag write of the engine key does not fail the call, and the request still gets 81.
    CallPoints::Instance().FailWhere("CBag::Write", "JobInfoSnapEngineType");
    ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(Request()).IsError());
    EXPECT_EQ(Request().getSnapShotEngineId(), 81);
}

TEST_F(DirectBackupTest, ReserveBitsOfEachJobOptionGoToTheRequestAndEveryItemRecord)
{
    // The data classifier gives bit 0x1, level 1 gives 0x2 and crash consistency gives 0x4. Levels
    // 2 and 4 add nothing, so {true, 1, true} is 0x1 | 0x2 | 0x4 = 0x7.
    const struct {
        bool dataClassifier;
        long long level;
        bool crashConsistent;
        int bits;
    } cases[] = {
        {false, 2, false, 0}, {true, 2, false, 0x1}, {false, 1, false, 0x2},
        {false, 4, true, 0x4}, {true, 1, true, 0x7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reserve 0x" << std::hex << c.bits);
        // Each case starts from a new job, so no bits or volumes carry over from the one before.
        NewJob();
        Horizontal();
        Bag().SetBool("JobOptionUseDataClassifier", c.dataClassifier);
        Bag().SetBackupType(c.level);
        m_Backup->m_ptrSnapBag->SetCreateCrashConsistentSnap(c.crashConsistent);
        SMVolumeInfo lun1, lun2;
        lun1.setSourcePath("/mnt/lun1");
        lun2.setSourcePath("/mnt/lun2");
        // Both LUNs are in the request, so the horizontal fill finds each content item's volume.
        Request().addVolume(lun1, true);
        Request().addVolume(lun2, true);
        ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(Request()).IsError());
        EXPECT_EQ(Request().getReserveField1(), c.bits);
        for (const CsSnapItemPtr& item : Items()) {
            EXPECT_EQ(item->GetSMVolSnap()->getReserveField1(), c.bits);
        }
    }
}

// Horizontal order: every item's record holds the request's volumes of all items in content
// order, with the request's parameters; a second run adds nothing. Vertical order leaves them.
TEST_F(DirectBackupTest, EachContentGroupsRecordIsFilledOnceAndOnlyInHorizontalOrder)
{
    // The content is listed in the order lun1, lun2, lun3, and the request in the order lun3,
    // lun1, lun2. The records must come out in content order. The uppercase "/MNT/LUN2" still
    // finds the request's "/mnt/lun2" volume, and the record keeps the request's spelling.
    SetContent({"/mnt/lun1", "/MNT/LUN2", "/mnt/lun3"});
    for (const char* path : {"/mnt/lun3", "/mnt/lun1", "/mnt/lun2"}) {
        SMVolumeInfo volume;
        volume.setSourcePath(path);
        Request().addVolume(volume, true);
    }
    ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(Request()).IsError());
    for (const CsSnapItemPtr& item : Items()) {
        EXPECT_EQ(item->GetSMVolSnap()->numOfVolumes(), 0u) << "vertical order";
    }

    Horizontal();
    // The second run must leave each record with the same three paths, not six.
    for (int run = 0; run < 2; ++run) {
        ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(Request()).IsError());
        for (const CsSnapItemPtr& item : Items()) {
            const SMVolSnapInfo& record = *item->GetSMVolSnap();
            EXPECT_EQ(Paths(record), (std::vector<std::string>{"/mnt/lun1", "/mnt/lun2", "/mnt/lun3"}));
            // 81 is the forced engine, and 7 and kJobId come from the fixture's bag.
            EXPECT_EQ(record.getSnapShotEngineId(), 81);
            EXPECT_EQ(record.getSourceClientId(), 7);
            EXPECT_EQ(record.getCopyParamType(), 2);
            EXPECT_EQ(record.getCopyParam(), 0);
            EXPECT_EQ(record.getJobId(), kJobId);
        }
    }
    // Three log lines mean one per item, all from the first run; the second run logs none.
    EXPECT_EQ(m_Log->Count("Adding local SMVolume entry for LUN [/MNT/LUN2]."), 3u);
}

// The fixture's content holds lun1 and lun2, but the request holds only lun1. The failure leaves
// every record empty and the request's job id at 0, so no item is filled before every volume is
// found.
TEST_F(DirectBackupTest, AnItemWithoutItsVolumeFailsAndLeavesTheRecordsAndTheRequestUnfilled)
{
    Horizontal();
    SMVolumeInfo lun1;
    lun1.setSourcePath("/mnt/lun1");
    Request().addVolume(lun1, true);
    CYqError result = m_Backup->SetVolumeSnapshotParameters(Request());
    ASSERT_TRUE(result.IsError());
    EXPECT_NE(result.AsString().find("Failed to find reference SMVolume entry for [/mnt/lun2]."), std::string::npos);
    for (const CsSnapItemPtr& item : Items()) {
        EXPECT_EQ(item->GetSMVolSnap()->numOfVolumes(), 0u);
    }
    EXPECT_EQ(Request().getJobId(), 0);
}

TEST_F(DirectBackupTest, CompletesEveryVolumeMarksTheRequestAndPreparesInExecuteMode)
{
    // A UNC-style path sits beside the two mounted LUNs, with the request's action flags starting
    // at 0x2.
    SetContent({"/mnt/lun1", "/mnt/lun2", "/UNC-NT_server/share"});
    Request().setSnapActionFlags(0x2);
    // A volume whose device is already known keeps it as its GUID (its item already has its
    // archive file, so the reservation adds no second volume of the path).
    SMVolumeInfo known;
    known.setSourcePath("/mnt/lun2");
    known.setSourceDevice("/dev/mapper/lun2");
    known.setArchFileId(99);
    Request().addVolume(known, true);
    // Item 1 is /mnt/lun2, and giving it archive file 99 matches it to the known volume.
    Items()[1]->SetArchFileID(99);
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    ASSERT_FALSE(result.IsError()) << result.AsString();

    // There is exactly one prepare, in execute mode. Its flags, 0x4000002, are the request's 0x2
    // with bit 0x4000000 added.
    const std::vector<ZTSnapRequestRecord> prepares = RequestsOf("prepareVolumeSnaps");
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_EQ(prepares[0].opMode, SMOPMODE_EXECUTE);
    EXPECT_EQ(prepares[0].snapActionFlags, 0x4000002);
    std::map<std::string, std::string> guids;
    // Each prepared volume has its device set to its own path, application 35 from the fixture,
    // prune flags 1 and mount status 0.
    for (const SMVolumeInfo& volume : prepares[0].volumes) {
        guids[volume.getSourcePath()] = volume.getSourceGUID();
        EXPECT_EQ(volume.getSourceDevice(), volume.getSourcePath());
        EXPECT_EQ(volume.getAppId(), 35);
        EXPECT_EQ(volume.getPruneFlags(), 1);
        EXPECT_EQ(volume.getMountStatus(), 0);
    }
    // lun1 takes /dev/sdb1 from the mount table. lun2 keeps its known device rather than the
    // table's /dev/sdc1. The UNC path is given the backslash form.
    EXPECT_EQ(guids, (std::map<std::string, std::string>{{"/mnt/lun1", "/dev/sdb1"},
                                                         {"/mnt/lun2", "/dev/mapper/lun2"},
                                                         {"/UNC-NT_server/share", "\\\\server/share"}}));
}

TEST_F(DirectBackupTest, AVolumeWithoutANameStopsBeforeThePrepare)
{
    // /mnt/nothing has no mount entry, so the name lookup fails with not-found before any prepare.
    SetContent({"/mnt/lun1", "/mnt/nothing"});
    CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    ASSERT_TRUE(result.IsError());
    EXPECT_NE(result.AsString().find("Failed to get the volume name for mount point [/mnt/nothing], error="),
              std::string::npos)
        << result.AsString();
    EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_NOT_FOUND));
    EXPECT_TRUE(RequestsOf("prepareVolumeSnaps").empty());
}

TEST_F(DirectBackupTest, EverySnapshotIsNamedBeforeTheCreate)
{
    // Joins four values with underscores: the unsigned maximum is printed in full, and negative
    // values keep their sign.
    EXPECT_EQ(CsFileSystemDirectSnapshotBackup::UniqueIdentifier(2, 345, 678, 7), "2_345_678_7");
    EXPECT_EQ(CsFileSystemDirectSnapshotBackup::UniqueIdentifier(18446744073709551615ull, -1, 1LL << 40, -3),
              "18446744073709551615_-1_1099511627776_-3");

    ASSERT_FALSE(m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_ALL).IsError());
    const std::vector<ZTSnapRequestRecord> creates = RequestsOf("createVolumeSnaps");
    ASSERT_EQ(creates.size(), 1u);
    // There is one snapshot per fixture LUN. Each is named from the fixture's 2, 345 and 678,
    // followed by its own snapshot id.
    const std::vector<ZTSnapshotRecord> snapshots = ZTSnapClientAPI::Snapshots(kJobId);
    ASSERT_EQ(snapshots.size(), 2u);
    for (const ZTSnapshotRecord& snapshot : snapshots) {
        EXPECT_EQ(snapshot.uniqueIdentifier, "2_345_678_" + std::to_string(snapshot.snapId));
    }
}

// Three quit checks: after the pre-snapshot phases, after the prepare (before any name) and
// after the create.
TEST_F(DirectBackupTest, AQuitAtEachCheckEndsTheSequenceThere)
{
    // The poll field is the quit poll that reports a quit. Quitting at poll 1 reaches the manager
    // not at all, at poll 2 only the prepare runs, and at poll 3 the create has run and the names
    // are set.
    const struct {
        unsigned int poll;
        std::vector<std::string> operations;
        bool named;
    } cases[] = {
        {1, {}, false},
        {2, {"prepareVolumeSnaps:3"}, false},
        {3, {"prepareVolumeSnaps:3", "createVolumeSnaps:3"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quit at poll " << c.poll);
        NewJob();
        ZTJobManagerStore::Instance().SetQuitFromPoll(c.poll);
        CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_PRE_PHASES);
        ASSERT_TRUE(result.IsError());
        EXPECT_NE(result.AsString().find("Snap backup interrupted"), std::string::npos);
        // Exactly c.poll polls shows that no later check ran after the quit.
        EXPECT_EQ(ZTJobManagerStore::Instance().QuitPolls(), c.poll);
        EXPECT_EQ(Operations(), c.operations);
        for (auto it = Request().snapListBegin(); it != Request().snapListEnd(); ++it) {
            // Snapshots carry names only when the create ran.
            EXPECT_EQ(it->getUniqueIdentifier().empty(), !c.named);
        }
    }
}

// The horizontal order snapshots every volume once for the job's request (its pre-snapshot
// phases) and once more for each content group's own record, which names the volumes of all
// groups: two volumes in two groups are 2 + 2 x 2 = 6 snapshots, all held by the manager under
// the job. The post-snapshot call refreshes the job's record from the manager and prepares and
// creates nothing; the content groups' records keep the volumes they were filled with.
TEST_F(DirectBackupTest, HorizontalOrderCreatesTheRequestsSnapshotsOnce)
{
    Horizontal();
    // The fixture's two LUNs make two content groups.
    size_t groups = 0;
    for (const CsSnapItemPtr& item : Items()) {
        groups += item->IsContentGroupMasterItem();
    }
    ASSERT_EQ(groups, 2u);
    CYqError result = m_Backup->SnapResources();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    std::map<std::string, size_t> perVolume;
    for (const ZTSnapshotRecord& snapshot : ZTSnapClientAPI::Snapshots(kJobId)) {
        ++perVolume[snapshot.sourcePath];
    }
    // Each volume has 1 + 2 = 3 snapshots: one for the request and one per group's record.
    EXPECT_EQ(perVolume, (std::map<std::string, size_t>{{"/mnt/lun1", 1 + groups}, {"/mnt/lun2", 1 + groups}}));
    EXPECT_EQ(ZTSnapClientAPI::Snapshots(kJobId).size(), 6u);
    size_t requestPrepares = 0;
    size_t requestCreates = 0;
    for (const ZTSnapRequestRecord& record : ZTSnapClientAPI::Requests()) {
        // The job's request is the one that carries the direct flag.
        if ((record.snapActionFlags & CsFileSystemDirectSnapshotBackup::kDirectSnapActionFlag) != 0) {
            requestPrepares += record.operation == "prepareVolumeSnaps";
            requestCreates += record.operation == "createVolumeSnaps";
        }
    }
    EXPECT_EQ(requestPrepares, 1u);
    EXPECT_EQ(requestCreates, 1u);
    // The single getVolumeSnaps is the post-snapshot refresh of the job's record.
    EXPECT_EQ(RequestsOf("getVolumeSnaps").size(), 1u);
    for (const CsSnapItemPtr& item : Items()) {
        EXPECT_EQ(Paths(*item->GetSMVolSnap()), (std::vector<std::string>{"/mnt/lun1", "/mnt/lun2"}));
    }
    // The job's record names every snapshot of the job, so mount and abort reach them all.
    EXPECT_EQ(Request().numOfSnap(), ZTSnapClientAPI::Snapshots(kJobId).size());
    // Abort removes all six snapshots, because the request's record lists every one of them.
    ASSERT_FALSE(m_Backup->Abort(CFSS_ABORT_ALL).IsError());
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(kJobId).empty());
}

// ---------------------------------------------------------------------------------------------
// The volume name of a mount point

class VolumeNameOfMountPointTest : public DirectFamilyTest<CsFileSystemDirectSnapshotBackup> {};

TEST_F(VolumeNameOfMountPointTest, IsTheSourceOfTheMountOnThePathItself)
{
    // A trailing slash or a doubled slash still finds the mount. A path below a mount, a parent
    // that is not itself mounted, or a different letter case gives not-found. An empty or relative
    // path gives a plain failure.
    const struct {
        const char* path;
        const char* name;  // nullptr: fails
        int code;
    } cases[] = {
        {"/mnt/lun1", "/dev/sdb1", 0},
        {"/mnt/lun2/", "/dev/sdc1", 0},
        {"/mnt//lun1", "/dev/sdb1", 0},
        {"/", "/dev/sda1", 0},
        {"/mnt/lun1/below", nullptr, CSSNAP_ERR_NOT_FOUND},
        {"/mnt", nullptr, CSSNAP_ERR_NOT_FOUND},
        {"/MNT/LUN1", nullptr, CSSNAP_ERR_NOT_FOUND},
        {"", nullptr, CSSNAP_ERR_FAILED},
        {"mnt/lun1", nullptr, CSSNAP_ERR_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The sentinel shows that a failed lookup leaves the output unchanged.
        std::string name = "untouched";
        CYqError result = FXPath::ZTGetVolumeNameOfMountPoint(c.path, name);
        if (c.name != nullptr) {
            ASSERT_FALSE(result.IsError()) << result.AsString();
            EXPECT_EQ(name, c.name);
        } else {
            ASSERT_TRUE(result.IsError());
            EXPECT_TRUE(FXErrorUtil::IsInt(result, c.code)) << result.AsString();
            EXPECT_EQ(name, "untouched");
        }
    }
}

TEST_F(VolumeNameOfMountPointTest, TheTopMountOfADirectoryAnswersAndAFailedLookupIsAnError)
{
    // A second mount on /mnt/lun1 answers over the fixture's /dev/sdb1.
    m_Mounts->Add("/dev/sdd1", "/mnt/lun1", "ext4");
    std::string name;
    ASSERT_FALSE(FXPath::ZTGetVolumeNameOfMountPoint("/mnt/lun1", name).IsError());
    EXPECT_EQ(name, "/dev/sdd1");

    // A mount with an empty source counts as not found, not as an empty name.
    m_Mounts->Add("", "/mnt/empty", "tmpfs");
    EXPECT_TRUE(FXErrorUtil::IsInt(FXPath::ZTGetVolumeNameOfMountPoint("/mnt/empty", name), CSSNAP_ERR_NOT_FOUND));

    // The third lookup in this test is the one at the next line; the two before it are the lookups
    // of /mnt/lun1 and /mnt/empty. The injected text must reach the returned error.
    CallPoints::Instance().FailNth("FXPath::ZTGetVolumeNameOfMountPoint", 3, CallFailure{5, "table unreadable"});
    CYqError result = FXPath::ZTGetVolumeNameOfMountPoint("/mnt/lun1", name);
    ASSERT_TRUE(result.IsError());
    EXPECT_NE(result.AsString().find("table unreadable"), std::string::npos) << result.AsString();
}

}  // namespace
