/*
 * Checks CsSnapPluginSequencer, which keeps an ordered list of snapshot plugins and forwards each
 * event to them in list order, stopping at the first error. AddEligibleItems creates plugin types
 * 1, 2, 3, 6 and 8 in that order, passes them its bags, lists those whose IsEnabled succeeds and
 * logs each one it skips. An IsEnabled failure other than not-found ends the list with the
 * plugin's reason. A failing event is logged with the plugin's type and wrapped in dispatch and
 * event frames. RecordingPlugin writes each event it receives into a shared vector so order can be
 * checked.
 */
#include <functional>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "plugins/CsSnapPluginSequencer.h"
#include "tests/plugins/PluginTest.h"

namespace {

// A plugin that writes each event it receives into a shared log and fails the one it is told to.
class RecordingPlugin : public CsSnapPlugin {
public:
    // The events vector is held by reference and must outlive the plugin. Events are numbered 1 to
    // 9, so the default failEvent of 0 never fails.
    RecordingPlugin(int type, std::vector<std::string>& events, int failEvent = 0)
        : m_Events(events), m_FailEvent(failEvent)
    {
        m_Type = static_cast<CSSNAP_PLUGIN_TYPE>(type);
    }

    CYqError IsEnabled() override { return Record(1); }
    CYqError Initialize() override { return Record(2); }
    CYqError PreSnap() override { return Record(3); }
    CYqError MidSnap() override { return Record(4); }
    CYqError PostSnap() override { return Record(5); }
    CYqError Finalize() override { return Record(6); }
    CYqError ReservedEvent1() override { return Record(7); }
    CYqError ReservedEvent2() override { return Record(8); }
    CYqError ReservedEvent3() override { return Record(9); }

private:
    // Each entry is "type:event", so type 3 receiving PreSnap (event 3) writes "3:3". The failing
    // event returns code 42.
    CYqError Record(int event)
    {
        m_Events.push_back(std::to_string(m_Type) + ":" + std::to_string(event));
        if (event == m_FailEvent) {
            return FXErrorUtil::ErrorInt(FXLOC, 42, "plugin %d failed event %d", static_cast<int>(m_Type), event);
        }
        return CYqError::Success();
    }

    std::vector<std::string>& m_Events;
    int m_FailEvent;
};

class CsSnapPluginSequencerTest : public PluginTest {
protected:
    std::vector<int> ListedTypes(CsSnapPluginSequencer& sequencer)
    {
        std::vector<int> types;
        for (auto it = sequencer.ItemListBegin(); it != sequencer.ItemListEnd(); ++it) {
            types.push_back((*it)->GetType());
        }
        return types;
    }

    std::vector<std::string> SkipLines() { return LinesWith(LOG_INFO, "not enabled, skipping."); }
};

// Any int is cast unchecked, including values outside the enum, for the invalid-event test.
SnapPluginSequenceEvent Event(int value) { return static_cast<SnapPluginSequenceEvent>(value); }

TEST_F(CsSnapPluginSequencerTest, PlainJobListsOnlyThePrePostPluginAndSaysWhichItSkipped)
{
    CsSnapPluginSequencer sequencer;
    ASSERT_FALSE(sequencer.PassBag(m_JobBag, m_SnapBag).IsError());
    ASSERT_FALSE(sequencer.AddEligibleItems().IsError());

    EXPECT_EQ(std::vector<int>{2}, ListedTypes(sequencer));
    EXPECT_EQ(m_JobBag, (*sequencer.ItemListBegin())->GetJobBag());
    EXPECT_EQ(m_SnapBag, (*sequencer.ItemListBegin())->GetSnapBag());
    EXPECT_EQ((std::vector<std::string>{"Plugin [CSSNAP_PLUGIN_TYPE_SNAPSHOT] not enabled, skipping.",
                                        "Plugin [CSSNAP_PLUGIN_TYPE_QUIESCE] not enabled, skipping.",
                                        "Plugin [CSSNAP_PLUGIN_TYPE_LREP] not enabled, skipping.",
                                        "Plugin [CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL] not enabled, skipping."}),
              SkipLines());
    // Each type is created before it is asked whether it is enabled, so all five appear even
    // though four are skipped.
    EXPECT_EQ((std::vector<std::string>{"Instantiating plugin class type [1]", "Instantiating plugin class type [2]",
                                        "Instantiating plugin class type [3]", "Instantiating plugin class type [6]",
                                        "Instantiating plugin class type [8]"}),
              LinesWith(LOG_INFO, "Instantiating"));
}

TEST_F(CsSnapPluginSequencerTest, BlockLevelJobListsPrePostThenBlockLevelAndEventsReachThemInThatOrder)
{
    m_JobBag->SetBackupBlkLevel(true);
    CsSnapPluginSequencer sequencer;
    ASSERT_FALSE(sequencer.PassBag(m_JobBag, m_SnapBag).IsError());
    ASSERT_FALSE(sequencer.AddEligibleItems().IsError());
    EXPECT_EQ((std::vector<int>{2, 8}), ListedTypes(sequencer));
    // Block-level mode lists plugin 8 after the pre/post plugin, which leaves three skip lines.
    EXPECT_EQ(3u, SkipLines().size());

    // Without its library the block-level plugin has no handler: the pre/post task runs first,
    // then the block-level plugin refuses, and nothing after it is asked.
    Calls().ClearJournal();
    CYqError result = sequencer.PostSnap();
    // PostSnap returns the block-level plugin's Win32 code 774 after the pre/post plugin has
    // already run its one task.
    EXPECT_TRUE(FXErrorUtil::IsWin32(result, 774));
    EXPECT_EQ(1u, ZTSnapClientAPI::PrePostSnapTasks().size());
    EXPECT_EQ(std::vector<std::string>{"Error encoutered during processing plugin [8 -> CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL]"},
              LinesWith(LOG_ERROR, "Error encoutered"));
}

TEST_F(CsSnapPluginSequencerTest, APluginThatCannotTellWhetherItIsEnabledFailsTheListWithItsReason)
{
    // Left out, the job would succeed without the plugin's work; run, it might do work the job
    // does not stand for. The list stops at that plugin: the ones after it are never created.
    const struct {
        const char* plugin;
        std::function<void()> script;
        const char* reason;
        bool lastTried;  // the block-level plugin is the last type tried
    } cases[] = {
        {"CSSNAP_PLUGIN_TYPE_LREP",
         [this] {
             ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", 1);
             Calls().FailNth("ZTMMSnapAPI::isReplicationEnabled", 1, CallFailure{1, "media manager down"});
         },
         "media manager down", false},
        {"CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL",
         [this] {
             m_JobBag->SetBackupBlkLevel(true);
             // FailWhere fails only the bag read of the block-level option id. Other reads
             // succeed.
             Calls().FailWhere("CBag::Read", ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel,
                               CallFailure{5, "bag busy"});
         },
         "bag busy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin);
        Calls().Reset();
        m_Log->Clear();
        m_JobBag.reset(new CsJobBag);
        c.script();
        CsSnapPluginSequencer sequencer;
        sequencer.PassBag(m_JobBag, m_SnapBag);
        CYqError result = sequencer.AddEligibleItems();
        ASSERT_TRUE(result.IsError());
        EXPECT_FALSE(FXErrorUtil::IsInt(result, CSSNAP_ERR_NOT_FOUND)) << "never read as \"not enabled\"";
        EXPECT_TRUE(Contains(result, std::string("Plugin [") + c.plugin + "] failed to tell whether it is enabled"))
            << result.AsString();
        EXPECT_TRUE(Contains(result, c.reason)) << result.AsString();
        std::vector<std::string> errors = LinesWith(LOG_ERROR, std::string("Plugin [") + c.plugin + "]");
        ASSERT_EQ(1u, errors.size());
        EXPECT_NE(std::string::npos, errors[0].find(c.reason));
        // The pre/post plugin, tried before the failing one, stays listed. After the LREP failure,
        // type 8 is never created.
        EXPECT_EQ(std::vector<int>{2}, ListedTypes(sequencer));
        EXPECT_EQ(c.lastTried, !LinesWith(LOG_INFO, "Instantiating plugin class type [8]").empty())
            << "no plugin after the failing one is created";
    }
}

TEST_F(CsSnapPluginSequencerTest, DispatchStopsAtTheFirstFailingPluginAndNamesIt)
{
    Calls().FailNth("ZTSnapClientAPI::runPrePostSnapTask", 1, CallFailure{5, "task failed"});
    std::vector<std::string> events;
    CsSnapPluginSequencer sequencer;
    ASSERT_FALSE(sequencer.AddItem(CSSNAP_PLUGIN_TYPE_PREPOST, CSSNAP_PLUGIN_PRIORITY_NORMAL).IsError());
    ASSERT_FALSE(sequencer.AddItem(CsSnapPluginPtr(new RecordingPlugin(6, events))).IsError());
    ASSERT_FALSE(sequencer.PassBag(m_JobBag, m_SnapBag).IsError());

    CYqError result = sequencer.PreSnap();
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 5));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(std::vector<std::string>{"Error encoutered during processing plugin [2 -> CSSNAP_PLUGIN_TYPE_PREPOST]"},
              LinesWith(LOG_ERROR, "Error encoutered"));
    // The plugin's own location, then the dispatch, then the event operation.
    const std::vector<FXErrorFrame>& frames = result.Details()->m_Frames;
    ASSERT_EQ(3u, frames.size());
    EXPECT_NE(std::string::npos, frames[0].function.find("CsSnapPluginPrePost"));
    EXPECT_NE(std::string::npos, frames[1].function.find("Event"));
    EXPECT_NE(std::string::npos, frames[2].function.find("PreSnap"));

    // Only the first task call was scripted to fail, so this time both plugins receive PreSnap.
    ASSERT_FALSE(sequencer.PreSnap().IsError());  // the second task succeeds: both receive the event
    EXPECT_EQ(std::vector<std::string>{"6:3"}, events);
}

TEST_F(CsSnapPluginSequencerTest, EachEventOperationReachesItsPluginOperationInListOrder)
{
    std::vector<std::string> events;
    CsSnapPluginSequencer sequencer;
    sequencer.AddItem(CsSnapPluginPtr(new RecordingPlugin(1, events)));
    CsSnapPluginPtr second(new RecordingPlugin(3, events));
    second->SetPriority(static_cast<CSSNAP_PLUGIN_PRIORITY>(1));  // a priority changes no order
    sequencer.AddItem(second);

    sequencer.Initialize();
    sequencer.PreSnap();
    sequencer.MidSnap();
    sequencer.PostSnap();
    sequencer.Finalize();
    sequencer.ReservedEvent1();
    sequencer.ReservedEvent2();
    sequencer.ReservedEvent3();
    sequencer.Event(Event(1));
    // Each operation reaches every plugin before the next operation starts. Event(1) reaches
    // IsEnabled, recorded as event 1.
    EXPECT_EQ((std::vector<std::string>{"1:2", "3:2", "1:3", "3:3", "1:4", "3:4", "1:5", "3:5", "1:6", "3:6", "1:7",
                                        "3:7", "1:8", "3:8", "1:9", "3:9", "1:1", "3:1"}),
              events);
}

TEST_F(CsSnapPluginSequencerTest, RefusesAnInvalidEventOnlyWhenAPluginWouldReceiveIt)
{
    std::vector<std::string> events;
    CsSnapPluginSequencer empty;
    CsSnapPluginSequencer filled;
    filled.AddItem(CsSnapPluginPtr(new RecordingPlugin(2, events)));
    for (int value : {0, 10, -1}) {
        // An empty list answers success even for 0, 10 or -1. A filled list answers code 1, naming
        // the value, before any plugin is called.
        EXPECT_FALSE(empty.Event(Event(value)).IsError()) << value;
        CYqError result = filled.Event(Event(value));
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << value;
        EXPECT_TRUE(Contains(result, "Invalid plugin event [" + std::to_string(value) + "]")) << value;
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(CsSnapPluginSequencerTest, AddingEligibleItemsTwiceListsEachTypeTwice)
{
    m_JobBag->SetBackupBlkLevel(true);
    CsSnapPluginSequencer sequencer;
    sequencer.PassBag(m_JobBag, m_SnapBag);
    sequencer.AddEligibleItems();
    sequencer.AddEligibleItems();
    // Nothing is deduplicated: each call appends the eligible types again.
    EXPECT_EQ((std::vector<int>{2, 8, 2, 8}), ListedTypes(sequencer));
}

TEST_F(CsSnapPluginSequencerTest, CreatesOnlyTheTypesThatHaveAClass)
{
    CsSnapPluginSequencer sequencer;
    for (int type : {0, 4, 5, 7, 9, -1}) {
        m_Log->Clear();
        // Types without a class give an empty pointer and one error line each.
        EXPECT_FALSE(sequencer.CreatePlugin(static_cast<SnapPluginType>(type), CSSNAP_PLUGIN_PRIORITY_NORMAL)) << type;
        EXPECT_EQ(std::vector<std::string>{"Failed to instantiate plugin class."}, LinesAt(LOG_ERROR)) << type;
    }
    // Adding by type turns the creation failure into code 1.
    CYqError result = sequencer.AddItem(CSSNAP_PLUGIN_TYPE_BLOCKLEVEL, CSSNAP_PLUGIN_PRIORITY_NORMAL);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_EQ("Failed to instantiate plugin class", result.Details()->m_Frames[0].message);

    CsSnapPluginPtr prePost =
        sequencer.CreatePlugin(CSSNAP_PLUGIN_TYPE_PREPOST, static_cast<SnapPluginPriority>(7));
    ASSERT_TRUE(prePost);
    EXPECT_EQ(CSSNAP_PLUGIN_TYPE_PREPOST, prePost->GetType());
    // The priority passed in is kept as given. A created plugin has no job bag until bags are
    // passed.
    EXPECT_EQ(7, prePost->GetPriority());
    EXPECT_FALSE(prePost->GetJobBag());

    // The by-type form neither passes bags nor asks IsEnabled: a never-enabled kind is listed.
    ASSERT_FALSE(sequencer.AddItem(CSSNAP_PLUGIN_TYPE_QUIESCE, CSSNAP_PLUGIN_PRIORITY_NORMAL).IsError());
    EXPECT_EQ(std::vector<int>{3}, ListedTypes(sequencer));
    EXPECT_FALSE(sequencer.PreSnap().IsError());
}

TEST_F(CsSnapPluginSequencerTest, FindsTheLastPluginOfATypeAndRemovesItems)
{
    std::vector<std::string> events;
    CsSnapPluginSequencer sequencer;
    CsSnapPluginSequencer::PluginList::iterator item = sequencer.ItemListEnd();
    CYqError missing = sequencer.ItemExists(CSSNAP_PLUGIN_TYPE_PREPOST, item);
    // A search that finds nothing answers 2 and leaves the iterator unchanged. Removing at the end
    // of an empty list then succeeds.
    EXPECT_TRUE(FXErrorUtil::IsInt(missing, 2));
    EXPECT_TRUE(Contains(missing, "Item not found"));
    EXPECT_FALSE(sequencer.RemoveItem(item).IsError());  // nothing to remove

    CsSnapPluginPtr first(new RecordingPlugin(2, events));
    CsSnapPluginPtr other(new RecordingPlugin(6, events));
    CsSnapPluginPtr second(new RecordingPlugin(2, events));
    sequencer.AddItem(first);
    sequencer.AddItem(other);
    sequencer.AddItem(second);
    // A match answers 3 and points at the last plugin of that type, here the second one added, not
    // the first.
    EXPECT_TRUE(FXErrorUtil::IsInt(sequencer.ItemExists(CSSNAP_PLUGIN_TYPE_PREPOST, item), 3));
    EXPECT_EQ(second, *item);

    ASSERT_FALSE(sequencer.RemoveItem(item).IsError());
    EXPECT_EQ((std::vector<int>{2, 6}), ListedTypes(sequencer));
    // With the last match removed, the same search now finds the earlier plugin.
    EXPECT_TRUE(FXErrorUtil::IsInt(sequencer.ItemExists(CSSNAP_PLUGIN_TYPE_PREPOST, item), 3));
    EXPECT_EQ(first, *item);
}

TEST_F(CsSnapPluginSequencerTest, RemovingAtTheEndPositionFailsAndKeepsEveryPlugin)
{
    std::vector<std::string> events;
    CsSnapPluginSequencer sequencer;
    sequencer.AddItem(CsSnapPluginPtr(new RecordingPlugin(2, events)));
    sequencer.AddItem(CsSnapPluginPtr(new RecordingPlugin(6, events)));

    // A search that finds nothing leaves the position where it was: at the end.
    CsSnapPluginSequencer::PluginList::iterator item = sequencer.ItemListEnd();
    ASSERT_TRUE(FXErrorUtil::IsInt(sequencer.ItemExists(CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL, item), 2));
    CYqError result = sequencer.RemoveItem(item);
    // Unlike the empty list, removing at the end of a filled list fails with code 1 and every
    // plugin stays.
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_TRUE(Contains(result, "Failed to erase plugin object."));
    EXPECT_EQ((std::vector<int>{2, 6}), ListedTypes(sequencer));
}

TEST_F(CsSnapPluginSequencerTest, AnEmptyPluginPointerIsRefusedAndNothingListed)
{
    std::vector<std::string> events;
    CsSnapPluginSequencer sequencer;
    ASSERT_FALSE(sequencer.AddItem(CsSnapPluginPtr(new RecordingPlugin(2, events))).IsError());
    CYqError result = sequencer.AddItem(CsSnapPluginPtr());
    // An empty pointer is refused with code 1 and is never listed.
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_TRUE(Contains(result, "Refusing an empty plugin pointer."));
    EXPECT_EQ((std::vector<int>{2}), ListedTypes(sequencer));
    // Every event reaches the plugins that are listed, and nothing crashes on the way.
    EXPECT_FALSE(sequencer.PreSnap().IsError());
}

TEST_F(CsSnapPluginSequencerTest, HandsItsBagsToEveryPlugin)
{
    // Built with a job bag and never passed one: the plugins get that bag.
    CsSnapPluginSequencer withBag(m_JobBag);
    ASSERT_FALSE(withBag.AddEligibleItems().IsError());
    EXPECT_EQ(m_JobBag, (*withBag.ItemListBegin())->GetJobBag());
    // Built with only a job bag, the sequencer hands no snap bag to its plugins.
    EXPECT_FALSE((*withBag.ItemListBegin())->GetSnapBag());

    // A default sequencer has a job bag of its own until the job's bags arrive, and passes
    // later bags on to the plugins it already holds.
    CsSnapPluginSequencer sequencer;
    ASSERT_TRUE(sequencer.GetJobBag());
    EXPECT_NE(m_JobBag, sequencer.GetJobBag());
    sequencer.AddEligibleItems();
    CsJobBagPtr own = sequencer.GetJobBag();
    EXPECT_EQ(own, (*sequencer.ItemListBegin())->GetJobBag());
    // Each PassBag overload forwards its bag to the plugins already listed, replacing the
    // sequencer's own job bag.
    ASSERT_FALSE(sequencer.PassBag(m_JobBag).IsError());
    ASSERT_FALSE(sequencer.PassBag(m_SnapBag).IsError());
    EXPECT_EQ(m_JobBag, (*sequencer.ItemListBegin())->GetJobBag());
    EXPECT_EQ(m_SnapBag, (*sequencer.ItemListBegin())->GetSnapBag());
}

}  // namespace
