/*
 * Tests for the base snap plugin and its kinds: how type numbers map to names, which type and
 * priority each kind reports, that kinds which do not take part still succeed in every event, and
 * how job and snapshot bags are held. Each test builds plugins directly against the inherited bags
 * and capture log, then checks returned errors and logged lines.
 */
#include "platform/core/FXErrorUtil.h"
#include "plugins/CsSnapPlugin.h"
#include "plugins/CsSnapPluginLREP.h"
#include "plugins/CsSnapPluginPrePost.h"
#include "plugins/CsSnapPluginQuiesce.h"
#include "plugins/CsSnapPluginSnapshot.h"
#include "plugins/CsSnapPluginUNIXBlockLevel.h"
#include "tests/plugins/PluginTest.h"

namespace {

// Adds nothing of its own; the log, the call journal and both bags come from PluginTest.
class CsSnapPluginTest : public PluginTest {};

// Casts a raw int to the enum so out-of-range values such as -1 and 9 can reach GetName.
SnapPluginType Type(int value) { return static_cast<SnapPluginType>(value); }

TEST_F(CsSnapPluginTest, NamesEveryPluginTypeAndOnlyThose)
{
    // Types 7, 9 and -1 have no name and fall to UNKNOWN, just as 0 does on a plain plugin.
    struct Case {
        int type;
        const char* name;
    } cases[] = {
        {1, "CSSNAP_PLUGIN_TYPE_SNAPSHOT"},
        {2, "CSSNAP_PLUGIN_TYPE_PREPOST"},
        {3, "CSSNAP_PLUGIN_TYPE_QUIESCE"},
        {4, "CSSNAP_PLUGIN_TYPE_BLOCKLEVEL"},
        {5, "CSSNAP_PLUGIN_TYPE_BLOCKLEVEL_LITE"},
        {6, "CSSNAP_PLUGIN_TYPE_LREP"},
        {7, "CSSNAP_PLUGIN_TYPE_UNKNOWN"},
        {8, "CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL"},
        {9, "CSSNAP_PLUGIN_TYPE_UNKNOWN"},
        {-1, "CSSNAP_PLUGIN_TYPE_UNKNOWN"},
        {0, "CSSNAP_PLUGIN_TYPE_UNKNOWN"},  // 0 means the plugin's own type, and a plain plugin has none
    };
    CsSnapPlugin plugin;
    for (const Case& c : cases) {
        // Cleared per case so the info-line count below belongs to this lookup alone.
        m_Log->Clear();
        EXPECT_EQ(c.name, plugin.GetName(Type(c.type))) << c.type;
        bool unknown = std::string(c.name) == "CSSNAP_PLUGIN_TYPE_UNKNOWN";
        // An unknown type logs exactly one info line and a known one logs none.
        EXPECT_EQ(unknown ? 1u : 0u, LinesAt(LOG_INFO).size()) << c.type;
        if (unknown) {
            // The logged line carries the number looked up, so case -1 must contain "-1".
            EXPECT_NE(std::string::npos, LinesAt(LOG_INFO)[0].find(std::to_string(c.type))) << c.type;
        }
    }
}

// Zero resolves to each kind's own type name, while an explicit number such as 4 resolves the same
// way on every kind.
TEST_F(CsSnapPluginTest, EachKindNamesItsOwnTypeWithZero)
{
    CsSnapPluginSnapshot snapshot;
    CsSnapPluginPrePost prePost;
    CsSnapPluginQuiesce quiesce;
    CsSnapPluginLREP lrep;
    CsSnapPluginUNIXBlockLevel blockLevel;
    // Each case pairs a kind with the type number it must report and its name.
    struct Case {
        CsSnapPlugin* plugin;
        int type;
        const char* name;
    } cases[] = {
        {&snapshot, 1, "CSSNAP_PLUGIN_TYPE_SNAPSHOT"}, {&prePost, 2, "CSSNAP_PLUGIN_TYPE_PREPOST"},
        {&quiesce, 3, "CSSNAP_PLUGIN_TYPE_QUIESCE"},   {&lrep, 6, "CSSNAP_PLUGIN_TYPE_LREP"},
        {&blockLevel, 8, "CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type, c.plugin->GetType());
        // Every kind shown reports the normal priority.
        EXPECT_EQ(CSSNAP_PLUGIN_PRIORITY_NORMAL, c.plugin->GetPriority());
        EXPECT_EQ(c.name, c.plugin->GetName(Type(0)));
        EXPECT_EQ("CSSNAP_PLUGIN_TYPE_BLOCKLEVEL", c.plugin->GetName(Type(4)));  // a name without a class
    }
}

// Kinds that do not take part report CSSNAP_ERR_NOT_FOUND from IsEnabled, yet every one of the
// eight events still returns success.
TEST_F(CsSnapPluginTest, PlainSnapshotAndQuiesceKindsNeverTakePartButSucceedInEveryEvent)
{
    CsSnapPlugin plain;
    CsSnapPluginSnapshot snapshot;
    CsSnapPluginQuiesce quiesce;
    for (CsSnapPlugin* plugin : std::vector<CsSnapPlugin*>{&plain, &snapshot, &quiesce}) {
        CYqError enabled = plugin->IsEnabled();
        EXPECT_TRUE(FXErrorUtil::IsInt(enabled, CSSNAP_ERR_NOT_FOUND)) << plugin->GetType();
        // The not-found error carries no text in its first frame.
        EXPECT_TRUE(enabled.Details()->m_Frames[0].message.empty());
        EXPECT_FALSE(plugin->Initialize().IsError());
        EXPECT_FALSE(plugin->PreSnap().IsError());
        EXPECT_FALSE(plugin->MidSnap().IsError());
        EXPECT_FALSE(plugin->PostSnap().IsError());
        EXPECT_FALSE(plugin->Finalize().IsError());
        EXPECT_FALSE(plugin->ReservedEvent1().IsError());
        EXPECT_FALSE(plugin->ReservedEvent2().IsError());
        EXPECT_FALSE(plugin->ReservedEvent3().IsError());
    }
}

// Bags given at construction or through PassBag are held as shared pointers, and an empty snapshot
// bag is kept as empty.
TEST_F(CsSnapPluginTest, HoldsTheBagsItIsGivenEmptyOnesIncluded)
{
    // The bag constructor sets the job bag without changing the kind's type.
    CsSnapPluginPrePost withBag(m_JobBag);
    EXPECT_EQ(m_JobBag, withBag.GetJobBag());
    EXPECT_EQ(CSSNAP_PLUGIN_TYPE_PREPOST, withBag.GetType());

    CsSnapPlugin plugin;
    EXPECT_FALSE(plugin.GetJobBag());
    EXPECT_FALSE(plugin.PassBag(m_JobBag, m_SnapBag).IsError());
    EXPECT_EQ(m_JobBag, plugin.GetJobBag());
    EXPECT_EQ(m_SnapBag, plugin.GetSnapBag());
    // The one-argument form replaces only the snapshot bag; the job bag passed earlier stays.
    EXPECT_FALSE(plugin.PassBag(CsSnapBagPtr()).IsError());
    EXPECT_FALSE(plugin.GetSnapBag());
    EXPECT_EQ(m_JobBag, plugin.GetJobBag());
    EXPECT_EQ(3, m_JobBag.use_count());  // shared, not copied: the test, withBag and plugin
}

}  // namespace
