/*
 * Tests how the backup object's QuerySubclientContent fills the job bag from a subclient
 * configured through ContentFixture, and how ProcessContentFilter marks backup records. SetUp
 * gives every test the same subclient: four content lines with an empty one and a repeat, one
 * nodirs entry, and entries for four filter kinds. Tests call PrepareJob before querying, except
 * the one that checks a query made before it. Tests that run several rounds build a fresh
 * TestBackup for each, so lists from the previous round do not show. The call journal from Calls()
 * shows what the query asked of FSSubclientConf and Subclient, and FailNth makes a chosen call
 * fail.
 */
#include <gmock/gmock.h>

#include "content/CsSnapContentFactory.h"
#include "platform/management/BackupItem_t.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/framework/ContentFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace key = ZTPYMSnapJobConfig;

// Fixture that replaces the base subclient with one whose content and filters exercise duplicate
// and empty lines and every filter kind the bag keeps.
class SubclientContentTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        // The empty line and the second /data are there so that skipping both shows up; /data/tmp
        // is the only nodirs entry, and the prune kind gets two entries so that their order is
        // checked too.
        SetSubclient({"/data", "", "/srv", "/data"}, {"/data/tmp"},
                     {{ZTFILTER_YES_DIRS_NO_PRUNE, {"/data/tmp/keep"}},
                      {ZTFILTER_NO_DIRS_PRUNE, {"/data/cache", "/srv/cache"}},
                      {ZTFILTER_YES_FILES, {"*.c"}},
                      {ZTFILTER_NO_FILES, {"*.o"}}});
    }
};

TEST_F(SubclientContentTest, LoadsTheContentAndTheFourFilterKindsIntoTheJobBagsLists)
{
    // Subclient 35 gets a last backup start time so the load and each filter query can be seen
    // carrying it; clearing the journal after PrepareJob leaves only the calls the query itself
    // makes.
    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) { r.lastBackupStartTime = 1700000000; });
    PrepareJob();
    Calls().ClearJournal();
    CYqError result = m_Backup->QuerySubclientContent();
    ASSERT_FALSE(result.IsError()) << result.AsString();

    CsJobBag& bag = m_Backup->Bag();
    // The empty line is not collected and the repeated one is skipped as a duplicate.
    EXPECT_THAT(Texts(bag.m_ptrSubclientContent), ElementsAre("/data", "/srv"));
    EXPECT_THAT(Texts(bag.m_ptrFilterNoDirs), ElementsAre("/data/tmp"));
    EXPECT_THAT(Texts(bag.m_ptrFilterYesDirsNoPrune), ElementsAre("/data/tmp/keep"));
    EXPECT_THAT(Texts(bag.m_ptrFilterNoDirsPrune), ElementsAre("/data/cache", "/srv/cache"));
    EXPECT_THAT(Texts(bag.m_ptrFilterYesFiles), ElementsAre("*.c"));
    EXPECT_THAT(Texts(bag.m_ptrFilterNoFiles), ElementsAre("*.o"));
    EXPECT_THAT(Texts(bag.m_ptrFilterReserved), IsEmpty());
    EXPECT_THAT(Texts(bag.m_ptrFilterExtraExclude), IsEmpty());
    EXPECT_THAT(Texts(bag.m_ptrBackupContent), IsEmpty());
    // Only LOG_DETAIL lines containing "Filter [" are compared. The nodirs entry gives no such
    // line, so five lines appear, one per filter entry, in the order the kinds are fetched.
    EXPECT_THAT(Lines("Filter [", LOG_DETAIL),
                ElementsAre("YesDirs NoPrune Filter [/data/tmp/keep] detected",
                            "NoDirs Prune Filter [/data/cache] detected",
                            "NoDirs Prune Filter [/srv/cache] detected", "YesFiles Filter [*.c] detected",
                            "NoFiles Filter [*.o] detected"));

    // With the bag's defaults the loader allows overlapping content; it loads as of the
    // subclient's last backup, and the subclient gets that time before its filter queries.
    EXPECT_THAT(Calls().Points("FSSubclientConf::"),
                ElementsAre("FSSubclientConf::setAllowOverlapSCContent", "FSSubclientConf::load",
                            "FSSubclientConf::dirnames", "FSSubclientConf::nodirs"));
    EXPECT_EQ("true", Calls().Journal("FSSubclientConf::setAllowOverlapSCContent").at(0).detail);
    EXPECT_EQ("app=35 time=1700000000", Calls().Journal("FSSubclientConf::load").at(0).detail);
    // getLastBackupStartTime is left out; only setDate followed by the four getFilters calls, each
    // with the same app and date, is compared.
    std::vector<std::string> subclientCalls;
    for (const CallRecord& call : Calls().Journal("Subclient::")) {
        if (call.point != "Subclient::getLastBackupStartTime") {
            subclientCalls.push_back(call.point + " " + call.detail);
        }
    }
    EXPECT_THAT(subclientCalls, ElementsAre("Subclient::setDate app=35 date=1700000000",
                                            "Subclient::getFilters app=35 kind=2 date=1700000000",
                                            "Subclient::getFilters app=35 kind=3 date=1700000000",
                                            "Subclient::getFilters app=35 kind=4 date=1700000000",
                                            "Subclient::getFilters app=35 kind=5 date=1700000000"));
    // One JobStartTime line per query; the next test shows its text when no last backup time is
    // set.
    EXPECT_EQ(1u, Lines("JobStartTime=").size());

    // The collector stays with the backup object for the filter-file step, holding the nodirs.
    ASSERT_NE(nullptr, Collector());
    EXPECT_THAT(Collector()->GetLines(), ElementsAre("/data/tmp"));
}

TEST_F(SubclientContentTest, WithoutALastBackupTimeTheLoadIsAsOfZero)
{
    // No UpdateSubclient call here, so the record's last backup start time stays unset and the
    // loader is asked for time 0.
    PrepareJob();
    ASSERT_FALSE(m_Backup->QuerySubclientContent().IsError());
    EXPECT_EQ("app=35 time=0", Calls().Journal("FSSubclientConf::load").at(0).detail);
    EXPECT_THAT(Lines("JobStartTime="), ElementsAre("JobStartTime=clear"));
}

TEST_F(SubclientContentTest, EachFailureOfTheQueryNamesItsCauseAndKeepsWhatWasFilled)
{
    // Each case makes the nth call at one point fail and lists what the two filter lists must then
    // hold: filters fetched before the failing query stay in the bag.
    struct Case {
        const char* point;
        unsigned int nth;
        const char* message;
        std::vector<std::string> yesDirsNoPrune;
        std::vector<std::string> noDirsPrune;
    };
    const std::vector<Case> cases = {
        {"FSSubclientConf::load", 1, "Subclient configuration load failed", {}, {}},
        {"FSSubclientConf::dirnames", 1, "Dirnames entry retrieval failed for subclient [sc1]", {}, {}},
        {"FSSubclientConf::nodirs", 1, "Nodirs entry retrieval failed for subclient [sc1]", {}, {}},
        {"Subclient::getFilters", 1, "Failed to get no prune dir backup content filters", {}, {}},
        {"Subclient::getFilters", 2, "Failed to get prune dir backup content filters", {"/data/tmp/keep"}, {}},
        {"Subclient::getFilters", 3, "Failed to get yes file backup content filters", {"/data/tmp/keep"},
         {"/data/cache", "/srv/cache"}},
        {"Subclient::getFilters", 4, "Failed to get no file backup content filters", {"/data/tmp/keep"},
         {"/data/cache", "/srv/cache"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.nth));
        // A fresh backup object per case, so the lists filled by the previous case do not carry
        // over.
        m_Backup.reset(new TestBackup);
        PrepareJob();
        // FailNth takes an absolute call number, so the calls PrepareJob already made are added.
        // For example, with two getFilters calls already journalled, nth 2 fails call 4, the prune
        // query, after the no-prune list has been filled.
        Calls().FailNth(c.point, Calls().Count(c.point) + c.nth);
        CYqError result = m_Backup->QuerySubclientContent();
        ASSERT_TRUE(result.IsError());
        // Every cause gives the same CSSNAP_ERR_FAILED code; only the message tells them apart.
        EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_FAILED));
        EXPECT_TRUE(Says(result, c.message)) << result.AsString();
        CsJobBag& bag = m_Backup->Bag();
        EXPECT_EQ(c.yesDirsNoPrune, Texts(bag.m_ptrFilterYesDirsNoPrune));
        EXPECT_EQ(c.noDirsPrune, Texts(bag.m_ptrFilterNoDirsPrune));
        // NoFiles is the last list fetched, so no case leaves it filled, not even the case that
        // fails on it.
        EXPECT_THAT(Texts(bag.m_ptrFilterNoFiles), IsEmpty());
    }
}

TEST_F(SubclientContentTest, ASubclientWithoutAContentLineHasNothingToBackUp)
{
    // Both an empty list and a list of only empty lines count as no content, since empty lines are
    // not collected.
    for (const std::vector<std::string>& content : {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
        SetSubclient(content);
        m_Backup.reset(new TestBackup);
        PrepareJob();
        CYqError result = m_Backup->QuerySubclientContent();
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, "Nothing to backup for subclient [sc1]")) << result.AsString();
    }
}

TEST_F(SubclientContentTest, TheFactorysContentStandsInForTheSubclientsLines)
{
    // Content built as a plain factory object and handed to the backup object is used in place of
    // the dirnames lines. The nodirs entry is still read from the subclient configuration.
    CsSnapContentFactory factory;
    CsSnapContentPtr fromFactory = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
    for (std::string text : {"/from/factory", "/other"}) {
        ASSERT_FALSE(fromFactory->AddItem(text).IsError());
    }
    m_Backup->SetRawContentFromFactory(fromFactory);
    PrepareJob();
    ASSERT_FALSE(m_Backup->QuerySubclientContent().IsError());
    EXPECT_THAT(Texts(m_Backup->Bag().m_ptrSubclientContent), ElementsAre("/from/factory", "/other"));
    EXPECT_EQ(0u, Calls().Count("FSSubclientConf::dirnames"));
    // Once copied, the job holds the factory's list no longer: it would last as long as the job.
    EXPECT_FALSE(m_Backup->GetRawContentFromFactory());
    // A use count of 1 means the local pointer is the last holder: neither the backup object nor
    // the bag keeps a reference to the factory's object.
    EXPECT_EQ(1, fromFactory.use_count());
    EXPECT_THAT(Texts(m_Backup->Bag().m_ptrFilterNoDirs), ElementsAre("/data/tmp"));

    // An empty factory content is no error: the subclient content stays empty.
    m_Backup.reset(new TestBackup);
    // An object taken straight from the factory has no items.
    m_Backup->SetRawContentFromFactory(factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN));
    PrepareJob();
    ASSERT_FALSE(m_Backup->QuerySubclientContent().IsError());
    EXPECT_THAT(Texts(m_Backup->Bag().m_ptrSubclientContent), IsEmpty());
}

TEST_F(SubclientContentTest, AQueryBeforeTheJobObjectsFailsInsteadOfCrashing)
{
    // Without PrepareJob the job's subclient object does not exist, so the query must return an
    // error rather than dereference it.
    CYqError result = m_Backup->QuerySubclientContent();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Subclient object is null.")) << result.AsString();
}

TEST_F(SubclientContentTest, ASecondQueryReplacesTheCollectorAndTheObjectReleasesIt)
{
    PrepareJob();
    ASSERT_FALSE(m_Backup->QuerySubclientContent().IsError());
    // The second query builds a new collector. The one kept holds the nodirs entry once, not
    // twice, so it does not add to the first.
    ASSERT_FALSE(m_Backup->QuerySubclientContent().IsError());
    ASSERT_NE(nullptr, Collector());
    EXPECT_THAT(Collector()->GetLines(), ElementsAre("/data/tmp"));
    // No filter file was written: the destructor releases the collector (the sanitizer build
    // reports a leak or a second release).
    m_Backup.reset();
}

TEST_F(SubclientContentTest, ContentFilterMarksRecordsWhosePathHoldsTheFilter)
{
    // Four records: the first two contain "usr/lib", the third does not, and the fourth contains
    // both "usr/lib" and "debug".
    std::vector<BackupItem_t> records(4);
    records[0].itemPath = "/opt/usr/lib/x";
    records[1].itemPath = "/usr/lib64";
    records[2].itemPath = "/usr/share";
    records[3].itemPath = "/usr/lib/debug";
    // The include filter's leading slashes are dropped, as the log lines show "usr/lib", and it
    // matches anywhere in the path. So /opt/usr/lib/x and /usr/lib64 are selected, while
    // /usr/share is not.
    ASSERT_FALSE(
        m_Backup->ProcessContentFilter({"//usr/lib"}, records, CSSNAP_FILTER_ACTION_INCLUDE).IsError());
    // A later filter overrides an earlier one.
    ASSERT_FALSE(m_Backup->ProcessContentFilter({"debug"}, records, CSSNAP_FILTER_ACTION_EXCLUDE).IsError());
    // After both passes /usr/lib/debug has been selected and then deselected, so only the first
    // two records end up selected.
    std::vector<bool> selected;
    for (const BackupItem_t& record : records) {
        selected.push_back(record.selected);
    }
    EXPECT_THAT(selected, ElementsAre(true, true, false, false));
    EXPECT_THAT(Lines("due to filter", LOG_DETAIL),
                ElementsAre("Selected item [/opt/usr/lib/x] due to filter [usr/lib].",
                            "Selected item [/usr/lib64] due to filter [usr/lib].",
                            "Selected item [/usr/lib/debug] due to filter [usr/lib].",
                            "Deselected item [/usr/lib/debug] due to filter [debug]."));
}

}  // namespace
