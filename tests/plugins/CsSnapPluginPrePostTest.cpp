/*
 * Checks CsSnapPluginPrePost. Initialize reads nPreSnapTasksBeforeCreate through ZTPlatformInfo,
 * after setting the instance focus, and stores the result in the job bag. PreSnap runs the phase-1
 * task unless that setting is 1; in that case MidSnap runs it on every call and marks the bag.
 * PostSnap always runs the phase-2 task. Each task is recorded by
 * ZTSnapClientAPI::PrePostSnapTasks, and a task's failure code becomes the event's error code.
 */
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "plugins/CsSnapPluginPrePost.h"
#include "tests/plugins/PluginTest.h"

namespace {

class CsSnapPluginPrePostTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        m_Plugin.PassBag(m_JobBag, m_SnapBag);
    }

    // Back to an empty platform, a new job bag and an empty log, for the next case of a table.
    void NextCase()
    {
        Calls().Reset();
        m_Log->Clear();
        // The setting read by Initialize is kept in the job bag, so every case needs a new one.
        m_JobBag.reset(new CsJobBag);
        m_Plugin.PassBag(m_JobBag, m_SnapBag);
    }

    // The phases of the tasks run so far, in order.
    static std::vector<int> Phases()
    {
        std::vector<int> phases;
        for (const ZTPrePostSnapTaskRecord& task : ZTSnapClientAPI::PrePostSnapTasks()) {
            phases.push_back(task.phase);
        }
        return phases;
    }

    CsSnapPluginPrePost m_Plugin;
};

// Only the value 1 moves the phase-1 task from PreSnap to MidSnap. When PreSnap has already run
// it, MidSnap runs nothing more. PostSnap always adds phase 2.
TEST_F(CsSnapPluginPrePostTest, RunsThePreSnapshotTaskInPreSnapOrMidSnapBySetting)
{
    struct Case {
        const char* label;
        long long setting;  // -1: absent
        bool beforeCreate;
    } cases[] = {
        {"absent", -1, false},
        {"0", 0, false},
        {"1", 1, true},
        {"2", 2, false},
    };
    for (const Case& c : cases) {
        NextCase();
        if (c.setting >= 0) {
            ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nPreSnapTasksBeforeCreate", c.setting);
        }
        ASSERT_FALSE(m_Plugin.Initialize().IsError()) << c.label;
        EXPECT_EQ(c.beforeCreate, m_JobBag->IsRunPreSnapTasksBeforeCreate()) << c.label;

        ASSERT_FALSE(m_Plugin.PreSnap().IsError()) << c.label;
        EXPECT_EQ(c.beforeCreate ? std::vector<int>{} : std::vector<int>{1}, Phases()) << c.label;
        ASSERT_FALSE(m_Plugin.MidSnap().IsError()) << c.label;
        EXPECT_EQ(std::vector<int>{1}, Phases()) << c.label;
        ASSERT_FALSE(m_Plugin.PostSnap().IsError()) << c.label;
        EXPECT_EQ((std::vector<int>{1, 2}), Phases()) << c.label;

        const char* line = c.beforeCreate
                               ? "Reg key PreSnapTasksBeforeCreate is set, will run Pre-Snap tasks AFTER the Prepare"
                               : "Reg key PreSnapTasksBeforeCreate is NOT set, will run Pre-Snap tasks BEFORE the "
                                 "Prepare as usual";
        // The line is logged at info level when the setting is on and at trace level when it is
        // off.
        EXPECT_TRUE(m_Log->Contains(line, c.beforeCreate ? LOG_INFO : LOG_TRACE)) << c.label;
    }
}

TEST_F(CsSnapPluginPrePostTest, PassesPhasePostFlagLevelAndIdsAtFullWidth)
{
    // Both ids lie above 32 bits, so each task record must carry them at full width.
    m_JobBag->Write("JobInfoAppID", 0x100000003LL);
    m_JobBag->Write("JobInfoJobID", 0x200000009LL);
    m_JobBag->SetBackupType(2);
    m_Plugin.Initialize();
    m_Plugin.PreSnap();
    m_Plugin.PostSnap();

    std::vector<ZTPrePostSnapTaskRecord> tasks = ZTSnapClientAPI::PrePostSnapTasks();
    ASSERT_EQ(2u, tasks.size());
    for (const ZTPrePostSnapTaskRecord& task : tasks) {
        EXPECT_EQ(0x100000003ULL, task.appId);
        EXPECT_EQ(0x200000009LL, task.jobId);
        EXPECT_EQ(2, task.level);
    }
    EXPECT_EQ(1, tasks[0].phase);
    // postFlag is 0 for the phase-1 task and 1 for the phase-2 task. The level is the job's backup
    // type.
    EXPECT_EQ(0, tasks[0].postFlag);
    EXPECT_EQ(2, tasks[1].phase);
    EXPECT_EQ(1, tasks[1].postFlag);
}

TEST_F(CsSnapPluginPrePostTest, ATaskFailureCodeBecomesTheEventsError)
{
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 1, CallFailure{5, "pre task exited 5"});
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 2, CallFailure{9, "post task exited 9"});
    m_Plugin.Initialize();
    m_Log->Clear();

    CYqError pre = m_Plugin.PreSnap();
    EXPECT_TRUE(FXErrorUtil::IsInt(pre, 5));
    EXPECT_EQ("runPrePostSnapTask returned failure, phase [1].", pre.Details()->m_Frames[0].message);
    CYqError post = m_Plugin.PostSnap();
    EXPECT_TRUE(FXErrorUtil::IsInt(post, 9));
    EXPECT_EQ("runPrePostSnapTask returned failure, phase [2].", post.Details()->m_Frames[0].message);
    // The plugin logs nothing at error level; it only returns the error with the phase in its
    // message.
    EXPECT_TRUE(LinesAt(LOG_ERROR).empty());
    EXPECT_FALSE(m_JobBag->IsPreSnapScriptExecuted());  // the pre-snapshot task did not run
}

TEST_F(CsSnapPluginPrePostTest, RecordsThatThePreSnapshotTaskRanSoAnAbortStillRunsThePostTask)
{
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nPreSnapTasksBeforeCreate", 1);
    m_Plugin.Initialize();
    ASSERT_FALSE(m_Plugin.PreSnap().IsError());
    // PreSnap runs nothing here, so the bag still says the task has not run until MidSnap runs it.
    EXPECT_FALSE(m_JobBag->IsPreSnapScriptExecuted());
    ASSERT_FALSE(m_Plugin.MidSnap().IsError());
    EXPECT_TRUE(m_JobBag->IsPreSnapScriptExecuted());

    // Horizontal snapping raises MidSnap per content group: the task runs each time.
    ASSERT_FALSE(m_Plugin.MidSnap().IsError());
    EXPECT_EQ((std::vector<int>{1, 1}), Phases());
}

TEST_F(CsSnapPluginPrePostTest, PostSnapRunsThePostTaskEvenWhenNoPreTaskRan)
{
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nPreSnapTasksBeforeCreate", 1);
    m_Plugin.Initialize();
    ASSERT_FALSE(m_Plugin.PostSnap().IsError());
    // The phase-2 task runs alone, and the bag still says no pre-snapshot task ran.
    EXPECT_EQ(std::vector<int>{2}, Phases());
    EXPECT_FALSE(m_JobBag->IsPreSnapScriptExecuted());
}

TEST_F(CsSnapPluginPrePostTest, WithoutAJobBagItInitialisesQuietlyAndRefusesTasks)
{
    CsSnapPluginPrePost plugin;
    EXPECT_FALSE(plugin.IsEnabled().IsError());
    EXPECT_FALSE(plugin.Initialize().IsError());
    // With no job bag, Initialize reads no setting. PreSnap and PostSnap then fail without running
    // a task, while MidSnap succeeds.
    EXPECT_EQ(0u, Calls().Count("ZTPlatformInfo::getNumber"));
    EXPECT_TRUE(plugin.PreSnap().IsError());
    EXPECT_TRUE(plugin.PostSnap().IsError());
    EXPECT_FALSE(plugin.MidSnap().IsError());
    EXPECT_TRUE(ZTSnapClientAPI::PrePostSnapTasks().empty());
    EXPECT_FALSE(plugin.Finalize().IsError());
}

}  // namespace

namespace {

TEST_F(CsSnapPluginPrePostTest, TheSettingIsReadWithTheInstancesFocus)
{
    ZTPI_Focus::setFocus("Instance002");
    Calls().ClearJournal();
    ASSERT_FALSE(m_Plugin.Initialize().IsError());
    const std::vector<CallRecord> settings = Calls().Journal("ZTPlatformInfo::");
    // There are exactly two calls, in this order: the focus is set, and then the setting is read
    // by its "section/name" path.
    ASSERT_EQ(2u, settings.size());
    EXPECT_EQ("ZTPlatformInfo::setFocus", settings[0].point);
    EXPECT_EQ("Instance002", settings[0].detail);
    EXPECT_EQ("FileSystemAgent/nPreSnapTasksBeforeCreate", settings[1].detail);
}

}  // namespace
