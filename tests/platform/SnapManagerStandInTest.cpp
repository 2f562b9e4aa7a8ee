#include <cerrno>

#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/StandInTest.h"

namespace {

class SnapManagerStandInTest : public StandInTest {};

TEST_F(SnapManagerStandInTest, RecordsEachTaskWithIdsAtFullWidth)
{
    const unsigned long long kAppId = 0x100000005ULL;
    const long long kJobId = 0x200000007LL;
    {
        ZTSnapClientAPI client;
        EXPECT_EQ(0, client.runPrePostSnapTask(kAppId, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, kJobId));
    }
    ZTSnapClientAPI other;  // a second client talks to the same snapshot manager
    EXPECT_EQ(0, other.runPrePostSnapTask(kAppId, PREPOST_SNAP_CMD_PHASE_POST, 1, ZT_BKP_LEVEL_INCREMENTAL, kJobId));

    std::vector<ZTPrePostSnapTaskRecord> tasks = ZTSnapClientAPI::PrePostSnapTasks();
    ASSERT_EQ(2u, tasks.size());
    EXPECT_EQ(kAppId, tasks[0].appId);
    EXPECT_EQ(kJobId, tasks[0].jobId);
    EXPECT_EQ(1, tasks[0].phase);
    EXPECT_EQ(0, tasks[0].postFlag);
    EXPECT_EQ(1, tasks[0].level);
    EXPECT_EQ(2, tasks[1].phase);
    EXPECT_EQ(1, tasks[1].postFlag);
    EXPECT_EQ(2, tasks[1].level);
    std::vector<CallRecord> journal = Calls().Journal("ZTSnapClientAPI::");
    ASSERT_EQ(2u, journal.size());
    EXPECT_EQ("app=4294967301 phase=1 post=0 level=1 job=8589934599", journal[0].detail);

    Calls().Reset();
    EXPECT_TRUE(ZTSnapClientAPI::PrePostSnapTasks().empty());
}

TEST_F(SnapManagerStandInTest, ReturnsTheScriptedResultAndNeverSuccessForAFailure)
{
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 2, CallFailure{5, "task exited 5"});
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 3, CallFailure{0, "zero"});
    ZTSnapClientAPI client;
    EXPECT_EQ(0, client.runPrePostSnapTask(1, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, 1));
    EXPECT_EQ(5, client.runPrePostSnapTask(1, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, 1));
    EXPECT_EQ(1, client.runPrePostSnapTask(1, PREPOST_SNAP_CMD_PHASE_PRE, 0, ZT_BKP_LEVEL_FULL, 1));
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
        bool enabled = !c.enabled;
        int type = -1;
        std::string error = "untouched";
        EXPECT_EQ(0, client.isReplicationEnabled(c.appId, 0, enabled, type, error)) << c.appId;
        EXPECT_EQ(c.enabled, enabled) << c.appId;
        EXPECT_EQ(c.type, type) << c.appId;
        EXPECT_EQ("untouched", error) << c.appId;
    }
    EXPECT_EQ("kind=2 app=4294967303 copy=0", Calls().Journal("ZTMMSnapAPI::")[0].detail);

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

}  // namespace
