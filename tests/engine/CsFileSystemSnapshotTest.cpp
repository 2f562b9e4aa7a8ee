/*
 * Exercises the snapshot layer's phase driver and several fixed rules on a WatchedBackup, which
 * records each step it runs in m_Calls and can be told to fail a named step. CreateShadow takes a
 * mask of phases and runs the selected steps in the order of kShadowSteps; the tests check which
 * steps ran, where a failure stops them and which pending event is queued. Further tests cover
 * content selection, the crash-consistent and horizontal switches read at construction, the flags
 * packed into reserve field 1, and the default steps that do nothing.
 */
#include "platform/core/ZTConfigStore.h"
#include "tests/engine/CsFileSystemSnapshotFixture.h"

namespace {

// The fixed order CreateShadow runs its steps in; the full mask runs all seven, and every mask in
// the tests runs a subsequence of this list.
const std::vector<std::string> kShadowSteps = {"ReserveArchiveFiles",  "SetVolumeSnapshotParameters",
                                               "PrepareSnap",          "MidQuiesceResources",
                                               "CreateSnap",           "UpdateSnapshotTables",
                                               "UpdateSnapshotInfo"};

class CreateShadowTest : public SnapshotLayerTest {
protected:
    // Puts all seven steps in the backup's stubbed set before any case runs, so the cases look
    // only at which steps were called and in what order.
    void SetUp() override
    {
        SnapshotLayerTest::SetUp();
        m_Backup->m_Stubbed.insert(kShadowSteps.begin(), kShadowSteps.end());
    }
};

TEST_F(CreateShadowTest, MaskSelectsItsStepsInTheFixedOrder)
{
    struct Case {
        CFSSCreateSnapshotPhases mask;
        std::vector<std::string> steps;
    } cases[] = {
        {0, {}},
        {0x53, {}},  // bits without a step
        {CFSS_CREATE_SNAPSHOT_ALL, kShadowSteps},
        {CFSS_CREATE_SNAPSHOT_PRE_PHASES, {"ReserveArchiveFiles", "SetVolumeSnapshotParameters"}},
        {CFSS_CREATE_SNAPSHOT_POST_PHASES, {"UpdateSnapshotTables", "UpdateSnapshotInfo"}},
        {0x480, {"CreateSnap", "UpdateSnapshotInfo"}},  // create runs before the info update, whatever the bit values
        {0x304, {"ReserveArchiveFiles", "PrepareSnap", "MidQuiesceResources"}},
    };
    for (const Case& c : cases) {
        // The same backup serves every case, so the call list is cleared first.
        m_Backup->m_Calls.clear();
        CYqError result = m_Backup->CreateShadow(c.mask);
        EXPECT_FALSE(result.IsError()) << std::hex << c.mask << " " << result.AsString();
        EXPECT_EQ(c.steps, m_Backup->m_Calls) << std::hex << c.mask;
    }
    EXPECT_TRUE(PendingEvents().empty());
}

TEST_F(CreateShadowTest, FirstFailingStepEndsThePhaseAndQueuesItsOneEvent)
{
    struct Case {
        CFSSCreateSnapshotPhases mask;
        std::string failing;
        std::vector<std::string> steps;
        std::vector<int> events;
    } cases[] = {
        {CFSS_CREATE_SNAPSHOT_ALL, "ReserveArchiveFiles", {"ReserveArchiveFiles"},
         {CFSS_PENDING_EVENT_ARCHIVE_RESERVE_FAILED}},
        {CFSS_CREATE_SNAPSHOT_ALL, "SetVolumeSnapshotParameters",
         {"ReserveArchiveFiles", "SetVolumeSnapshotParameters"}, {}},
        {CFSS_CREATE_SNAPSHOT_ALL, "PrepareSnap",
         {"ReserveArchiveFiles", "SetVolumeSnapshotParameters", "PrepareSnap"}, {}},
        {CFSS_CREATE_SNAPSHOT_ALL, "CreateSnap",
         {"ReserveArchiveFiles", "SetVolumeSnapshotParameters", "PrepareSnap", "MidQuiesceResources", "CreateSnap"},
         {}},
        {CFSS_CREATE_SNAPSHOT_POST_PHASES, "UpdateSnapshotTables", {"UpdateSnapshotTables"},
         {CFSS_PENDING_EVENT_SNAPSHOT_UPDATE_FAILED}},
        {CFSS_CREATE_SNAPSHOT_ALL, "UpdateSnapshotInfo", kShadowSteps, {CFSS_PENDING_EVENT_SNAPSHOT_UPDATE_FAILED}},
    };
    for (const Case& c : cases) {
        m_Backup->m_Calls.clear();
        // Failures and events from the previous case are cleared, otherwise its failing step would
        // still be set to fail and its event would be counted again.
        m_Backup->m_Failures.clear();
        m_Backup->m_ptrJobBag->m_EventMessages.clear();
        // The step fails with 1359, which CreateShadow must hand back unchanged along with the
        // step's own message.
        m_Backup->Fail(c.failing, 1359);

        CYqError result = m_Backup->CreateShadow(c.mask);
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1359)) << c.failing << " " << result.AsString();
        EXPECT_TRUE(Says(result, c.failing + " failed on purpose")) << c.failing;
        EXPECT_EQ(c.steps, m_Backup->m_Calls) << c.failing;
        EXPECT_EQ(c.events, PendingEvents()) << c.failing;
    }
}

TEST_F(SnapshotLayerTest, ContentSelectionFailsOnlyOnTheVolumeStep)
{
    // Failures of the two later selection steps are only logged: the run goes on, succeeds and
    // writes one log line for each.
    m_Backup->Fail("CreateVolumeResources");
    m_Backup->Fail("EnumerateSubClientProperties");
    CYqError result = m_Backup->SelectSnapContent(CFSS_SELECT_CONTENT_ALL, CFSS_SELECT_VOLUME_DEFAULT);
    EXPECT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ((std::vector<std::string>{"SelectFileSystemVolumes", "CreateVolumeResources",
                                        "EnumerateSubClientProperties"}),
              m_Backup->m_Calls);
    EXPECT_EQ(1u, Lines("Failed to collect properties for local volumes.").size());
    EXPECT_EQ(1u, Lines("Failed to collect subclient properties. Error=").size());

    m_Backup->m_Calls.clear();
    // Only a failing SelectFileSystemVolumes ends selection; its code 2 comes back with a message
    // naming the phases as 0x3, and no later step runs.
    m_Backup->Fail("SelectFileSystemVolumes", 2);
    result = m_Backup->SelectSnapContent(CFSS_SELECT_CONTENT_ALL, CFSS_SELECT_VOLUME_DEFAULT);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 2));
    EXPECT_TRUE(Says(result, "Failed to select filesystem volumes with phases [0x3]")) << result.AsString();
    EXPECT_EQ(std::vector<std::string>{"SelectFileSystemVolumes"}, m_Backup->m_Calls);

    m_Backup->m_Calls.clear();
    // Mask 0x10 with volume selection 3 runs only CreateVolumeResources.
    EXPECT_FALSE(m_Backup->SelectSnapContent(0x10, 3).IsError());
    EXPECT_EQ(std::vector<std::string>{"CreateVolumeResources"}, m_Backup->m_Calls);
}

TEST_F(SnapshotLayerTest, ConstructionFixesTheCrashConsistentAndHorizontalSwitches)
{
    // The crash-consistent switch is on when the diag key is set or the setting is nonzero, with
    // one log line per source: diag alone or setting 1 gives one line, both together give two;
    // only the horizontal diag key makes the creation sequence horizontal.
    struct Case {
        bool diag;
        long long setting;  // -1: absent
        bool horizontal;
        bool crashConsistent;
        size_t crashLines;
        long long sequence;
    } cases[] = {
        {false, -1, false, false, 0, CSSNAP_CREATION_SEQUENCE_VERTICAL},
        {false, 0, false, false, 0, CSSNAP_CREATION_SEQUENCE_VERTICAL},
        {true, -1, false, true, 1, CSSNAP_CREATION_SEQUENCE_VERTICAL},
        {false, 1, false, true, 1, CSSNAP_CREATION_SEQUENCE_VERTICAL},
        {true, 5, true, true, 2, CSSNAP_CREATION_SEQUENCE_HORIZONTAL},
    };
    for (const Case& c : cases) {
        Calls().Reset();
        m_Log->Clear();
        if (c.diag) {
            ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:CreateCrashConsistentSnap", 1);
        }
        if (c.setting >= 0) {
            ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nCreateCrashConsistentSnap", c.setting);
        }
        if (c.horizontal) {
            ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:SnapResourcesHorizontal", 1);
        }
        // A new backup is built per case because the switches are read when it is constructed.
        WatchedBackup backup;
        EXPECT_EQ(c.crashConsistent, backup.m_ptrSnapBag->IsCreateCrashConsistentSnap()) << c.diag << c.setting;
        EXPECT_EQ(c.crashLines, Lines("*** Will create crash consistent snapshot.").size()) << c.diag << c.setting;
        EXPECT_EQ(c.sequence, backup.m_ptrSnapBag->GetSnapCreationSequence());
        EXPECT_EQ(c.horizontal ? 1u : 0u, Lines("Enabling horizontal resource snap mode.").size());
    }
}

TEST_F(SnapshotLayerTest, ReserveFieldOneFollowsLevelClassifierAndCrashConsistency)
{
    // Reserve field 1 adds up flags: the cases show 1 for the data classifier, 2 for a full level
    // and 4 for crash consistency, so an incremental with both flags gives 5 and a full with
    // everything 7; level 0x40 does not count as full and gives 0.
    struct Case {
        const char* name;
        long long level;
        bool dataClassifier;
        bool crashConsistent;
        int reserve1;
    } cases[] = {
        {"full", 1, false, false, 2},
        {"incremental", 2, false, false, 0},
        {"data classifier", 2, true, false, 1},
        {"crash consistent", 2, false, true, 4},
        {"incremental, classifier, crash consistent", 2, true, true, 5},
        {"full, everything", 1, true, true, 7},
        {"synthetic full is no full", 0x40, false, false, 0},
    };
    for (const Case& c : cases) {
        WatchedBackup backup;
        CsJobBag& bag = *backup.m_ptrJobBag;
        // Job and client ids above 32 bits check that the record keeps them whole.
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 0x100000022LL);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoClientID, 0x100000007LL);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoSnapEngineType, 0x0f);
        bag.SetBackupType(c.level);
        bag.SetUseDataClassifier(c.dataClassifier);
        backup.m_ptrSnapBag->SetCreateCrashConsistentSnap(c.crashConsistent);

        SMVolSnapInfo record;
        // Calls the base class's SetVolumeSnapshotParameters by qualified name, so WatchedBackup's
        // own version is bypassed.
        EXPECT_FALSE(backup.CsFileSystemSnapshot::SetVolumeSnapshotParameters(record).IsError());
        EXPECT_EQ(c.reserve1, record.getReserveField1()) << c.name;
        EXPECT_EQ(0x100000022LL, record.getJobId()) << "job ids reach the manager whole";
        EXPECT_EQ(0x100000007LL, record.getSourceClientId());
        EXPECT_EQ(2, record.getCopyParamType());
        EXPECT_EQ(0, record.getCopyParam());
        EXPECT_EQ(0x0f, record.getSnapShotEngineId());
    }
}

TEST_F(SnapshotLayerTest, DefaultStepsSucceedWithoutTouchingTheirArguments)
{
    // Arguments get values first so the checks at the end can show the default steps left them as
    // they were.
    std::map<std::string, std::string> files = {{"/a", "Snap"}};
    bool eligible = true;
    EXPECT_FALSE(m_Backup->InitializeSnap(CFSS_INITIALIZE_SNAP_SYSTEM_STATE).IsError());
    EXPECT_FALSE(m_Backup->GetMetadataFiles(files).IsError());
    EXPECT_FALSE(m_Backup->GetSnapshotVolumes().IsError());
    EXPECT_FALSE(m_Backup->IsVolumeEligibleToSnap("/a", eligible).IsError());
    EXPECT_FALSE(m_Backup->CreateVolumeResourceFile().IsError());
    EXPECT_FALSE(m_Backup->QuiesceResources(false).IsError());
    EXPECT_FALSE(m_Backup->UnquiesceResources(true).IsError());
    EXPECT_FALSE(m_Backup->QuiesceResources(CsSnapItemPtr(), false).IsError());
    EXPECT_FALSE(m_Backup->UnquiesceResources(CsSnapItemPtr(), true).IsError());
    EXPECT_FALSE(m_Backup->ExecuteEnginePrePostSnapTask(PREPOST_SNAP_CMD_PHASE_PRE).IsError());
    EXPECT_FALSE(m_Backup->ExecuteGUIPrePostSnapTask(PREPOST_SNAP_CMD_PHASE_POST).IsError());
    EXPECT_EQ(1u, files.size());
    EXPECT_TRUE(eligible);
    EXPECT_TRUE(ZTSnapClientAPI::PrePostSnapTasks().empty());
}

}  // namespace
