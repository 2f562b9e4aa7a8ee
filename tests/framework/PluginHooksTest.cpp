/*
 * Drives the backup object's plugin hooks through its sequencer. InitializePlugins hands the
 * sequencer the backup's job and snapshot bags and fills it with plugins. The pre, mid, post and
 * finalize hooks then run the pre/post tasks, whose recorded calls TaskPhases reads back from
 * ZTSnapClientAPI. Failures come back with the hook's function added as the last error frame. The
 * last test checks how the performance counters kept in the job bag are printed and reset.
 */
#include "platform/core/CAverageCounter.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/framework/FrameworkTest.h"

namespace {

class PluginHooksTest : public FrameworkTest {
protected:
    // Phases of the recorded pre/post tasks, in the order they ran.
    std::vector<int> TaskPhases()
    {
        std::vector<int> phases;
        for (const ZTPrePostSnapTaskRecord& task : ZTSnapClientAPI::PrePostSnapTasks()) {
            phases.push_back(task.phase);
        }
        return phases;
    }
};

TEST_F(PluginHooksTest, TheEventsReachThePluginsThatShareTheBackupObjectsBags)
{
    ConnectJob();
    ASSERT_FALSE(m_Backup->InitializePlugins().IsError());
    CsSnapPluginSequencer& sequencer = *m_Backup->m_ptrPluginSequencer;
    EXPECT_EQ(m_Backup->GetBag(), sequencer.GetJobBag());
    EXPECT_EQ(m_Backup->m_ptrSnapBag, sequencer.GetSnapBag());
    // Exactly one plugin, and it is the pre/post task plugin sharing the same job bag.
    ASSERT_EQ(1, sequencer.ItemListEnd() - sequencer.ItemListBegin());
    EXPECT_EQ(CSSNAP_PLUGIN_TYPE_PREPOST, (*sequencer.ItemListBegin())->GetType());
    EXPECT_EQ(m_Backup->GetBag(), (*sequencer.ItemListBegin())->GetJobBag());

    ASSERT_FALSE(m_Backup->PluginPreSnap().IsError());
    ASSERT_FALSE(m_Backup->PluginMidSnap().IsError());
    ASSERT_FALSE(m_Backup->PluginPostSnap().IsError());
    ASSERT_FALSE(m_Backup->PluginFinalize().IsError());
    // The pre/post task plugin runs the subclient's tasks of this job.
    EXPECT_EQ((std::vector<int>{PREPOST_SNAP_CMD_PHASE_PRE, PREPOST_SNAP_CMD_PHASE_POST}), TaskPhases());
    for (const ZTPrePostSnapTaskRecord& task : ZTSnapClientAPI::PrePostSnapTasks()) {
        EXPECT_EQ(35u, task.appId);
        EXPECT_EQ(1234, task.jobId);
    }
}

TEST_F(PluginHooksTest, TheMidSnapshotHookRunsThePreTaskWhenItIsToRunAfterThePrepare)
{
    // With this setting PluginPreSnap runs no task and the pre task moves to PluginMidSnap.
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nPreSnapTasksBeforeCreate", 1);
    ConnectJob();
    ASSERT_FALSE(m_Backup->InitializePlugins().IsError());
    ASSERT_FALSE(m_Backup->PluginPreSnap().IsError());
    EXPECT_TRUE(TaskPhases().empty());
    ASSERT_FALSE(m_Backup->PluginMidSnap().IsError());
    EXPECT_EQ((std::vector<int>{PREPOST_SNAP_CMD_PHASE_PRE}), TaskPhases());
}

TEST_F(PluginHooksTest, APluginFailureComesBackWithTheHooksLocationAdded)
{
    ConnectJob();
    ASSERT_FALSE(m_Backup->InitializePlugins().IsError());
    // The pre hook's task call is the first; its code 5 and its phase come back in the error.
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 1, CallFailure{5, "task failed"});
    CYqError pre = m_Backup->PluginPreSnap();
    ASSERT_TRUE(pre.IsError());
    EXPECT_TRUE(FXErrorUtil::IsInt(pre, 5));
    EXPECT_TRUE(Says(pre, "runPrePostSnapTask returned failure, phase [1]."));
    EXPECT_NE(std::string::npos, pre.Details()->m_Frames.back().function.find("PluginPreSnap"));

    // The post hook's task call is the second made in this test, so failing the second call hits
    // it.
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 2, CallFailure{6, "task failed"});
    CYqError post = m_Backup->PluginPostSnap();
    EXPECT_TRUE(FXErrorUtil::IsInt(post, 6));
    EXPECT_NE(std::string::npos, post.Details()->m_Frames.back().function.find("PluginPostSnap"));
}

// A sequencer that refuses to make its plugins and remembers whether it was asked to
// initialise them.
class RefusingSequencer : public CsSnapPluginSequencer {
public:
    // Failing here must stop InitializePlugins before Initialize is reached.
    CYqError AddEligibleItems() override
    {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "no plugin can be made");
    }
    CYqError Initialize() override
    {
        initialized = true;
        return CYqError::Success();
    }
    // Set only by Initialize, so it stays false when initialisation ends early.
    bool initialized = false;
};

TEST_F(PluginHooksTest, TheFirstFailingSequencerStepEndsThePluginInitialisation)
{
    boost::shared_ptr<RefusingSequencer> sequencer(new RefusingSequencer);
    m_Backup->m_ptrPluginSequencer = sequencer;
    CYqError result = m_Backup->InitializePlugins();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "no plugin can be made"));
    EXPECT_NE(std::string::npos, result.Details()->m_Frames.back().function.find("InitializePlugins"));
    EXPECT_FALSE(sequencer->initialized);
    // The job bag was already handed to the sequencer, even though its first step failed.
    EXPECT_EQ(m_Backup->GetBag(), sequencer->GetJobBag());
}

TEST_F(PluginHooksTest, PerformanceStatisticsArePrintedInListOrderBetweenTwoStarLinesAndReset)
{
    const std::string stars(68, '*');
    // With no counters nothing is printed, not even the star lines.
    ASSERT_FALSE(m_Backup->PrintPerformanceStatistics().IsError());
    EXPECT_TRUE(Lines(stars).empty());

    CsJobBag& bag = m_Backup->Bag();
    const char* names[] = {"Quiesce", "", "CreateSnap", "Unquiesce"};
    for (const char* name : names) {
        boost::shared_ptr<CAverageCounter> counter;
        // An empty name leaves a null pointer in the list, which printing must skip.
        if (*name) {
            counter.reset(new CAverageCounter(nullptr));
            counter->SetName(name, 1234);
            counter->Start();
            counter->Stop();
        }
        bag.m_PerfCounters.push_back(counter);  // the second entry stays empty
    }
    // Clears the log so only the second print's lines are counted.
    m_Log->Clear();
    ASSERT_FALSE(m_Backup->PrintPerformanceStatistics().IsError());
    std::vector<std::string> written = Lines("", LOG_INFO);
    // Two star lines around the three named counters, in the order they were pushed.
    ASSERT_EQ(5u, written.size());
    EXPECT_EQ(stars, written[0]);
    EXPECT_EQ(0u, written[1].find("Counter [Quiesce] JobId [1234]: samples [1]"));
    EXPECT_EQ(0u, written[2].find("Counter [CreateSnap]"));
    EXPECT_EQ(0u, written[3].find("Counter [Unquiesce]"));
    EXPECT_EQ(stars, written[4]);
    // Printing resets each counter, so its sample count drops from one to zero.
    EXPECT_EQ(0u, bag.m_PerfCounters[0]->Count());
    EXPECT_EQ(0u, bag.m_PerfCounters[3]->Count());
}

}  // namespace
