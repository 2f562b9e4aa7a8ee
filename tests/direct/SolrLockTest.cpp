/*
 * Checks the Solr index lock around the snapshot. QuiesceResources asks the search library to lock
 * the index, and the returned status decides both the error and whether the index counts as held.
 * UnquiesceResources releases a held lock, and Unlocks() records each library unlock with a
 * snapshotMade value: 1 for the plain release and 0 for the abort form (argument true) or when no
 * snapshot was made. SnapResourcesVertical locks, calls CreateShadow, then releases; a subclass
 * replaces CreateShadow with a journaled, scripted result so that no snapshot manager is needed.
 */
#include <gtest/gtest.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/jobmanager/ZTJobCtrlClient.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/direct/SolrTest.h"

namespace {

// The Solr backup with its shadow creation scripted, so that the vertical order runs without a
// snapshot manager.
class ScriptedShadowSOLRBackup : public TestSOLRBackup {
public:
    // Records the phase mask under "test::CreateShadow" so tests can count calls, then returns
    // m_Shadow. A default m_Shadow is treated as success by the tests.
    CYqError CreateShadow(CFSSCreateSnapshotPhases phases) override
    {
        CallPoints::Instance().Enter("test::CreateShadow", std::to_string(phases));
        return m_Shadow;
    }
    CYqError m_Shadow;
};

class SolrLockTest : public SolrTest {
protected:
    ScriptedShadowSOLRBackup& BuildScripted()
    {
        // Build runs first so the fixture is prepared; m_Backup is then replaced and given job id
        // 1001 and application 2/35, which the "job=1001 [client1]" unlock texts expect.
        Build();
        m_Backup.reset(new ScriptedShadowSOLRBackup);
        TestSOLRBackup& built = *m_Backup;
        built.Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 1001);
        built.Bag().m_ptrApplicationId.reset(new ApplicationId(2, 35));
        // The static_cast holds because m_Backup was just reset to a ScriptedShadowSOLRBackup.
        return static_cast<ScriptedShadowSOLRBackup&>(built);
    }
    static std::map<std::string, long long> Locked() { return Search().Locked(); }
};

// Each status of the lock: what the quiesce answers, whether the index is held, and whether the
// release that follows (the abort's) asks the library to unlock it.
TEST_F(SolrLockTest, QuiesceAndUnquiesceByStatus)
{
    const struct {
        int status;
        bool held;
        const char* text;
    } cases[] = {
        {1, true, ""},
        {2, true, "SOLR quiesce returned partial success, err [lock text]."},
        {0, false, "SOLR quiesce returned total failure, err [lock text]."},
        {7, false, "SOLR quiesce returned unknown status [7], err [lock text]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        CallPoints::Instance().Reset();
        Prepare();
        Search().SetQuiesceAnswer({c.status, "lock text"});
        TestSOLRBackup& backup = Build();

        CYqError locked = backup.QuiesceResources(false);
        if (c.status == 1) {
            EXPECT_FALSE(locked.IsError()) << locked.AsString();
            EXPECT_EQ(1u, Lines("SOLR quiesce returned success.", LOG_INFO).size());
        } else {
            ASSERT_TRUE(locked.IsError());
            EXPECT_TRUE(FXErrorUtil::IsInt(locked, c.status)) << locked.AsString();
            EXPECT_TRUE(Says(locked, c.text)) << locked.AsString();
        }
        EXPECT_EQ(c.held, backup.IsIndexLocked());
        EXPECT_EQ(c.held, Search().IsLocked());

        // The abort's release: it marks the job aborting first.
        const char* skip = "Quiesce not called or not successful, skipping unlock and resume index. ";
        const size_t skipped = Lines(skip, LOG_INFO).size();
        // The abort's release marks the job aborting before UnquiesceResources(true), as the abort
        // does.
        backup.Bag().SetJobStatusAborting(true);
        CYqError released = backup.UnquiesceResources(true);
        EXPECT_FALSE(released.IsError()) << released.AsString();
        EXPECT_FALSE(backup.IsIndexLocked());
        EXPECT_FALSE(Search().IsLocked()) << "a partial lock is released too";
        // Only a held index is unlocked, with snapshotMade=0 for the abort form; an index never
        // held logs the skip line once and makes no unlock.
        EXPECT_EQ(c.held ? std::vector<std::string>{"job=1001 [client1] snapshotMade=0 flags=0"}
                         : std::vector<std::string>{},
                  Unlocks());
        EXPECT_EQ(skipped + (c.held ? 0 : 1), Lines(skip, LOG_INFO).size());
    }
}

TEST_F(SolrLockTest, AFailedUnlockStaysHeldForTheAbortAndASuccessfulOneIsNotRepeated)
{
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {2, "SOLR unquiesce returned partial success, err [unlock text]."},
        {0, "SOLR unquiesce returned total failure, err [unlock text]."},
        {7, "SOLR unquiesce returned unknown status [7], err [unlock text]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        CallPoints::Instance().Reset();
        Prepare();
        TestSOLRBackup& backup = Build();
        // Only the full lock (the default quiesce answer) is used here, so each row starts held.
        ASSERT_FALSE(backup.QuiesceResources(false).IsError());
        Search().SetUnlockAnswer({c.status, "unlock text"});
        CYqError released = backup.UnquiesceResources(false);
        EXPECT_TRUE(FXErrorUtil::IsInt(released, c.status)) << released.AsString();
        EXPECT_TRUE(Says(released, c.text)) << released.AsString();
        // A failed unlock keeps the index held on both sides, so the later abort still has
        // something to release.
        EXPECT_TRUE(backup.IsIndexLocked());
        EXPECT_TRUE(Search().IsLocked());

        Search().SetUnlockAnswer({1, ""});
        EXPECT_FALSE(backup.UnquiesceResources(true).IsError());
        EXPECT_FALSE(Search().IsLocked());
        // The third call finds nothing held, so Unlocks stays at two entries: the failed attempt
        // with snapshotMade=1 (plain release) and the abort's retry with snapshotMade=0.
        EXPECT_FALSE(backup.UnquiesceResources(true).IsError());
        EXPECT_EQ((std::vector<std::string>{"job=1001 [client1] snapshotMade=1 flags=0",
                                            "job=1001 [client1] snapshotMade=0 flags=0"}),
                  Unlocks())
            << "the retry releases the lock; nothing unlocks it twice";
    }
}

TEST_F(SolrLockTest, SimulationPretendsTheLockWithoutTheLibrary)
{
    // Under simulation the lock state is set and cleared without loading the library.
    Setting("nSimulateSOLRMigration", 1);
    TestSOLRBackup& backup = Build();
    EXPECT_FALSE(backup.QuiesceResources(false).IsError());
    EXPECT_TRUE(backup.IsIndexLocked());
    EXPECT_FALSE(backup.UnquiesceResources(true).IsError());
    EXPECT_FALSE(backup.IsIndexLocked());
    EXPECT_EQ(0u, LibraryLoads());
    EXPECT_EQ(1u, Lines("Found SOLR migration simulation reg key [1].", LOG_INFO).size());
}

TEST_F(SolrLockTest, TheLibraryWithoutIndexEntriesFailsTheLockNamingTheEntry)
{
    // A ContentOnly library lacks the lock entry, and the quiesce fails naming
    // QuiesceAndLockIndex.
    m_Base.reset(new SearchOperationBaseDir(SearchOperationBaseDir::ContentOnly));
    TestSOLRBackup& backup = Build();
    CYqError locked = backup.QuiesceResources(false);
    EXPECT_TRUE(Says(locked, "Failed to load function [QuiesceAndLockIndex]")) << locked.AsString();
    EXPECT_FALSE(backup.IsIndexLocked());
}

// The vertical order locks the index for the snapshot and releases it when the step ends, telling
// the library whether the snapshot was made.
TEST_F(SolrLockTest, TheVerticalOrderReleasesTheIndexWhenTheSnapshotStepEnds)
{
    const struct {
        const char* name;
        int quiesceStatus;
        bool shadowFails;
        unsigned int quitFromPoll;  // 1: after the lock, 2: after the snapshot
        std::vector<std::string> unlocks;
        bool fails;
    } cases[] = {
        {"snapshot made", 1, false, 0, {"job=1001 [client1] snapshotMade=1 flags=0"}, false},
        {"snapshot failed", 1, true, 0, {"job=1001 [client1] snapshotMade=0 flags=0"}, true},
        {"stop between the lock and the snapshot", 1, false, 1, {"job=1001 [client1] snapshotMade=0 flags=0"}, true},
        {"stop after the snapshot", 1, false, 2, {"job=1001 [client1] snapshotMade=1 flags=0"}, true},
        {"partial lock", 2, false, 0, {"job=1001 [client1] snapshotMade=0 flags=0"}, true},
        {"no lock", 0, false, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        Prepare();
        Search().SetQuiesceAnswer({c.quiesceStatus, "lock text"});
        ScriptedShadowSOLRBackup& backup = BuildScripted();
        if (c.shadowFails) {
            backup.m_Shadow = FXErrorUtil::ErrorInt(FXLOC, 1, "Failed to create volume snapshots.");
        }
        if (c.quitFromPoll != 0) {
            // A job control client is installed only for the quit rows, so the quit polls are
            // answered from the store.
            backup.Bag().m_ptrJobCtrlClient.reset(new ZTJobCtrlClient(0));
            ZTJobManagerStore::Instance().SetQuitFromPoll(c.quitFromPoll);
        }
        CYqError result = backup.SnapResourcesVertical();
        EXPECT_EQ(c.fails, result.IsError()) << result.AsString();
        // CreateShadow runs once unless the job stops at poll 1 or the lock was not full; a
        // partial lock is still released (snapshotMade=0), while no lock means no unlock.
        EXPECT_EQ(c.quitFromPoll == 1 || c.quiesceStatus != 1 ? 0u : 1u, Calls().Count("test::CreateShadow"));
        EXPECT_EQ(c.unlocks, Unlocks());
        EXPECT_FALSE(Search().IsLocked()) << "the index is never left locked";
        EXPECT_FALSE(backup.IsIndexLocked());

        // The host's abort after a failed job finds nothing to release.
        EXPECT_FALSE(backup.Abort(CFSS_ABORT_UNQUIESCE).IsError());
        EXPECT_EQ(c.unlocks, Unlocks());
    }
}

TEST_F(SolrLockTest, UploadsNoMetadata)
{
    TestSOLRBackup& backup = Build();
    EXPECT_FALSE(backup.UploadMetadata().IsError());
    // Neither the metadata store nor its factory is touched.
    EXPECT_TRUE(Calls().Journal("CJobInfoMetadataStore").empty());
    EXPECT_EQ(0u, Calls().Count("CJobInfoMetadataStoreFactory::GetInstance"));
}

}  // namespace
