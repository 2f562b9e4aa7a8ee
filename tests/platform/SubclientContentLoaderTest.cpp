/*
 * Checks how subclient content and filter settings are read from the management store.
 * FSSubclientConf::load takes a snapshot of one backup set's subclients, and dirnames and nodirs
 * then stream a named subclient's lines to a callback in the order they were stored. Subclient
 * answers filter queries into a BackupContent and passes a date it was given into later queries.
 * AutoStreamHandler reads the stream count from the subclient's record, and CacheDBMgr tells
 * cache-database monikers apart from paths. The fixture seeds four records before each test, and
 * the failures scripted through Calls() check the answer codes and that no lines are delivered on
 * failure.
 */
#include <gmock/gmock.h>

#include "platform/management/ApplicationId.h"
#include "platform/management/AutoStreamHandler.h"
#include "platform/management/BackupContent.h"
#include "platform/cache/CacheDBMgr.h"
#include "platform/management/FSSubclientConf.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTManagementStore.h"
#include "tests/StandInTest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps every line, empty ones too, so the test sees exactly what the loader delivered.
class RecordingCallback : public FSCallback {
public:
    int putLine(const char* line) override
    {
        // Building a std::string from a null pointer is undefined, so a null line is recorded as a
        // visible marker instead.
        m_Lines.push_back(line ? line : "(null)");
        return -1;  // the loader must not stop on what the callee answers
    }
    std::vector<std::string> m_Lines;
};

// Each test starts from the four records that SetUp puts into the store singleton.
class SubclientContentLoaderTest : public StandInTest {
protected:
    // Backup set 11 of client 7 holds "data" (app 35), "logs" (app 36) and the default subclient
    // (app 37); app 40 belongs to another backup set.
    void SetUp() override
    {
        StandInTest::SetUp();
        Put(35, "data", false, {"/data", "/srv"}, {"/data/tmp"}, 11);
        Put(36, "logs", false, {"/var/log"}, {}, 11);
        Put(37, "default", true, {"/"}, {"/proc"}, 11);
        Put(40, "other", false, {"/other"}, {}, 12);
    }
    // Every record gets tarnhold 2 and client 7, so ApplicationId(2, appId) finds it. The content
    // and noDirs vectors are stored in the order the loader later delivers them.
    static void Put(unsigned long appId, const std::string& name, bool isDefault, std::vector<std::string> content,
                    std::vector<std::string> noDirs, unsigned long backupSet)
    {
        ZTSubclientRecord record;
        record.tarnholdId = 2;
        record.appId = appId;
        record.clientId = 7;
        record.backupSetId = backupSet;
        record.name = name;
        record.isDefault = isDefault;
        record.content = content;
        record.noDirs = noDirs;
        ZTManagementStore::Instance().PutSubclient(record);
    }
};

// The load time is kept as given: AsOfTime returns it, and the journal records it as "app=35
// time=1700000000".
TEST_F(SubclientContentLoaderTest, DeliversTheNamedSubclientsLinesInOrder)
{
    ApplicationId app(2, 35);
    FSSubclientConf conf;
    ASSERT_EQ(0, conf.load(&app, 1700000000));
    EXPECT_EQ(1700000000UL, conf.AsOfTime());

    RecordingCallback content;
    EXPECT_EQ(0, conf.dirnames(&content, "data"));
    EXPECT_THAT(content.m_Lines, ElementsAre("/data", "/srv"));
    RecordingCallback noDirs;
    EXPECT_EQ(0, conf.nodirs(&noDirs, "data"));
    EXPECT_THAT(noDirs.m_Lines, ElementsAre("/data/tmp"));

    // Another subclient of the same backup set is loaded too; one of another set is not.
    RecordingCallback logs;
    EXPECT_EQ(0, conf.dirnames(&logs, "logs"));
    EXPECT_THAT(logs.m_Lines, ElementsAre("/var/log"));
    RecordingCallback other;
    // "other" lives in backup set 12, outside the snapshot taken for app 35, so the call answers
    // -1 and delivers nothing.
    EXPECT_EQ(-1, conf.dirnames(&other, "other"));
    EXPECT_THAT(other.m_Lines, IsEmpty());
    EXPECT_EQ("app=35 time=1700000000", Calls().Journal("FSSubclientConf::load").at(0).detail);
}

// With overlap not allowed, the default subclient excludes its own "/proc" and then the content of
// its siblings in set 11 in store order: "/data", "/srv" from app 35 and "/var/log" from app 36.
// The content of app 40 is left out because it belongs to set 12.
TEST_F(SubclientContentLoaderTest, DefaultSubclientLeavesTheOtherSubclientsContentUnlessOverlapIsAllowed)
{
    ApplicationId app(2, 37);
    {
        FSSubclientConf conf;
        ASSERT_EQ(0, conf.load(&app, 0));
        RecordingCallback noDirs;
        EXPECT_EQ(0, conf.nodirs(&noDirs, "default"));
        EXPECT_THAT(noDirs.m_Lines, ElementsAre("/proc", "/data", "/srv", "/var/log"));
    }
    {
        FSSubclientConf conf;
        // The flag is set before load. With it on, the default's exclusions are only its own.
        conf.setAllowOverlapSCContent(true);
        ASSERT_EQ(0, conf.load(&app, 0));
        RecordingCallback noDirs;
        EXPECT_EQ(0, conf.nodirs(&noDirs, "default"));
        EXPECT_THAT(noDirs.m_Lines, ElementsAre("/proc"));
    }
}

// The codes tell the cases apart: a null application or a missing snapshot answers -1, and an
// application unknown to the store answers -2.
TEST_F(SubclientContentLoaderTest, RefusesToDeliverWithoutALoadOrForAnUnknownName)
{
    ApplicationId app(2, 35);
    ApplicationId unknown(2, 99);
    FSSubclientConf conf;
    RecordingCallback lines;
    EXPECT_EQ(-1, conf.dirnames(&lines, "data"));  // not loaded
    EXPECT_EQ(-1, conf.load(nullptr, 0));
    EXPECT_EQ(-2, conf.load(&unknown, 0));
    ASSERT_EQ(0, conf.load(&app, 0));
    EXPECT_EQ(-1, conf.dirnames(&lines, "Data"));  // names compare exactly
    EXPECT_EQ(-1, conf.dirnames(nullptr, "data"));
    EXPECT_EQ(-1, conf.nodirs(&lines, nullptr));
    EXPECT_THAT(lines.m_Lines, IsEmpty());
    // A load that fails drops the earlier snapshot.
    EXPECT_EQ(-2, conf.load(&unknown, 0));
    EXPECT_EQ(-1, conf.dirnames(&lines, "data"));
}

TEST_F(SubclientContentLoaderTest, ScriptedFailuresAnswerNegativeAndDeliverNothing)
{
    ApplicationId app(2, 35);
    FSSubclientConf conf;
    // A scripted failure of the setter is silent: the flag simply stays off.
    Calls().FailNth("FSSubclientConf::setAllowOverlapSCContent", 1);
    conf.setAllowOverlapSCContent(true);
    EXPECT_FALSE(conf.IsOverlapAllowed());

    // The scripted code 5 is not passed through: load answers -1 and leaves nothing loaded. The
    // next call succeeds because only the first call was scripted to fail.
    Calls().FailNth("FSSubclientConf::load", 1, CallFailure{5, "x"});
    EXPECT_EQ(-1, conf.load(&app, 0));
    EXPECT_FALSE(conf.IsLoaded());
    ASSERT_EQ(0, conf.load(&app, 0));

    Calls().FailNth("FSSubclientConf::dirnames", 1, CallFailure{-7, "x"});
    Calls().FailNth("FSSubclientConf::nodirs", 1);
    RecordingCallback lines;
    // Unlike load, dirnames passes the scripted code -7 through unchanged.
    EXPECT_EQ(-7, conf.dirnames(&lines, "data"));
    EXPECT_EQ(-1, conf.nodirs(&lines, "data"));
    EXPECT_THAT(lines.m_Lines, IsEmpty());
}

// A query replaces what the BackupContent held, so "stale" disappears. Strings holding '<', '>'
// and '&' come back exactly as stored.
TEST_F(SubclientContentLoaderTest, FilterQueryGivesTheStringsOfOneKindInOrder)
{
    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) {
        r.filters[ZTFILTER_NO_DIRS_PRUNE] = {"/data/cache", "/data/<tmp>&"};
        r.filters[ZTFILTER_NO_FILES] = {"*.o"};
    });
    Subclient subclient(2, 35);
    BackupContent content;
    content.add("stale");
    ASSERT_EQ(0, subclient.getFilters(ZTFILTER_NO_DIRS_PRUNE, content, 0, 1, 1, 0));
    std::vector<std::string> texts;
    for (BackupContent::const_iterator it = content.begin(); it != content.end(); ++it) {
        texts.push_back(**it);
    }
    EXPECT_THAT(texts, ElementsAre("/data/cache", "/data/<tmp>&"));

    // No strings of this kind are stored, so the query succeeds and leaves the content empty.
    ASSERT_EQ(0, subclient.getFilters(ZTFILTER_YES_FILES, content, 0, 1, 1, 0));
    EXPECT_TRUE(content.empty());

    content.add("kept");
    // Kinds 1 and 6 are refused with 87, and the content that was there ("kept") stays.
    EXPECT_EQ(87, subclient.getFilters(1, content, 0, 1, 1, 0));
    EXPECT_EQ(87, subclient.getFilters(6, content, 0, 1, 1, 0));
    Subclient unknown(2, 99);
    EXPECT_EQ(ZTMGMT_NOT_FOUND, unknown.getFilters(ZTFILTER_NO_FILES, content, 0, 1, 1, 0));
    // The sixth getFilters call counts every call in this test, the unknown subclient's included.
    // A scripted code 0 comes back as 1, so the failure never reads as success.
    Calls().FailNth("Subclient::getFilters", 6, CallFailure{0, "x"});
    EXPECT_EQ(1, subclient.getFilters(ZTFILTER_NO_FILES, content, 0, 1, 1, 0));
    EXPECT_EQ(1u, content.size());  // untouched by every failure
}

// Once setDate has succeeded, the journal detail of each later query gains "date=1700000000".
// Before that, the detail is only "app=35 kind=5".
TEST_F(SubclientContentLoaderTest, DateHandedToTheSubclientShowsInItsLaterQueries)
{
    Subclient subclient(2, 35);
    BackupContent content;
    EXPECT_FALSE(subclient.AsOfDate());
    ASSERT_EQ(0, subclient.getFilters(ZTFILTER_NO_FILES, content, 0, 1, 1, 0));
    ASSERT_EQ(0, subclient.setDate(ZTDate(1700000000L)));
    ASSERT_EQ(0, subclient.getFilters(ZTFILTER_NO_FILES, content, 0, 1, 1, 0));
    std::vector<CallRecord> queries = Calls().Journal("Subclient::getFilters");
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ("app=35 kind=5", queries[0].detail);
    EXPECT_EQ("app=35 kind=5 date=1700000000", queries[1].detail);

    // The second setDate call fails with code 4, and the date set by the first call is kept.
    Calls().FailNth("Subclient::setDate", 2, CallFailure{4, "x"});
    EXPECT_EQ(4, subclient.setDate(ZTDate(5L)));
    EXPECT_EQ(1700000000L, subclient.AsOfDate()->asUnixTime());
}

// On failure the output count is left alone: -1 survives "property not set", and 1 survives the
// scripted code 9 on the fifth call. A null subclient answers 87.
TEST_F(SubclientContentLoaderTest, StreamCountComesFromTheSubclientsRecord)
{
    Subclient subclient(2, 35);
    int count = -1;
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET,
              AutoStreamHandler::GetMaxNumberOfStreams(&subclient, count, false, 0, 0, nullptr));
    EXPECT_EQ(-1, count);
    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) { r.maxStreams = 4; });
    EXPECT_EQ(0, AutoStreamHandler::GetMaxNumberOfStreams(&subclient, count, false, 0, 0, nullptr));
    EXPECT_EQ(4, count);
    EXPECT_EQ(87, AutoStreamHandler::GetMaxNumberOfStreams(nullptr, count, false, 0, 0, nullptr));
    Subclient unknown(2, 99);
    EXPECT_EQ(ZTMGMT_NOT_FOUND, AutoStreamHandler::GetMaxNumberOfStreams(&unknown, count, false, 0, 0, nullptr));
    Calls().FailNth("AutoStreamHandler::GetMaxNumberOfStreams", 5, CallFailure{9, "x"});
    count = 1;
    EXPECT_EQ(9, AutoStreamHandler::GetMaxNumberOfStreams(&subclient, count, false, 0, 0, nullptr));
    EXPECT_EQ(1, count);
}

// A moniker is the token alone, in any letter case, optionally after leading slashes. A colon
// after it introduces the instance name, kept as written. Text glued on without a colon, or a
// moniker deeper in a path, is not a moniker and has no instance.
TEST(CacheDBMonikerTest, TellsMonikersFromPaths)
{
    struct Case {
        const char* text;
        bool moniker;
        const char* instance;
    };
    const Case cases[] = {
        {"%CACHEDB%", true, ""},
        {"/%cachedb%", true, ""},
        {"%CacheDB%:PROD", true, "PROD"},
        {"//%CACHEDB%:prod", true, "prod"},
        {"%CACHEDB%PROD", false, ""},
        {"/data/%CACHEDB%", false, ""},
        {"/data", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.moniker, CacheDBMgr::IsCacheDBMoniker(c.text)) << c.text;
        EXPECT_EQ(c.instance, CacheDBMgr::GetCacheDBMonikerInstanceName(c.text)) << c.text;
    }
}

}  // namespace
