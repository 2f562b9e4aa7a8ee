#include "platform/archive/ZTArchive.h"
#include "tests/engine/CsFileSystemSnapshotFixture.h"

namespace {

class ReserveTest : public SnapshotLayerTest {
protected:
    // One entry per content item, in content order; an entry of 0 means the item carries no
    // archive file, and the failure test reads any nonzero entry as "has an id".
    std::vector<unsigned long long> ItemIds()
    {
        std::vector<unsigned long long> ids;
        for (const CsSnapItemPtr& item : Items()) {
            ids.push_back(item->GetArchFileID());
        }
        return ids;
    }
    // Volume paths in record order; the tests expect one volume for each archive file the run
    // itself reserved, in the order the files were created.
    std::vector<std::string> VolumePaths()
    {
        std::vector<std::string> paths;
        for (auto it = Record().volumeListBegin(); it != Record().volumeListEnd(); ++it) {
            paths.push_back(it->getSourcePath());
        }
        return paths;
    }
    std::vector<ZTArchiveRequestRecord> Creates()
    {
        std::vector<ZTArchiveRequestRecord> creates;
        for (const ZTArchiveRequestRecord& request : ZTArchive::Requests()) {
            if (request.kind == ZTArchiveRequestRecord::Create) {
                creates.push_back(request);
            }
        }
        return creates;
    }
};

// Paths compare exactly: "/DATA" is a volume of its own, with its own archive file.
TEST_F(ReserveTest, OneArchiveFilePerExactPathInContentOrder)
{
    // Four items but three exact paths: the third item repeats "/data", so it reuses the first
    // file and ItemIds() must read {f0, f1, f0, f2}; the "already reserved" log line appears once,
    // for that one repeat.
    SetContent({"/data", "/DATA", "/data", "/home"});
    ASSERT_FALSE(m_Backup->ReserveArchiveFiles().IsError());

    std::vector<ZTArchiveFileRecord> files = ZTArchive::ArchiveFilesOfJob(kJobId);
    ASSERT_EQ(3u, files.size());
    EXPECT_EQ((std::vector<unsigned long long>{files[0].archFileId, files[1].archFileId, files[0].archFileId,
                                               files[2].archFileId}),
              ItemIds());
    EXPECT_EQ((std::vector<std::string>{"/data", "/DATA", "/home"}), VolumePaths());
    EXPECT_EQ(1u, Lines("Found ArchFileID [" + std::to_string(files[0].archFileId) +
                        "] already reserved for content item [/data]")
                      .size());

    // Files and volumes are walked side by side, so the i-th volume must describe the i-th file;
    // both follow first appearance in the content.
    auto volume = Record().volumeListBegin();
    for (size_t i = 0; i < files.size(); ++i, ++volume) {
        EXPECT_EQ(static_cast<long long>(files[i].archFileId), volume->getArchFileId());
        EXPECT_EQ(files[i].groupId, volume->getGroupId());
        EXPECT_EQ(1, volume->getCopyId());
        EXPECT_EQ(kJobId, volume->getJobId());
        EXPECT_EQ(2, volume->getTarnholdId());
        EXPECT_EQ(kClientId, volume->getSourceClientId());
        EXPECT_EQ(kClientId, volume->getOriginClientId());
        EXPECT_EQ(29, volume->getAppTypeId());
        EXPECT_EQ(35, volume->getAppId());
        EXPECT_FALSE(ZTArchive::IsOpen(files[i].archFileId)) << "every reserved file is closed again";
    }
    EXPECT_EQ(29, Record().getAppTypeId());

    // What the archive service saw: the same request for every file, asking anew each time.
    std::vector<ZTArchiveRequestRecord> creates = Creates();
    ASSERT_EQ(3u, creates.size());
    for (const ZTArchiveRequestRecord& create : creates) {
        EXPECT_EQ("FS_SNAP", create.create.snapKind);
        EXPECT_EQ(2u, create.create.backupLevel);
        EXPECT_EQ(1u, create.create.fileType);
        EXPECT_EQ(1u, create.create.createNew);
        EXPECT_EQ(35u, create.create.appId);
        EXPECT_EQ(7u, create.create.clientId);
        EXPECT_EQ(29u, create.create.appTypeId);
        EXPECT_EQ(3u, create.create.instanceId);
        EXPECT_EQ(static_cast<unsigned long long>(kJobId), create.jobId);
        EXPECT_EQ(0, create.result);
    }
}

TEST_F(ReserveTest, AnItemThatCarriesAnIdPassesItOnAndIsNotReservedAgain)
{
    SetContent({"/data", "/data", "/x", "/data"});
    // The second item arrives with id 500 already set. The run hands 500 to every "/data" item,
    // including the first one that precedes it, reserves a file only for "/x", and records no
    // volume for "/data".
    Items()[1]->SetArchFileID(500);
    ASSERT_FALSE(m_Backup->ReserveArchiveFiles().IsError());

    std::vector<ZTArchiveFileRecord> files = ZTArchive::ArchiveFilesOfJob(kJobId);
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ((std::vector<unsigned long long>{500, 500, files[0].archFileId, 500}), ItemIds());
    EXPECT_EQ(std::vector<std::string>{"/x"}, VolumePaths());
}

TEST_F(ReserveTest, AFailureEndsTheRunAndEarlierItemsKeepTheirFiles)
{
    // Each case fails the second call of its point, which is the one made for "/b"; itemHasId
    // lists which items end with a nonzero id, and volumes the paths recorded by then.
    struct Case {
        const char* point;
        std::string message;
        std::vector<bool> itemHasId;  // /a, /b, /c
        std::vector<std::string> volumes;
    } cases[] = {
        {"ZTArchive::CreateArchiveForSnapBackup", "Failed to Create Archive for content [/b]", {true, false, false},
         {"/a"}},
        // The current item keeps the id of the file it reserved; its volume is not recorded.
        {"ZTArchive::closeAfile", "Failed to Close Archive", {true, true, false}, {"/a"}},
    };
    for (const Case& c : cases) {
        // A new backup and job per case, after clearing the call points, keeps the first case's
        // ids and injected failure out of the second.
        Calls().Reset();
        m_Backup.reset(new WatchedBackup);
        SetJob();
        SetContent({"/a", "/b", "/c"});
        Calls().FailNth(c.point, 2, CallFailure{1450, "no resources"});

        // The pre phases run ReserveArchiveFiles and then SetVolumeSnapshotParameters; m_Calls
        // below shows the second never starts once the first fails, and the code 1450 passes
        // through unchanged.
        CYqError result = m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_PRE_PHASES);
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1450)) << c.point << " " << result.AsString();
        EXPECT_TRUE(Says(result, c.message)) << c.point << " " << result.AsString();
        std::vector<bool> hasId;
        for (unsigned long long id : ItemIds()) {
            hasId.push_back(id != 0);
        }
        EXPECT_EQ(c.itemHasId, hasId) << c.point;
        EXPECT_EQ(c.volumes, VolumePaths()) << c.point;
        EXPECT_EQ(std::vector<int>{CFSS_PENDING_EVENT_ARCHIVE_RESERVE_FAILED}, PendingEvents()) << c.point;
        EXPECT_EQ(std::vector<std::string>{"ReserveArchiveFiles"}, m_Backup->m_Calls)
            << "the volume parameters do not run after a failed reservation";
    }
}

TEST_F(ReserveTest, AppAwareEngineReservesNothingAndLeavesTheRecord)
{
    // With this engine type the reservation is skipped outright: no request, the item keeps id 0,
    // and the record stays equal to a default one, without even the application type that empty
    // content still gets.
    m_Backup->m_ptrJobBag->SetSnapEngineType(0x30);
    SetContent({"/data"});
    ASSERT_FALSE(m_Backup->ReserveArchiveFiles().IsError());
    EXPECT_TRUE(ZTArchive::Requests().empty());
    EXPECT_EQ(0u, Items()[0]->GetArchFileID());
    EXPECT_EQ(SMVolSnapInfo(), Record());
    EXPECT_EQ(1u, Lines("Skipping archive file reservation for appaware snap engine.").size());
}

TEST_F(ReserveTest, EmptyContentStillNamesTheApplicationType)
{
    // No items means no requests and no volumes, yet the record is still given application type
    // 29.
    SetContent({});
    ASSERT_FALSE(m_Backup->ReserveArchiveFiles().IsError());
    EXPECT_TRUE(ZTArchive::Requests().empty());
    EXPECT_EQ(29, Record().getAppTypeId());
    EXPECT_EQ(0u, Record().numOfVolumes());
}

TEST_F(ReserveTest, IdsReachTheArchiveServiceAndTheVolumesAtFullWidth)
{
    // Both ids exceed 32 bits; 0x100000005 cut to 32 bits would be 5, so the last check proves
    // nothing was filed under job 5 and the ids reached the service and the record whole.
    const long long kBigJob = 0x100000005LL;
    const long long kBigApp = 0x100000023LL;
    SetJob(kBigJob, kBigApp);
    SetContent({"/data"});
    ASSERT_FALSE(m_Backup->ReserveArchiveFiles().IsError());

    std::vector<ZTArchiveRequestRecord> creates = Creates();
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ(static_cast<unsigned long long>(kBigJob), creates[0].jobId);
    EXPECT_EQ(static_cast<unsigned long long>(kBigApp), creates[0].create.appId);
    EXPECT_EQ(kBigJob, Record().volumeListBegin()->getJobId());
    EXPECT_EQ(kBigApp, Record().volumeListBegin()->getAppId());
    EXPECT_EQ(1u, ZTArchive::ArchiveFilesOfJob(static_cast<unsigned long long>(kBigJob)).size());
    EXPECT_TRUE(ZTArchive::ArchiveFilesOfJob(5).empty());
}

// The archive ids the engine recorded come back from the snapshot manager after the refresh.
TEST_F(ReserveTest, ArchiveIdsRoundTripThroughTheSnapshotManager)
{
    SetContent({"/a", "/b"});
    ASSERT_FALSE(m_Backup->CreateShadow(CFSS_CREATE_SNAPSHOT_PRE_PHASES).IsError());
    std::vector<long long> reserved;
    for (auto it = Record().volumeListBegin(); it != Record().volumeListEnd(); ++it) {
        reserved.push_back(it->getArchFileId());
    }
    ZTSnapClientAPI client;
    Record().setOpMode(SMOPMODE_PREPARE);
    ASSERT_TRUE(client.prepareVolumeSnaps(Record()));
    Record().setOpMode(SMOPMODE_EXECUTE);
    ASSERT_TRUE(client.createVolumeSnaps(Record()));

    // UpdateSnapshotInfo reloads the record from the snapshot manager, so comparing the ids read
    // before and after shows they survived the round trip; two snapshots exist, one per path.
    ASSERT_FALSE(m_Backup->UpdateSnapshotInfo().IsError());
    std::vector<long long> refreshed;
    for (auto it = Record().volumeListBegin(); it != Record().volumeListEnd(); ++it) {
        refreshed.push_back(it->getArchFileId());
    }
    EXPECT_EQ(reserved, refreshed);
    EXPECT_EQ(2u, Record().numOfSnap());
    EXPECT_EQ(0, Record().getReserveField1()) << "the incremental job's parameters came back too";
    EXPECT_EQ(0x20, Record().getSnapShotEngineId());
}

}  // namespace
