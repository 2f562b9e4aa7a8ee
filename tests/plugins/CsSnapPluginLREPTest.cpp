/*
 * Checks CsSnapPluginLREP, a snapshot plugin whose IsEnabled succeeds only when the
 * advanced-plugins diagnostic setting is on, the job's snap engine type is 3, and the media
 * manager reports replication enabled with type 1. Arrange gives each case a fresh job bag
 * carrying a 64-bit application id and the engine type. ZTMMSnapAPI::SetReplication scripts what
 * the media manager answers. Every other event succeeds without touching the journal.
 */
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "plugins/CsSnapPluginLREP.h"
#include "tests/plugins/PluginTest.h"

namespace {

class CsSnapPluginLREPTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Arrange(true, 3);
    }

    void Arrange(bool advancedPlugins, long long engine)
    {
        m_JobBag.reset(new CsJobBag);  // the switch is cached per bag
        // 0x100000007 is 2^32 + 7 = 4294967303. The query detail shows that value in full, so a
        // cut to 32 bits would show as 7.
        m_JobBag->Write("JobInfoAppID", 0x100000007LL);
        m_JobBag->SetSnapEngineType(engine);
        if (advancedPlugins) {
            ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", 1);
        }
        m_Plugin.PassBag(m_JobBag, m_SnapBag);
    }

    CsSnapPluginLREP m_Plugin;
};

// Each row after the first changes one condition from the accepted one. Plugins that do not take
// part answer CSSNAP_ERR_NOT_FOUND with an empty message. Only a missing switch logs a line.
TEST_F(CsSnapPluginLREPTest, TakesPartOnlyWithTheSwitchEngineThreeAndReplicationOfTypeOne)
{
    struct Case {
        bool advancedPlugins;
        long long engine;
        bool enabled;
        int type;
        bool takesPart;
    } cases[] = {
        {true, 3, true, 1, true},      {false, 3, true, 1, false}, {true, 0x27, true, 1, false},
        {true, 3, true, 2, false},     {true, 3, false, 1, false}, {true, 3, false, 0, false},
        {false, 0x30, false, 0, false},
    };
    for (const Case& c : cases) {
        std::string label = std::to_string(c.advancedPlugins) + "/" + std::to_string(c.engine) + "/" +
                            std::to_string(c.enabled) + "/" + std::to_string(c.type);
        Calls().Reset();
        m_Log->Clear();
        Arrange(c.advancedPlugins, c.engine);
        ZTMMSnapAPI::SetReplication(0x100000007ULL, c.enabled, c.type);

        CYqError result = m_Plugin.IsEnabled();
        if (c.takesPart) {
            EXPECT_FALSE(result.IsError()) << label;
            EXPECT_EQ(std::vector<std::string>{"Found LREP replication enabled"}, LinesAt(LOG_INFO)) << label;
        } else {
            EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_NOT_FOUND)) << label;
            EXPECT_TRUE(result.Details()->m_Frames[0].message.empty()) << label;
            std::vector<std::string> expected;
            if (!c.advancedPlugins) {
                expected.push_back("Advanced plugins not enabled.");
            }
            EXPECT_EQ(expected, LinesAt(LOG_INFO)) << label;
        }
        // Without the switch no media-manager client is asked anything.
        EXPECT_EQ(c.advancedPlugins ? 1u : 0u, Calls().Count("ZTMMSnapAPI::isReplicationEnabled")) << label;
    }
}

TEST_F(CsSnapPluginLREPTest, AFailedQueryIsAnErrorCarryingTheMediaManagersText)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"policy not found",
         "Error querying whether replication is enabled at the storage policy level. Error :[policy not found]"},
        {"", "Error querying whether replication is enabled at the storage policy level. Error :[]"},
    };
    for (const Case& c : cases) {
        Calls().Reset();
        Arrange(true, 3);
        // The scripted text, even when empty, is placed between the brackets of the error message,
        // and the answer is CSSNAP_ERR_FAILED.
        Calls().FailNth("ZTMMSnapAPI::isReplicationEnabled", 1, CallFailure{1045, c.text});
        CYqError result = m_Plugin.IsEnabled();
        EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_FAILED)) << c.text;
        EXPECT_EQ(c.message, result.Details()->m_Frames[0].message);
    }
}

// The kind passed to the query follows the nPlatformType mask: 0x6 gives 2, 0x5 gives 1, and 0 or
// no setting gives 4. Copy is 0 in every case.
TEST_F(CsSnapPluginLREPTest, AsksForThePlatformKindOfTheInstalledRolesAndTheFullApplicationId)
{
    struct Case {
        long long mask;  // -1: no setting
        const char* detail;
    } cases[] = {
        {0x6, "kind=2 app=4294967303 copy=0"},
        {0x5, "kind=1 app=4294967303 copy=0"},
        {0x0, "kind=4 app=4294967303 copy=0"},
        {-1, "kind=4 app=4294967303 copy=0"},
    };
    for (const Case& c : cases) {
        Calls().Reset();
        Arrange(true, 3);
        if (c.mask >= 0) {
            ZTConfigStore::Instance().SetNumber("Installation", "nPlatformType", c.mask);
        }
        m_Plugin.IsEnabled();
        std::vector<CallRecord> queries = Calls().Journal("ZTMMSnapAPI::");
        ASSERT_EQ(1u, queries.size()) << c.mask;
        EXPECT_EQ(c.detail, queries[0].detail) << c.mask;
    }
}

TEST_F(CsSnapPluginLREPTest, EventsSucceedWithoutWork)
{
    EXPECT_EQ(CSSNAP_PLUGIN_TYPE_LREP, m_Plugin.GetType());
    // The journal is cleared after GetType, so only calls made by the five events would show.
    Calls().ClearJournal();
    EXPECT_FALSE(m_Plugin.Initialize().IsError());
    EXPECT_FALSE(m_Plugin.PreSnap().IsError());
    EXPECT_FALSE(m_Plugin.MidSnap().IsError());
    EXPECT_FALSE(m_Plugin.PostSnap().IsError());
    EXPECT_FALSE(m_Plugin.Finalize().IsError());
    EXPECT_TRUE(Calls().Journal().empty());
}

}  // namespace
