/*
 * Tests the snapshot backup's mount, unmount, deletion, refresh, pre/post task and abort steps
 * against the snapshot manager client, as well as the removal of the metadata folder. A test makes
 * snapshots through the manager, fills the job's record with UpdateSnapshotInfo, calls a step, and
 * then checks the manager's call counts and records, the flags in the bags, and the captured log.
 * Calls() counts and fails named call points. FailNth arms the nth call of a point, so "Count + 1"
 * arms the next call. Table tests rebuild the backup and set the job again for each case, so no
 * bag state carries over between cases.
 */
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <functional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tests/TempDir.h"
#include "tests/engine/CsFileSystemSnapshotFixture.h"

namespace {

class MountTest : public SnapshotLayerTest {
protected:
    // MountVolumeSnapshots reads this option. Without it, the step logs "No snapshot mount
    // requested." and makes no manager call.
    void AskForMount() { m_Backup->m_ptrSnapBag->SetBool(ZTPYMSnapInfo::idSnapOptionMountSnapshots, true); }

    // Snapshots of the job exist and the job's record names them.
    void Snapshotted(const std::vector<std::string>& paths = {"/a", "/b"})
    {
        // MakeSnapshots alone leaves the job's record empty. The refresh fills it in, so that
        // mount, unmount and delete have volumes to act on. The two default paths are why the
        // tests expect a MountedCount of 2.
        MakeSnapshots(paths);
        CYqError refreshed = m_Backup->UpdateSnapshotInfo();
        ASSERT_FALSE(refreshed.IsError()) << refreshed.AsString();
    }

    unsigned int ManagerCalls(const std::string& operation)
    {
        // Counts calls since the last Calls().Reset(), under the point name with the
        // "ZTSnapClientAPI::" prefix.
        return Calls().Count("ZTSnapClientAPI::" + operation);
    }

    size_t MountedCount()
    {
        size_t mounted = 0;
        // Reads the manager's own records for kJobId rather than the job's record, so it reports
        // what the manager really holds.
        for (const ZTSnapshotRecord& snap : ZTSnapClientAPI::Snapshots(kJobId)) {
            mounted += snap.mounted ? 1 : 0;
        }
        return mounted;
    }
};

TEST_F(MountTest, MountsOnceOnThisClientWhenAsked)
{
    Snapshotted();
    EXPECT_FALSE(m_Backup->MountVolumeSnapshots().IsError());
    EXPECT_EQ(0u, ManagerCalls("mountVolumes")) << "not asked";
    EXPECT_EQ(1u, Lines("No snapshot mount requested.").size());

    // Only after the option is set does the mount reach the manager. It then records this client,
    // 7, as the host of each snapshot.
    AskForMount();
    ASSERT_FALSE(m_Backup->MountVolumeSnapshots().IsError());
    EXPECT_EQ(1u, ManagerCalls("mountVolumes"));
    EXPECT_TRUE(m_Backup->m_ptrSnapBag->IsSnapshotsMounted());
    EXPECT_EQ(2u, MountedCount());
    for (const ZTSnapshotRecord& snap : ZTSnapClientAPI::Snapshots(kJobId)) {
        EXPECT_EQ(kClientId, snap.mountHostId);
    }

    // The mounted flag set by the previous call makes this third call succeed without reaching the
    // manager.
    EXPECT_FALSE(m_Backup->MountVolumeSnapshots().IsError());
    EXPECT_EQ(1u, ManagerCalls("mountVolumes")) << "already mounted";
    EXPECT_EQ(1u, Lines("Snapshots already mounted").size());
}

TEST_F(MountTest, AFailedMountLeavesTheFlagDown)
{
    Snapshotted();
    AskForMount();
    // Arms the first mountVolumes call to fail. The result keeps code 1, and neither the flag nor
    // any manager record changes.
    Calls().FailNth("ZTSnapClientAPI::mountVolumes", 1);
    CYqError result = m_Backup->MountVolumeSnapshots();
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_TRUE(Says(result, "Failed to mount snapshots"));
    EXPECT_FALSE(m_Backup->m_ptrSnapBag->IsSnapshotsMounted());
    EXPECT_EQ(0u, MountedCount());
}

// Per the table, unmounting happens only when the job has records and they are mounted, and then
// only when the proxy is another client or the catalog is skipped. The last row's proxy, 7 +
// 0x100000000 = 0x100000007, matches this client in its low 32 bits, yet it must count as another
// client.
TEST_F(MountTest, UnmountDecisionTable)
{
    struct Case {
        const char* name;
        bool snapshots;
        bool mounted;
        long long proxy;
        bool skipCatalog;
        bool unmounts;
    } cases[] = {
        {"no snapshot records", false, true, 9, true, false},
        {"nothing mounted", true, false, 9, true, false},
        {"no proxy, catalog here", true, true, 0, false, false},
        {"proxy is this client, catalog here", true, true, kClientId, false, false},
        {"proxy is another client", true, true, 9, false, true},
        {"proxy is this client, catalog skipped", true, true, kClientId, true, true},
        {"no proxy, catalog skipped", true, true, 0, true, true},
        {"proxy differs only above 32 bits", true, true, kClientId + 0x100000000LL, false, true},
    };
    for (const Case& c : cases) {
        Calls().Reset();
        // A fresh backup drops the previous case's mounted flag and record, and Reset zeroes the
        // counters that ManagerCalls reads.
        m_Backup.reset(new WatchedBackup);
        SetJob();
        if (c.snapshots) {
            Snapshotted();
        }
        if (c.mounted) {
            AskForMount();
            if (c.snapshots) {
                ASSERT_FALSE(m_Backup->MountVolumeSnapshots().IsError()) << c.name;
            } else {
                // Without snapshots nothing can be mounted, so the flag is raised directly to test
                // the check on records.
                m_Backup->m_ptrSnapBag->SetSnapshotsMounted(true);
            }
        }
        m_Backup->m_ptrJobBag->SetValue(ZTPYMSnapJobConfig::idJobInfoSnapProxyClientID, c.proxy);
        m_Backup->m_ptrJobBag->SetSkipCatalog(c.skipCatalog);

        CYqError result = m_Backup->UnmountVolumeSnapshots();
        EXPECT_FALSE(result.IsError()) << c.name << " " << result.AsString();
        EXPECT_EQ(c.unmounts ? 1u : 0u, ManagerCalls("unmountVolumes")) << c.name;
        // Only cases with both records and a mount leave anything in the manager for MountedCount
        // to count.
        if (c.snapshots && c.mounted) {
            EXPECT_EQ(c.unmounts ? 0u : 2u, MountedCount()) << c.name;
            // Once unmounted, the flag says so, and a second unmount leaves the manager alone.
            EXPECT_EQ(!c.unmounts, m_Backup->m_ptrSnapBag->IsSnapshotsMounted()) << c.name;
            // After an unmount the flag is down, and where the decision kept the snapshots mounted
            // it gives the same answer again, so in neither case does the count change.
            EXPECT_FALSE(m_Backup->UnmountVolumeSnapshots().IsError()) << c.name;
            EXPECT_EQ(c.unmounts ? 1u : 0u, ManagerCalls("unmountVolumes")) << c.name;
        }
    }
}

TEST_F(MountTest, AFailedUnmountKeepsTheSnapshotsMarkedMounted)
{
    Snapshotted();
    AskForMount();
    ASSERT_FALSE(m_Backup->MountVolumeSnapshots().IsError());
    // Skipping the catalog makes this client unmount even though SetJob sets no proxy. This
    // matches the "no proxy, catalog skipped" row.
    m_Backup->m_ptrJobBag->SetSkipCatalog(true);
    Calls().FailNth("ZTSnapClientAPI::unmountVolumes", 1);
    CYqError result = m_Backup->UnmountVolumeSnapshots();
    EXPECT_TRUE(Says(result, "Failed to unmount snapshots"));
    // Because the flag stays up after the failure, the retry below still reaches the manager and
    // unmounts both snapshots.
    EXPECT_TRUE(m_Backup->m_ptrSnapBag->IsSnapshotsMounted());
    ASSERT_FALSE(m_Backup->UnmountVolumeSnapshots().IsError());
    EXPECT_EQ(0u, MountedCount());
}

TEST_F(MountTest, DeletionActsOnTheRecordInExecuteMode)
{
    // With an empty record, the manager is never called, yet the record still has its mode set.
    EXPECT_FALSE(m_Backup->DeleteVolumeSnapshots().IsError());
    EXPECT_EQ(SMOPMODE_EXECUTE, Record().getOpMode()) << "set even with nothing to delete";
    EXPECT_EQ(0u, ManagerCalls("deleteVolumeSnaps"));

    Snapshotted();
    // The first deletion fails, so both of the manager's snapshots remain. The retry then deletes
    // both with a single request in execute mode.
    Calls().FailNth("ZTSnapClientAPI::deleteVolumeSnaps", 1);
    CYqError result = m_Backup->DeleteVolumeSnapshots();
    EXPECT_TRUE(Says(result, "Failed to delete snapshots."));
    EXPECT_EQ(2u, ZTSnapClientAPI::Snapshots(kJobId).size());

    ASSERT_FALSE(m_Backup->DeleteVolumeSnapshots().IsError());
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(kJobId).empty());
    EXPECT_EQ(2u, ZTSnapClientAPI::DeletedSnapshots().size());
    EXPECT_EQ(SMOPMODE_EXECUTE, ZTSnapClientAPI::Requests().back().opMode);
    EXPECT_EQ(1u, Lines("Deleted snapshots.").size());
}

// A refresh that fails keeps the records of the snapshots that exist, so the abort's deletion
// that follows still deletes them.
TEST_F(MountTest, AFailedRefreshKeepsTheRecordsAndTheDeletionStillDeletes)
{
    struct Case {
        const char* name;
        bool failListing;
        long long otherJob;  // the manager holds snapshots only of this job
        int code;
        std::string message;
    } cases[] = {
        {"listing fails", true, kJobId, 1, "Failed to get updated snapshot info for JID [1234]."},
        {"no snapshot listed", false, 4321, CSSNAP_ERR_NOT_FOUND, "No snapshot info returned for snapshot JID [1234]."},
    };
    for (const Case& c : cases) {
        Calls().Reset();
        m_Backup.reset(new WatchedBackup);
        SetJob();
        Snapshotted();
        const SMVolSnapInfo before = Record();
        if (c.failListing) {
            // After the Reset, the refresh inside Snapshotted makes the first listing, so the
            // second is the refresh under test.
            Calls().FailNth("ZTSnapClientAPI::getVolumeSnaps", 2);
        } else {
            // The job's snapshots vanished from the manager; another job's remain.
            MakeSnapshots({"/z"}, c.otherJob);
            // Deleting a copy of the record removes the job's snapshots from the manager while the
            // job's record still names them. Only the snapshot of job 4321 is left.
            SMVolSnapInfo gone = before;
            ZTSnapClientAPI client;
            ASSERT_TRUE(client.deleteVolumeSnaps(gone));
        }

        CYqError result = m_Backup->UpdateSnapshotInfo();
        EXPECT_TRUE(FXErrorUtil::IsInt(result, c.code)) << c.name << " " << result.AsString();
        EXPECT_TRUE(Says(result, c.message)) << c.name << " " << result.AsString();
        // In both cases the failed refresh leaves the job's record exactly as it was.
        EXPECT_EQ(before, Record()) << c.name;
        if (c.failListing) {
            // The record kept after the failed listing names both snapshots, so a single delete
            // call removes both of them.
            ASSERT_FALSE(m_Backup->DeleteVolumeSnapshots().IsError()) << c.name;
            EXPECT_EQ(1u, ManagerCalls("deleteVolumeSnaps")) << c.name;
            EXPECT_TRUE(ZTSnapClientAPI::Snapshots(kJobId).empty()) << c.name;
            EXPECT_EQ(2u, ZTSnapClientAPI::DeletedSnapshots().size()) << c.name;
        }
    }
}

TEST_F(MountTest, RefreshReplacesTheContentOfTheSharedRecord)
{
    // The test keeps the address so it can show that the refresh reuses the shared object rather
    // than swapping in a new one.
    const SMVolSnapInfo* shared = m_Backup->m_ptrSnapBag->m_ptrVolSnapInfo.get();
    SMVolumeInfo stale;
    stale.setSourcePath("/stale");
    Record().addVolume(stale, true);
    Record().setReserveField1(99);
    MakeSnapshots({"/a"});

    // The refresh drops the stale volume and resets the reserve field from 99 to 0. Both job ids
    // come from the job, 1234.
    ASSERT_FALSE(m_Backup->UpdateSnapshotInfo().IsError());
    EXPECT_EQ(shared, m_Backup->m_ptrSnapBag->m_ptrVolSnapInfo.get());
    ASSERT_EQ(1u, Record().numOfVolumes());
    EXPECT_EQ("/a", Record().volumeListBegin()->getSourcePath());
    EXPECT_EQ(1u, Record().numOfSnap());
    EXPECT_EQ(1u, Record().numOfVolSnapMap());
    EXPECT_EQ(0, Record().getReserveField1());
    EXPECT_EQ(kJobId, Record().getJobId());
    EXPECT_EQ(kJobId, Record().getSnapJobId());

    ZTSnapRequestRecord listing = ZTSnapClientAPI::Requests().back();
    EXPECT_EQ("getVolumeSnaps", listing.operation);
    EXPECT_EQ(2, listing.snapActionFlags);
    EXPECT_EQ(0x21, listing.retrieveValidFlags);
    // The listing is sent on an empty record, not on the job's record that still holds "/stale".
    EXPECT_TRUE(listing.volumes.empty()) << "the request is a fresh record";
}

TEST_F(MountTest, PrePostTaskPassesIdsWholeAndMarksOnlyASuccessfulPreTask)
{
    // Both ids sit above 32 bits. Cut to 32 bits, 0x100000023 would become 35 and 0x100000004
    // would become 4, and the checks below would then fail.
    SetJob(0x100000004LL, 0x100000023LL);
    struct Case {
        ZTPrePostSnapCmdPhase phase;
        long long failure;  // 0: the task succeeds
        bool flagAfter;
    } cases[] = {
        {PREPOST_SNAP_CMD_PHASE_POST, 0, false},
        {PREPOST_SNAP_CMD_PHASE_PRE, 5, false},
        {PREPOST_SNAP_CMD_PHASE_PRE, 0, true},
    };
    // The cases share one backup and run in order. A post task or a failed pre task leaves the
    // flag down, and only the last case, a successful pre task, raises it.
    for (const Case& c : cases) {
        if (c.failure != 0) {
            // Arms the next task call with code 5, which becomes the result's own code.
            Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", Calls().Count("ZTSnapClientAPI::runPrePostSnapTask") + 1,
                            CallFailure{c.failure, "task failed"});
        }
        CYqError result = m_Backup->ExecutePrePostSnapTask(c.phase);
        if (c.failure != 0) {
            EXPECT_TRUE(FXErrorUtil::IsInt(result, static_cast<int>(c.failure)));
            EXPECT_TRUE(Says(result, "runPrePostSnapTask returned failure, phase [1].")) << result.AsString();
        } else {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        }
        EXPECT_EQ(c.flagAfter, m_Backup->m_ptrJobBag->IsPreSnapScriptExecuted());
        ZTPrePostSnapTaskRecord task = ZTSnapClientAPI::PrePostSnapTasks().back();
        EXPECT_EQ(0x100000023ULL, task.appId);
        EXPECT_EQ(0x100000004LL, task.jobId);
        EXPECT_EQ(static_cast<int>(c.phase), task.phase);
        EXPECT_EQ(c.phase == PREPOST_SNAP_CMD_PHASE_POST ? 1 : 0, task.postFlag);
        EXPECT_EQ(2, task.level);
    }
}

// Every snapshot-manager call of this layer keeps the manager's reason beneath its own text,
// with the step's own code.
TEST_F(MountTest, ARefusalCarriesTheManagersStatusAndTextBeneathTheStepsText)
{
    struct Case {
        const char* operation;
        std::function<CYqError(WatchedBackup&)> step;
        const char* text;
    };
    const Case cases[] = {
        {"mountVolumes", [](WatchedBackup& b) { return b.MountVolumeSnapshots(); }, "Failed to mount snapshots"},
        {"unmountVolumes", [](WatchedBackup& b) { return b.UnmountVolumeSnapshots(); }, "Failed to unmount snapshots"},
        {"deleteVolumeSnaps", [](WatchedBackup& b) { return b.DeleteVolumeSnapshots(); }, "Failed to delete snapshots."},
        {"getVolumeSnaps", [](WatchedBackup& b) { return b.UpdateSnapshotInfo(); },
         "Failed to get updated snapshot info for JID [1234]."},
    };
    // For every step, the result has code 1. Its first frame holds the manager's status and text,
    // and its last frame holds the step's own text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        Calls().Reset();
        m_Backup.reset(new WatchedBackup);
        SetJob();
        Snapshotted();
        AskForMount();
        // The unmount step reaches the manager only after a real mount and with the catalog
        // skipped, as the decision table shows.
        if (std::string(c.operation) == "unmountVolumes") {
            ASSERT_FALSE(m_Backup->MountVolumeSnapshots().IsError());
            m_Backup->m_ptrJobBag->SetSkipCatalog(true);
        }
        const std::string point = std::string("ZTSnapClientAPI::") + c.operation;
        // Arms the next call of this step's operation with status 60533 and the text "array busy".
        Calls().FailNth(point, Calls().Count(point) + 1, CallFailure{60533, "array busy"});

        CYqError result = c.step(*m_Backup);

        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << result.AsString();
        const std::vector<FXErrorFrame>& frames = result.Details()->m_Frames;
        EXPECT_EQ(std::string("The snapshot manager refused ") + c.operation + ": status [60533] [array busy]",
                  frames.front().message);
        EXPECT_EQ(c.text, frames.back().message);
    }
}

// A job that failed before any snapshot leaves its abort nothing to undo: the refresh that finds
// no snapshot of the job is no failure, and the release steps alone decide.
TEST_F(MountTest, AnAbortThatFindsNoSnapshotOfTheJobAnswersWithTheReleaseSteps)
{
    // Nothing was made yet, so the abort's refresh finds no snapshot of the job. That is not
    // treated as a failure, and it writes no update-failure line to the log.
    CYqError nothing = m_Backup->Abort(CFSS_ABORT_ALL);
    EXPECT_FALSE(nothing.IsError()) << nothing.AsString();
    EXPECT_FALSE(m_Log->Contains("Failure encountered while updating local snapshot info"));
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots().empty());

    // The manager lost the job's snapshots, the job's record still names them, and the deletion
    // is refused: that refusal is the abort's answer.
    Snapshotted();
    // Deleting a copy makes the manager lose the snapshots while the job's record still names
    // them. The refresh inside Abort then finds nothing, and its "No snapshot info" text must not
    // reach the result.
    SMVolSnapInfo gone = Record();
    ZTSnapClientAPI client;
    ASSERT_TRUE(client.deleteVolumeSnaps(gone));
    Calls().FailNth("ZTSnapClientAPI::deleteVolumeSnaps", Calls().Count("ZTSnapClientAPI::deleteVolumeSnaps") + 1,
                    CallFailure{60533, "array busy"});
    CYqError refused = m_Backup->Abort(CFSS_ABORT_ALL);
    ASSERT_TRUE(refused.IsError());
    EXPECT_TRUE(Says(refused, "Failed to delete snapshots.")) << refused.AsString();
    EXPECT_TRUE(Says(refused, "array busy")) << refused.AsString();
    EXPECT_FALSE(Says(refused, "No snapshot info returned")) << refused.AsString();
}

// A refresh the manager refused leaves the job not knowing what is left: the abort fails with the
// manager's reason, and still releases what the job's record names.
TEST_F(MountTest, AnAbortWhoseRefreshIsRefusedFailsAndStillDeletes)
{
    Snapshotted();
    // Fails the refresh inside Abort. The snapshots named by the job's record are deleted anyway,
    // both of them.
    Calls().FailNth("ZTSnapClientAPI::getVolumeSnaps", Calls().Count("ZTSnapClientAPI::getVolumeSnaps") + 1,
                    CallFailure{60533, "manager down"});

    CYqError result = m_Backup->Abort(CFSS_ABORT_ALL);

    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Failed to get updated snapshot info for JID [1234].")) << result.AsString();
    EXPECT_TRUE(Says(result, "status [60533] [manager down]")) << result.AsString();
    EXPECT_TRUE(ZTSnapClientAPI::Snapshots(kJobId).empty());
    EXPECT_EQ(2u, ZTSnapClientAPI::DeletedSnapshots().size());
}

class DeleteMetadataTest : public SnapshotLayerTest {
protected:
    void SetUp() override
    {
        SnapshotLayerTest::SetUp();
        m_ResultsDir = m_Root.Path() + "/results";
        std::filesystem::create_directories(m_ResultsDir);
        m_Backup->m_ptrJobBag->SetJobResultsDir(m_ResultsDir);
    }

    // A metadata file in the folder (made when missing), recorded as the job's first.
    std::string Metadata(const std::string& folder)
    {
        // Writes a one-byte file and records it in m_MetadataFiles by path. DeleteMetadata then
        // acts on the folder that holds the file.
        std::filesystem::create_directories(folder);
        std::string file = folder + "/cjInfoTot.ztf";
        std::ofstream(file) << "x";
        m_Backup->m_ptrSnapBag->m_MetadataFiles[file] = "Snap";
        return file;
    }

    // Runs the plants of the table below that need root, or those that do not.
    void RunPlants(bool needsRoot);

    TempDir m_Root;
    std::string m_ResultsDir;
};

TEST_F(DeleteMetadataTest, RemovesAFolderInsideTheResultsDirectory)
{
    std::string file = Metadata(m_ResultsDir + "/meta");
    ASSERT_FALSE(m_Backup->DeleteMetadata().IsError());
    // Only the folder holding the file is removed. The results directory around it stays in place.
    EXPECT_FALSE(std::filesystem::exists(m_ResultsDir + "/meta"));
    EXPECT_TRUE(std::filesystem::exists(m_ResultsDir));
    EXPECT_EQ(1u, Lines("Cleaning up the metadata directory").size());
}

TEST_F(DeleteMetadataTest, LeavesTheResultsDirectoryItselfAndMissingFoldersAlone)
{
    // When the file sits directly in the results directory, that directory is the folder, and it
    // is left alone. A missing folder and an empty map are both answered with success and no
    // clean-up line.
    std::string file = Metadata(m_ResultsDir);
    ASSERT_FALSE(m_Backup->DeleteMetadata().IsError());
    EXPECT_TRUE(std::filesystem::exists(file));

    m_Backup->m_ptrSnapBag->m_MetadataFiles.clear();
    m_Backup->m_ptrSnapBag->m_MetadataFiles[m_ResultsDir + "/gone/x.ztf"] = "Snap";
    EXPECT_FALSE(m_Backup->DeleteMetadata().IsError());

    m_Backup->m_ptrSnapBag->m_MetadataFiles.clear();
    EXPECT_FALSE(m_Backup->DeleteMetadata().IsError());
    EXPECT_TRUE(Lines("Cleaning up the metadata directory").empty());
}

TEST_F(DeleteMetadataTest, RefusesAFolderOutsideTheResultsDirectory)
{
    TempDir elsewhere;
    struct Case {
        const char* name;
        std::string folder;
    } cases[] = {
        {"outside", elsewhere.Path() + "/meta"},
        {"a sibling sharing the prefix", m_ResultsDir + "2/meta"},
        {"dot-dot out of the results directory", m_ResultsDir + "/../escape"},
        {"dot-dot that comes back inside", m_ResultsDir + "/../results/meta"},
        // A plain path that holds the results directory: its folder is shorter, not inside.
        {"the results directory's own parent", m_Root.Path()},
    };
    // Each case has to be refused before anything is removed. The file, the folder and the results
    // directory all stay.
    for (const Case& c : cases) {
        m_Backup->m_ptrSnapBag->m_MetadataFiles.clear();
        Metadata(c.folder);
        CYqError result = m_Backup->DeleteMetadata();
        EXPECT_TRUE(result.IsError()) << c.name;
        EXPECT_TRUE(Says(result, "not inside the job results directory")) << c.name << " " << result.AsString();
        EXPECT_TRUE(std::filesystem::exists(c.folder + "/cjInfoTot.ztf")) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(m_ResultsDir)) << c.name;
    }
    EXPECT_TRUE(Lines("Cleaning up the metadata directory").empty());

    // A file right below "/" names the root folder.
    m_Backup->m_ptrSnapBag->m_MetadataFiles.clear();
    // The folder of this file is "/", and it gets its own refusal text.
    m_Backup->m_ptrSnapBag->m_MetadataFiles["/cjInfoTot.ztf"] = "Snap";
    EXPECT_TRUE(Says(m_Backup->DeleteMetadata(), "Refusing to remove metadata folder [/]"));
}

// What another user could plant on the way to the metadata folder, above the results directory
// included: a link, or a folder that user owns or may write. The removal never goes through it
// and never touches what a link points to.
struct Plant {
    const char* name;
    bool needsRoot;
    // Returns the results directory and the metadata folder the job is given, after planting;
    // `victim` holds "meta/keep", which must stay.
    std::function<std::pair<std::string, std::string>(const std::string& root, const std::string& victim)> plant;
    // The errno that DeleteMetadata's result has to carry for this plant: ELOOP for a link, EPERM
    // for a folder with the wrong owner or mode.
    int error;
};

std::vector<Plant> Plants()
{
    return {
        {"the metadata folder swapped for a link", false,
         [](const std::string& root, const std::string& victim) {
             std::filesystem::create_directories(root + "/results");
             // results/meta points at the victim's meta folder, so following the link would delete
             // victim/meta/keep.
             std::filesystem::create_directory_symlink(victim + "/meta", root + "/results/meta");
             return std::make_pair(root + "/results", root + "/results/meta");
         },
         ELOOP},
        {"a folder inside the results directory swapped for a link", false,
         [](const std::string& root, const std::string& victim) {
             std::filesystem::create_directories(root + "/results");
             std::filesystem::create_directory_symlink(victim, root + "/results/sub");
             return std::make_pair(root + "/results", root + "/results/sub/meta");
         },
         ELOOP},
        {"a link planted above the results directory", false,
         [](const std::string& root, const std::string& victim) {
             // The victim holds real results/meta/keep files, so the path through the base link
             // leads to real content.
             std::filesystem::create_directories(victim + "/results/meta");
             std::ofstream(victim + "/results/meta/keep") << "x";
             std::filesystem::create_directory_symlink(victim, root + "/base");
             return std::make_pair(root + "/base/results", root + "/base/results/meta");
         },
         ELOOP},
        {"a folder everyone may write above the results directory", false,
         [](const std::string& root, const std::string&) {
             std::filesystem::create_directories(root + "/base/results/meta");
             // Mode 0777 lets any user write base, which lies above the results directory.
             chmod((root + "/base").c_str(), 0777);
             return std::make_pair(root + "/base/results", root + "/base/results/meta");
         },
         EPERM},
        {"a folder of another user above the results directory", true,
         [](const std::string& root, const std::string&) {
             std::filesystem::create_directories(root + "/base/results/meta");
             // Only root may chown, which is why this plant is marked needsRoot.
             EXPECT_EQ(0, chown((root + "/base").c_str(), 65534, 65534));
             return std::make_pair(root + "/base/results", root + "/base/results/meta");
         },
         EPERM},
        {"a metadata folder of another user", true,
         [](const std::string& root, const std::string&) {
             std::filesystem::create_directories(root + "/results/meta");
             EXPECT_EQ(0, chown((root + "/results/meta").c_str(), 65534, 65534));
             return std::make_pair(root + "/results", root + "/results/meta");
         },
         EPERM},
    };
}

void DeleteMetadataTest::RunPlants(bool needsRoot)
{
    // Every plant gets fresh root and victim folders. The victim's meta/keep is made before
    // planting, and the map holds one file under given.second, so that folder is the one the
    // removal aims at.
    for (const Plant& c : Plants()) {
        if (c.needsRoot != needsRoot) {
            continue;
        }
        SCOPED_TRACE(c.name);
        TempDir root;
        TempDir victim;
        std::filesystem::create_directories(victim.Path() + "/meta");
        std::ofstream(victim.Path() + "/meta/keep") << "x";
        std::pair<std::string, std::string> given = c.plant(root.Path(), victim.Path());
        m_Backup->m_ptrJobBag->SetJobResultsDir(given.first);
        m_Backup->m_ptrSnapBag->m_MetadataFiles.clear();
        m_Backup->m_ptrSnapBag->m_MetadataFiles[given.second + "/keep"] = "Snap";

        CYqError result = m_Backup->DeleteMetadata();
        EXPECT_TRUE(FXErrorUtil::IsErrNo(result, c.error)) << result.AsString();
        EXPECT_TRUE(Says(result, given.second)) << result.AsString();
        EXPECT_TRUE(std::filesystem::exists(victim.Path() + "/meta/keep"));
        // std::filesystem::exists follows links, so for a linked folder this checks that the
        // link's target is still there.
        EXPECT_TRUE(std::filesystem::exists(given.second)) << "nothing is removed";
    }
}

TEST_F(DeleteMetadataTest, NoLinkOrSharedFolderOnTheWayMovesTheRemoval)
{
    RunPlants(false);
}

TEST_F(DeleteMetadataTest, NoFolderOfAnotherUserOnTheWayMovesTheRemoval)
{
    // Geteuid reports the effective user. Any id other than 0 skips these plants.
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a folder of another user needs root";
    }
    RunPlants(true);
}

TEST_F(DeleteMetadataTest, TheRemovalIsTheFolderRemovalCallPoint)
{
    Metadata(m_ResultsDir + "/meta");
    // The first folder removal fails with EBUSY. The result stays a success, and the file stays in
    // place.
    Calls().FailNth("CYqDirectory::RemoveAt", 1, CallFailure{EBUSY, "busy"});
    // A removal that fails under way is noted after the clean-up line; it never fails the caller.
    CYqError result = m_Backup->DeleteMetadata();
    EXPECT_FALSE(result.IsError()) << result.AsString();
    const std::string folder = m_ResultsDir + "/meta";
    std::vector<std::string> lines;
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        if (line.text.find(folder) != std::string::npos) {
            // Cuts each line at ", error=", so the comparison does not depend on the error detail.
            // It keeps the level, where 0 marks the clean-up line and -1 the failure.
            lines.push_back(std::to_string(line.level) + " " + line.text.substr(0, line.text.find(", error=")));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"0 Cleaning up the metadata directory, folder=[" + folder + "]",
                                        "-1 Could not remove folder, path=" + folder}),
              lines);
    EXPECT_EQ(1u, Lines("busy", LOG_ERROR).size());
    EXPECT_TRUE(std::filesystem::exists(m_ResultsDir + "/meta/cjInfoTot.ztf"));

    // The retry removes the folder. Two RemoveAt calls in total show one removal per call of
    // DeleteMetadata.
    ASSERT_FALSE(m_Backup->DeleteMetadata().IsError());
    EXPECT_FALSE(std::filesystem::exists(m_ResultsDir + "/meta"));
    EXPECT_EQ(2u, Calls().Count("CYqDirectory::RemoveAt"));
}

TEST_F(DeleteMetadataTest, AFolderWithALinkInsideLosesTheLinkNotItsTarget)
{
    TempDir elsewhere;
    std::ofstream(elsewhere.Path() + "/precious") << "x";
    Metadata(m_ResultsDir + "/meta");
    std::filesystem::create_directory_symlink(elsewhere.Path(), m_ResultsDir + "/meta/out");
    // The link inside the folder goes with the folder, but the file it points to stays.
    ASSERT_FALSE(m_Backup->DeleteMetadata().IsError());
    EXPECT_FALSE(std::filesystem::exists(m_ResultsDir + "/meta"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere.Path() + "/precious"));
}

}  // namespace
