/*
 * Drives ZTSnapClientAPI and ZTMMSnapAPI the way the engine does and checks what the snapshot
 * manager records and answers. It covers pre/post tasks, replication queries, and the prepare,
 * create, post-create, mount, unmount and delete steps of volume snapshots. The fixture's helpers
 * do four jobs: Request builds a request with one volume per path, Refresh lists a job's snapshots
 * through getVolumeSnaps, ReserveArchiveFile gets an archive file from ZTArchive, and Paths pulls
 * source paths out of snapshot records. Recorded tasks, requests and snapshots are read through
 * static accessors, so every client sees the same records, and Calls().Reset() empties them.
 * Several ids sit above 32 bits to show that none is cut down to its low half.
 */
#include <cerrno>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/archive/ZTArchive.h"
#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/StandInTest.h"

namespace {

class SnapManagerStandInTest : public StandInTest {
protected:
    // A request of the job with one volume per path, as the engine hands it over.
    static SMVolSnapInfo Request(long long jobId, const std::vector<std::string>& paths)
    {
        // Engine id 0x30 and reserve field 2 come back later in the journal and in the listing
        // (engine=48, reserve1=2). The op mode starts as PREPARE.
        SMVolSnapInfo request;
        request.setJobId(jobId);
        request.setSnapShotEngineId(0x30);
        request.setReserveField1(2);
        request.setOpMode(SMOPMODE_PREPARE);
        for (const std::string& path : paths) {
            SMVolumeInfo volume;
            volume.setSourcePath(path);
            volume.setJobId(jobId);
            request.addVolume(volume, true);
        }
        return request;
    }

    // The answer carries only the job and snap-job ids, and the listing fills in the volumes and
    // snapshots. A failed listing is marked by the EXPECT but still returned.
    static SMVolSnapInfo Refresh(long long jobId)
    {
        SMVolSnapInfo answer;
        answer.setJobId(jobId);
        answer.setSnapJobId(jobId);
        ZTSnapClientAPI client;
        EXPECT_TRUE(client.getVolumeSnaps(answer));
        return answer;
    }

    // An archive file of the job, made by the archive service.
    static CreateRet_t ReserveArchiveFile(unsigned long long jobId)
    {
        // The reply's archFileId is later set on a volume; prepare checks that the file belongs to
        // the same job.
        ZTArchive archive(nullptr, true, nullptr);
        archive.SetJobID(jobId);
        CreateArgs_t args;
        args.snapKind = "FS_SNAP";
        args.createNew = 1;
        CreateRet_t reply;
        EXPECT_EQ(0, archive.CreateArchiveForSnapBackup(&args, &reply));
        return reply;
    }

    static std::vector<std::string> Paths(const std::vector<ZTSnapshotRecord>& snaps)
    {
        std::vector<std::string> paths;
        for (const ZTSnapshotRecord& snap : snaps) {
            paths.push_back(snap.sourcePath);
        }
        return paths;
    }
};

TEST_F(SnapManagerStandInTest, RecordsEachTaskWithIdsAtFullWidth)
{
    // Both ids exceed 32 bits: 0x100000005 is 4294967301 and 0x200000007 is 8589934599, which is
    // how the journal prints them.
    const unsigned long long kAppId = 0x100000005ULL;
    const long long kJobId = 0x200000007LL;
    {
        ZTSnapClientAPI client;
        EXPECT_EQ(0, client.runPrePostSnapTask(kAppId, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, kJobId));
    }
    // The second client is a new object, yet its task joins the same list as the first client's.
    ZTSnapClientAPI other;  // a second client talks to the same snapshot manager
    EXPECT_EQ(0, other.runPrePostSnapTask(kAppId, PREPOST_SNAP_CMD_PHASE_POST, 1, ZT_BKP_LEVEL_INCREMENTAL, kJobId));

    std::vector<ZTPrePostSnapTaskRecord> tasks = ZTSnapClientAPI::PrePostSnapTasks();
    ASSERT_EQ(2u, tasks.size());
    EXPECT_EQ(kAppId, tasks[0].appId);
    EXPECT_EQ(kJobId, tasks[0].jobId);
    // Going by these checks, PRE is recorded as phase 1 and POST as 2, and FULL as level 1 and
    // INCREMENTAL as 2.
    EXPECT_EQ(1, tasks[0].phase);
    EXPECT_EQ(0, tasks[0].postFlag);
    EXPECT_EQ(1, tasks[0].level);
    EXPECT_EQ(2, tasks[1].phase);
    EXPECT_EQ(1, tasks[1].postFlag);
    EXPECT_EQ(2, tasks[1].level);
    std::vector<CallRecord> journal = Calls().Journal("ZTSnapClientAPI::");
    ASSERT_EQ(2u, journal.size());
    EXPECT_EQ("app=4294967301 phase=1 post=0 level=1 job=8589934599", journal[0].detail);

    // Reset empties the recorded task list as well as the journal.
    Calls().Reset();
    EXPECT_TRUE(ZTSnapClientAPI::PrePostSnapTasks().empty());
}

TEST_F(SnapManagerStandInTest, ReturnsTheScriptedResultAndNeverSuccessForAFailure)
{
    // Failure counts are per call point: the 2nd call answers 5, and the 3rd, scripted with code
    // 0, answers 1 so that a failure never reads as success.
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 2, CallFailure{5, "task exited 5"});
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 3, CallFailure{0, "zero"});
    ZTSnapClientAPI client;
    EXPECT_EQ(0, client.runPrePostSnapTask(1, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, 1));
    EXPECT_EQ(5, client.runPrePostSnapTask(1, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, 1));
    EXPECT_EQ(1, client.runPrePostSnapTask(1, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, 1));
    // An unknown phase 3 is answered EINVAL yet still recorded, which makes four tasks.
    EXPECT_EQ(EINVAL, client.runPrePostSnapTask(1, static_cast<ZTPrePostSnapCmdPhase>(3), 0, ZT_BKP_LEVEL_FULL, 1));

    std::vector<ZTPrePostSnapTaskRecord> tasks = ZTSnapClientAPI::PrePostSnapTasks();
    ASSERT_EQ(4u, tasks.size());
    EXPECT_EQ(0, tasks[0].result);
    EXPECT_EQ(5, tasks[1].result);
    EXPECT_EQ(1, tasks[2].result);
    EXPECT_EQ(EINVAL, tasks[3].result);
}

TEST_F(SnapManagerStandInTest, AnswersReplicationPerApplicationAtFullWidth)
{
    // Replication is set per full 64-bit app id, so 0x100000007 and 7 are separate entries.
    ZTMMSnapAPI::SetReplication(0x100000007ULL, true, 1);
    ZTMMSnapAPI::SetReplication(8, true, 2);

    struct Case {
        unsigned long long appId;
        bool enabled;
        int type;
    } cases[] = {
        {0x100000007ULL, true, 1},
        {7, false, 0},  // the low 32 bits of the first are another application
        {8, true, 2},
        {9, false, 0},
    };
    ZTMMSnapAPI client(2);
    for (const Case& c : cases) {
        // The outputs start out opposite to the expected answer, and error is preset, to show that
        // success writes enabled and type but leaves error untouched.
        bool enabled = !c.enabled;
        int type = -1;
        std::string error = "untouched";
        EXPECT_EQ(0, client.isReplicationEnabled(c.appId, 0, enabled, type, error)) << c.appId;
        EXPECT_EQ(c.enabled, enabled) << c.appId;
        EXPECT_EQ(c.type, type) << c.appId;
        EXPECT_EQ("untouched", error) << c.appId;
    }
    // The first query journals kind=2 (the constructor argument) and the app id at full width,
    // 0x100000007 = 4294967303.
    EXPECT_EQ("kind=2 app=4294967303 copy=0", Calls().Journal("ZTMMSnapAPI::")[0].detail);

    // Reset drops the replication settings too, so app 8 answers disabled afterwards.
    Calls().Reset();
    bool enabled = true;
    int type = 5;
    std::string error;
    EXPECT_EQ(0, client.isReplicationEnabled(8, 0, enabled, type, error));
    EXPECT_FALSE(enabled);
}

TEST_F(SnapManagerStandInTest, ReplicationQueryFailureFillsOnlyTheErrorText)
{
    ZTMMSnapAPI::SetReplication(3, true, 1);
    // The first call fails with 1045 and its text, leaving enabled and type untouched and setting
    // getLastError. The second fails with code 0 and answers 1. Only the third reads the setting.
    Calls().FailNth("ZTMMSnapAPI::isReplicationEnabled", 1, CallFailure{1045, "media manager unreachable"});
    Calls().FailNth("ZTMMSnapAPI::isReplicationEnabled", 2, CallFailure{0, ""});
    ZTMMSnapAPI client(1);
    bool enabled = false;
    int type = 0;
    std::string error;
    EXPECT_EQ(1045, client.isReplicationEnabled(3, 0, enabled, type, error));
    EXPECT_EQ("media manager unreachable", error);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(0, type);
    EXPECT_EQ(1045, client.getLastError());
    EXPECT_EQ(1, client.isReplicationEnabled(3, 0, enabled, type, error));
    EXPECT_EQ(0, client.isReplicationEnabled(3, 0, enabled, type, error));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(1, type);
}

TEST_F(SnapManagerStandInTest, PrepareGivesUniqueIdsAndAConsistentMapOnce)
{
    ZTSnapClientAPI client;
    SMVolSnapInfo first = Request(0x100000001LL, {"/data", "/home"});
    SMVolSnapInfo second = Request(2, {"/data"});
    // Prepare fills in volume and snapshot ids and their map. Preparing first again still leaves 2
    // snaps and 2 map entries.
    ASSERT_TRUE(client.prepareVolumeSnaps(first));
    ASSERT_TRUE(client.prepareVolumeSnaps(second));
    ASSERT_TRUE(client.prepareVolumeSnaps(first)) << "a repeated prepare adds nothing";

    ASSERT_EQ(2u, first.numOfSnap());
    ASSERT_EQ(2u, first.numOfVolSnapMap());
    std::set<int> volumeIds;
    std::set<int> snapIds;
    // Every map entry resolves to a volume and a snapshot of its own request. The 3 distinct ids,
    // 2 from first and 1 from second, show that ids are unique across jobs.
    for (SMVolSnapInfo* request : {&first, &second}) {
        for (auto it = request->volSnapMapListBegin(); it != request->volSnapMapListEnd(); ++it) {
            EXPECT_NE(nullptr, request->findVolume(it->getSMVolumeId()));
            EXPECT_NE(nullptr, request->findSnap(it->getSMSnapId()));
            volumeIds.insert(it->getSMVolumeId());
            snapIds.insert(it->getSMSnapId());
        }
    }
    EXPECT_EQ(3u, volumeIds.size());
    EXPECT_EQ(3u, snapIds.size());
    EXPECT_EQ((std::vector<std::string>{"/data", "/home"}), Paths(ZTSnapClientAPI::Snapshots(0x100000001LL)));
    // Right after prepare, and before any creation, a snapshot's status is 0.
    EXPECT_EQ(0, ZTSnapClientAPI::Snapshots(0x100000001LL)[0].snapStatus);
}

TEST_F(SnapManagerStandInTest, RefusesARequestWithoutVolumesEverywhereButTheListing)
{
    // Each operation is run through a member-function pointer on a fresh request with no volumes,
    // and each must refuse it with status 87 and some error text.
    typedef bool (ZTSnapClientAPI::*Operation)(SMVolSnapInfo&);
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"prepareVolumeSnaps", &ZTSnapClientAPI::prepareVolumeSnaps},
        {"preCreateVolumeSnaps", &ZTSnapClientAPI::preCreateVolumeSnaps},
        {"createVolumeSnaps", &ZTSnapClientAPI::createVolumeSnaps},
        {"postCreateVolumeSnaps", &ZTSnapClientAPI::postCreateVolumeSnaps},
        {"mountVolumes", &ZTSnapClientAPI::mountVolumes},
        {"unmountVolumes", &ZTSnapClientAPI::unmountVolumes},
        {"deleteVolumeSnaps", &ZTSnapClientAPI::deleteVolumeSnaps},
    };
    ZTSnapClientAPI client;
    for (const auto& operation : operations) {
        SMVolSnapInfo empty = Request(3, {});
        EXPECT_FALSE((client.*operation.second)(empty)) << operation.first;
        EXPECT_EQ(87, empty.getStatus()) << operation.first;
        EXPECT_FALSE(empty.getErrorText().empty()) << operation.first;
    }
    // A listing with no volumes succeeds with no snaps. Seven refusals plus this listing make 8
    // journaled requests, and none of them stored a snapshot.
    SMVolSnapInfo listing = Request(3, {});
    EXPECT_TRUE(client.getVolumeSnaps(listing));
    EXPECT_EQ(0u, listing.numOfSnap());
    EXPECT_EQ(8u, ZTSnapClientAPI::Requests().size());
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots().empty());
}

TEST_F(SnapManagerStandInTest, JournalsWhatEachRequestCarried)
{
    ZTSnapClientAPI client;
    SMVolSnapInfo request = Request(0x100000004LL, {"/data"});
    // PARTIAL_SNAP lies above bit 31, so the journal shows flagsEx as 0x400000000. The job id
    // 0x100000004 is printed as 4294967300.
    request.setSnapActionFlagsEx(VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP);
    request.setSourceClientId(0x100000007LL);
    ASSERT_TRUE(client.prepareVolumeSnaps(request));

    std::vector<ZTSnapRequestRecord> requests = ZTSnapClientAPI::Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("prepareVolumeSnaps", requests[0].operation);
    EXPECT_EQ(0x100000004LL, requests[0].jobId);
    EXPECT_EQ(0x100000007LL, requests[0].sourceClientId);
    EXPECT_EQ(SMOPMODE_PREPARE, requests[0].opMode);
    EXPECT_EQ(2, requests[0].reserveField1);
    EXPECT_EQ(0x30, requests[0].snapEngineId);
    EXPECT_EQ(VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP, requests[0].snapActionFlagsEx);
    ASSERT_EQ(1u, requests[0].volumes.size());
    EXPECT_EQ("/data", requests[0].volumes[0].getSourcePath());
    EXPECT_TRUE(requests[0].answer);
    EXPECT_EQ("job=4294967300 snapJob=0 mode=1 flags=0 flagsEx=0x400000000 reserve1=2 engine=48 volumes=1",
              Calls().Journal("ZTSnapClientAPI::")[0].detail);
}

TEST_F(SnapManagerStandInTest, CreationStatusesFollowFailedVolumesAndThePartialFlag)
{
    // Volume /b is made to fail creation. When partial snapshots are allowed, /a and /c are
    // created and the call succeeds with PARTIAL_SUCCESS. Without the flag the call fails with
    // /b's error code, and /a and /c stay at status 0.
    struct Case {
        const char* name;
        bool partial;
        bool answer;
        int status;
        std::vector<int> snapStatuses;  // /a, /b, /c
    } cases[] = {
        {"partial allowed", true, true, SMVOLSNAP_STATUS_PARTIAL_SUCCESS,
         {SMSNAP_STATUS_CREATED, SMSNAP_STATUS_FAILED, SMSNAP_STATUS_CREATED}},
        {"all or nothing", false, false, SMSNAP_ERROR_VOLUME_OFFLINE, {0, SMSNAP_STATUS_FAILED, 0}},
    };
    for (const Case& c : cases) {
        // Reset at the start of each case, so the second case does not carry over the first case's
        // failure or job 6's snapshots.
        Calls().Reset();
        ZTSnapClientAPI::FailVolume("createVolumeSnaps", "/b", SMSNAP_ERROR_VOLUME_OFFLINE, "volume offline");
        ZTSnapClientAPI client;
        SMVolSnapInfo request = Request(6, {"/a", "/b", "/c"});
        if (c.partial) {
            request.setSnapActionFlagsEx(VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP);
        }
        ASSERT_TRUE(client.prepareVolumeSnaps(request)) << c.name;
        // Creation is made in EXECUTE mode, after the prepare has run in PREPARE mode.
        request.setOpMode(SMOPMODE_EXECUTE);
        EXPECT_EQ(c.answer, client.createVolumeSnaps(request)) << c.name;
        EXPECT_EQ(c.status, request.getStatus()) << c.name;

        std::vector<ZTSnapshotRecord> snaps = ZTSnapClientAPI::Snapshots(6);
        ASSERT_EQ(3u, snaps.size()) << c.name;
        std::vector<int> statuses;
        for (const ZTSnapshotRecord& snap : snaps) {
            statuses.push_back(snap.snapStatus);
        }
        EXPECT_EQ(c.snapStatuses, statuses) << c.name;
        EXPECT_EQ(SMSNAP_ERROR_VOLUME_OFFLINE, snaps[1].errorCode) << c.name;
        EXPECT_EQ("volume offline", snaps[1].errorText) << c.name;
        // The request's own snapshot entries say the same.
        int volumeB = std::next(request.volumeListBegin())->getSMVolumeId();
        for (auto it = request.volSnapMapListBegin(); it != request.volSnapMapListEnd(); ++it) {
            if (it->getSMVolumeId() == volumeB) {
                EXPECT_EQ(SMSNAP_ERROR_VOLUME_OFFLINE, request.findSnap(it->getSMSnapId())->getErrorCode());
            }
        }
    }
}

TEST_F(SnapManagerStandInTest, ListingAnswersWhatTheEngineSetOnTheVolumesAtFullWidth)
{
    CreateRet_t reply = ReserveArchiveFile(8);

    ZTSnapClientAPI client;
    SMVolSnapInfo request = Request(8, {"/data"});
    // The arch file id, the flags 0x4004 and the reserve string are set before prepare, and the
    // listing must return each of them.
    request.volumeListBegin()->setArchFileId(static_cast<long long>(reply.archFileId));
    request.volumeListBegin()->setVolumeFlags(0x4004);
    request.volumeListBegin()->setReserveFieldStr("AutoMnt_dir");
    ASSERT_TRUE(client.prepareVolumeSnaps(request));
    ASSERT_TRUE(client.createVolumeSnaps(request));
    // The engine changes a volume after the prepare; the manager keeps what it was sent last.
    request.volumeListBegin()->setVolumeFlagsEx(ZTSM_VOLUMEFLAGS_NAS_NFS_EXPORT);
    // The flagsEx set after creation reaches the manager through postCreate and shows in the
    // listing.
    ASSERT_TRUE(client.postCreateVolumeSnaps(request));

    SMVolSnapInfo answer = Refresh(8);
    ASSERT_EQ(1u, answer.numOfVolumes());
    ASSERT_EQ(1u, answer.numOfSnap());
    const SMVolumeInfo& volume = *answer.volumeListBegin();
    EXPECT_EQ(static_cast<long long>(reply.archFileId), volume.getArchFileId());
    EXPECT_EQ(0x4004, volume.getVolumeFlags());
    EXPECT_EQ(ZTSM_VOLUMEFLAGS_NAS_NFS_EXPORT, volume.getVolumeFlagsEx());
    EXPECT_EQ("AutoMnt_dir", volume.getReserveFieldStr());
    EXPECT_EQ(2, answer.getReserveField1());
    EXPECT_EQ(0x30, answer.getSnapShotEngineId());
    EXPECT_EQ(SMSNAP_STATUS_CREATED, answer.snapListBegin()->getSnapStatus());
    EXPECT_EQ(volume.getSMVolumeId(), answer.volSnapMapListBegin()->getSMVolumeId());

    // The low 32 bits of a job id are another job.
    EXPECT_EQ(0u, Refresh(8 + 0x100000000LL).numOfSnap());
}

TEST_F(SnapManagerStandInTest, RefusesAVolumeWhoseArchiveFileBelongsToAnotherJob)
{
    CreateRet_t reply = ReserveArchiveFile(11);

    ZTSnapClientAPI client;
    SMVolSnapInfo request = Request(12, {"/data"});
    request.volumeListBegin()->setArchFileId(static_cast<long long>(reply.archFileId));
    // The archive file was reserved by job 11, so prepare for job 12 fails with text naming job
    // [11] and stores nothing.
    EXPECT_FALSE(client.prepareVolumeSnaps(request));
    EXPECT_NE(std::string::npos, request.getErrorText().find("belongs to job [11]"));
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots().empty());
}

TEST_F(SnapManagerStandInTest, MountAndUnmountCheckTheHost)
{
    ZTSnapClientAPI client;
    SMVolSnapInfo request = Request(20, {"/data"});
    ASSERT_TRUE(client.prepareVolumeSnaps(request));
    ASSERT_TRUE(client.createVolumeSnaps(request));

    // The listing carries no mount host, so the first mount is refused.
    SMVolSnapInfo job = Refresh(20);
    EXPECT_FALSE(client.mountVolumes(job)) << "no mount host";
    // The host id is above 32 bits. A mount sets the volume's mount status to 1 and records the
    // host on the snapshot, and a fresh listing shows that too.
    job.volumeListBegin()->setMountHostId(0x100000007LL);
    ASSERT_TRUE(client.mountVolumes(job));
    EXPECT_EQ(1, job.volumeListBegin()->getMountStatus());
    ASSERT_EQ(1u, ZTSnapClientAPI::Snapshots(20).size());
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(20)[0].mounted);
    EXPECT_EQ(0x100000007LL, ZTSnapClientAPI::Snapshots(20)[0].mountHostId);
    EXPECT_EQ(1, Refresh(20).volumeListBegin()->getMountStatus());

    // A copy names host 7. Mounting there is refused because the snapshot is mounted elsewhere,
    // and unmounting is refused because it is not mounted there, so the snapshot stays mounted.
    SMVolSnapInfo elsewhere = job;
    elsewhere.volumeListBegin()->setMountHostId(7);
    EXPECT_FALSE(client.mountVolumes(elsewhere)) << "mounted on another host";
    EXPECT_FALSE(client.unmountVolumes(elsewhere)) << "not mounted on that host";
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(20)[0].mounted);

    ASSERT_TRUE(client.unmountVolumes(job));
    EXPECT_FALSE(ZTSnapClientAPI::Snapshots(20)[0].mounted);
    EXPECT_EQ(0, job.volumeListBegin()->getMountStatus());
}

TEST_F(SnapManagerStandInTest, DeletionRemovesTheSnapshotsAndAFailedOneChangesNothing)
{
    ZTSnapClientAPI client;
    SMVolSnapInfo request = Request(30, {"/a", "/b"});
    ASSERT_TRUE(client.prepareVolumeSnaps(request));
    ASSERT_TRUE(client.createVolumeSnaps(request));
    SMVolSnapInfo job = Refresh(30);

    // An injected failure with code 0 still sets status 1 and the text, and both snapshots are
    // kept.
    Calls().FailNth("ZTSnapClientAPI::deleteVolumeSnaps", 1, CallFailure{0, "array busy"});
    EXPECT_FALSE(client.deleteVolumeSnaps(job));
    EXPECT_EQ(1, job.getStatus());
    EXPECT_EQ("array busy", job.getErrorText());
    EXPECT_EQ(2u, ZTSnapClientAPI::Snapshots(30).size());

    // A failure on /b alone fails the whole delete with status 5 and keeps /a's snapshot too.
    ZTSnapClientAPI::FailVolume("deleteVolumeSnaps", "/b", 5, "device busy");
    EXPECT_FALSE(client.deleteVolumeSnaps(job));
    EXPECT_EQ(5, job.getStatus());
    EXPECT_EQ(2u, ZTSnapClientAPI::Snapshots(30).size());
    // Reset clears the /b failure before the snapshots are made again for the same job.
    Calls().Reset();

    SMVolSnapInfo again = Request(30, {"/a", "/b"});
    ASSERT_TRUE(client.prepareVolumeSnaps(again));
    ASSERT_TRUE(client.createVolumeSnaps(again));
    SMVolSnapInfo listed = Refresh(30);
    ASSERT_TRUE(client.deleteVolumeSnaps(listed));
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(30).empty());
    // Deleted snapshots are kept in their own list, in volume order.
    EXPECT_EQ((std::vector<std::string>{"/a", "/b"}), Paths(ZTSnapClientAPI::DeletedSnapshots()));
    EXPECT_EQ(0u, Refresh(30).numOfSnap());
    // Deleting the same listing again succeeds, even though its snapshots are already gone.
    EXPECT_TRUE(client.deleteVolumeSnaps(listed)) << "snapshots already gone are no error";
}

}  // namespace
