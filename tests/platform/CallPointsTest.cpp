#include "platform/core/CBag.h"
#include "platform/core/ZTConfigStore.h"
#include "tests/StandInTest.h"

namespace {

// Everything used here comes from the StandInTest base.
class CallPointsTest : public StandInTest {};

TEST_F(CallPointsTest, FailsOnlyTheScriptedCallAndJournalsAllInOrder)
{
    // Counts are kept per point: the mount call in between does not advance Snap::create, so "b"
    // is its second call.
    Calls().FailNth("Snap::create", 2, CallFailure{16, "busy"});
    EXPECT_FALSE(Calls().Enter("Snap::create", "a"));
    EXPECT_FALSE(Calls().Enter("Snap::mount", "a"));
    boost::optional<CallFailure> second = Calls().Enter("Snap::create", "b");
    ASSERT_TRUE(second);
    EXPECT_EQ(16, second->code);
    EXPECT_EQ("busy", second->message);
    EXPECT_FALSE(Calls().Enter("Snap::create", "c"));

    std::vector<CallRecord> journal = Calls().Journal();
    ASSERT_EQ(4u, journal.size());
    EXPECT_EQ("Snap::create", journal[0].point);
    EXPECT_EQ("Snap::mount", journal[1].point);
    EXPECT_EQ("b", journal[2].detail);
    // nth is the 1-based count at its own point, not the entry's position in the journal.
    EXPECT_EQ(2u, journal[2].nth);
    EXPECT_TRUE(journal[2].failed);
    EXPECT_FALSE(journal[3].failed);
    // The filter "Snap::c" picks the three create calls and drops the mount.
    EXPECT_EQ((std::vector<std::string>{"Snap::create", "Snap::create", "Snap::create"}),
              Calls().Points("Snap::c"));
    EXPECT_EQ(3u, Calls().Count("Snap::create"));
}

// A narrowed journal keeps only the named points, while counting, failing and after-call actions
// still see every call; a reset keeps every call again, so no test reads a narrowed journal.
TEST_F(CallPointsTest, ANarrowedJournalKeepsOnlyItsPointsUntilTheReset)
{
    // This call is journaled before the narrowing, so it stays and counts as the first mount call.
    Calls().Enter("Snap::mount", "before");
    Calls().JournalOnly({"Snap::c", "Proc::start"});
    // Counting "before" as call 1, "b" is mount call 2 and runs the after-call action, and "c" is
    // call 3 and fails.
    Calls().FailNth("Snap::mount", 3, CallFailure{16, "busy"});
    bool acted = false;
    Calls().AfterCall("Snap::mount", 2, [&acted] { acted = true; });
    EXPECT_FALSE(Calls().Enter("Snap::create", "a"));
    EXPECT_FALSE(Calls().Enter("Snap::mount", "b"));
    EXPECT_TRUE(Calls().Enter("Snap::mount", "c"));
    EXPECT_FALSE(Calls().Enter("Proc::start", "d"));
    EXPECT_FALSE(Calls().Enter("Proc::stop", "e"));  // a point first met while narrowed

    std::vector<CallRecord> journal = Calls().Journal();
    ASSERT_EQ(3u, journal.size());
    EXPECT_EQ("before", journal[0].detail);  // journaled before the narrowing
    EXPECT_EQ("a", journal[1].detail);
    EXPECT_EQ("d", journal[2].detail);
    // All three mount calls are counted, although none after the narrowing was journaled.
    EXPECT_EQ(3u, Calls().Count("Snap::mount"));
    EXPECT_EQ(1u, Calls().Count("Proc::stop"));
    EXPECT_TRUE(acted);

    // After the reset every point is journaled again, mount and stop included.
    Calls().Reset();
    Calls().Enter("Snap::mount", "f");
    Calls().Enter("Proc::stop", "g");
    EXPECT_EQ((std::vector<std::string>{"Snap::mount", "Proc::stop"}), Calls().Points());

    // An empty list narrows to nothing: the create call is not journaled, and the size stays at
    // two.
    Calls().JournalOnly({});
    Calls().Enter("Snap::create");
    EXPECT_EQ(2u, Calls().Journal().size());
    Calls().Reset();
}

TEST_F(CallPointsTest, FailFromFailsEveryLaterCall)
{
    // Calls 1 and 2 pass; call 3 and each later one fail.
    Calls().FailFrom("Job::checkQuitFlag", 3);
    EXPECT_FALSE(Calls().Enter("Job::checkQuitFlag"));
    EXPECT_FALSE(Calls().Enter("Job::checkQuitFlag"));
    EXPECT_TRUE(Calls().Enter("Job::checkQuitFlag"));
    EXPECT_TRUE(Calls().Enter("Job::checkQuitFlag"));
}

TEST_F(CallPointsTest, ResetEmptiesJournalScriptsAndStandInState)
{
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nSnapEngine", 48);
    Calls().FailNth("CBag::Write", 1);
    // Without a reason here, the dropped script would be reported as unfired.
    Calls().MayStayUnfired("CBag::Write", "the reset must drop the script before any write meets it");
    Calls().Enter("anything");
    Calls().Reset();
    EXPECT_TRUE(Calls().Journal().empty());
    EXPECT_EQ(0u, Calls().Count("anything"));
    // The setting is gone, so GetNumber gives an empty optional.
    EXPECT_FALSE(ZTConfigStore::Instance().GetNumber("FileSystemAgent", "nSnapEngine"));
    CBag bag;
    EXPECT_FALSE(bag.Write("k", 1).IsError());
}

TEST_F(CallPointsTest, StandInFailsAtTheScriptedCall)
{
    CBag bag;
    // A write's detail is its key, as the journal check below shows.
    Calls().FailNth("CBag::Write", 2, CallFailure{5, "store refused"});
    EXPECT_FALSE(bag.Write("JobInfoJobID", 7LL).IsError());
    CYqError refused = bag.Write("JobInfoAppID", 8LL);
    EXPECT_TRUE(refused.IsError());
    EXPECT_NE(std::string::npos, refused.AsString().find("store refused"));
    // The refused write stores nothing.
    EXPECT_FALSE(bag.Contains("JobInfoAppID"));
    std::vector<CallRecord> writes = Calls().Journal("CBag::Write");
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ("JobInfoAppID", writes[1].detail);
}

TEST_F(CallPointsTest, FailWhereFailsOnlyTheCallsWithThatDetail)
{
    // The detail must match exactly, so "JobInfoAppIDs" passes, and every matching call fails, not
    // just the first.
    Calls().FailWhere("Bag::Read", "JobInfoAppID", CallFailure{5, "x"});
    EXPECT_FALSE(Calls().Enter("Bag::Read", "JobInfoJobID"));
    EXPECT_TRUE(Calls().Enter("Bag::Read", "JobInfoAppID"));
    EXPECT_FALSE(Calls().Enter("Bag::Read", "JobInfoAppIDs"));
    EXPECT_EQ(5, Calls().Enter("Bag::Read", "JobInfoAppID")->code);
}

// The scripts no call met, named by point and nth or detail; a reset between the cases of a table
// does not hide one, and only ForgetUnfired does.
TEST_F(CallPointsTest, NamesEveryScriptThatNeverFiredAlsoAcrossAReset)
{
    // Traced through: create call 2 and delete call 1 are met. Mount is entered once and never
    // reaches call 3, and Bag::Read sees only another detail. That leaves two unfired, in the
    // order they were scripted.
    Calls().FailNth("Snap::create", 2);
    Calls().FailFrom("Snap::mount", 3);
    Calls().FailWhere("Bag::Read", "JobInfoAppID");
    Calls().FailNth("Snap::delete", 1);
    Calls().Enter("Snap::create");
    Calls().Enter("Snap::create");
    Calls().Enter("Snap::mount");
    Calls().Enter("Bag::Read", "JobInfoJobID");
    Calls().Enter("Snap::delete");

    std::vector<std::string> described;
    for (const UnfiredScript& script : Calls().Unfired()) {
        described.push_back(script.Describe());
    }
    EXPECT_EQ((std::vector<std::string>{"\"Snap::mount\" from call 3 on", "\"Bag::Read\" with detail \"JobInfoAppID\""}),
              described);

    Calls().Reset();
    // The new script is listed after the two carried over from before the reset.
    Calls().FailNth("Snap::create", 1);
    std::vector<UnfiredScript> afterReset = Calls().Unfired();
    ASSERT_EQ(3u, afterReset.size());
    EXPECT_EQ("Snap::mount", afterReset[0].point);
    EXPECT_EQ(3u, afterReset[0].nth);
    EXPECT_TRUE(afterReset[0].onward);
    EXPECT_EQ("JobInfoAppID", afterReset[1].detail.value_or(""));
    EXPECT_EQ("\"Snap::create\" call 1", afterReset[2].Describe());

    // Drops the carried-over scripts; the new create script stays listed until a call meets it.
    Calls().ForgetUnfired();
    ASSERT_EQ(1u, Calls().Unfired().size());
    Calls().Enter("Snap::create");
    EXPECT_TRUE(Calls().Unfired().empty());
}

// A script written twice for one call is met by that call, though the first one gives the failure.
TEST_F(CallPointsTest, EveryScriptThatMatchesACallHasFired)
{
    Calls().FailNth("Snap::create", 1, CallFailure{16, "first"});
    // Both scripts match the first create call. The earlier one gives code 16, and both count as
    // fired.
    Calls().FailFrom("Snap::create", 1, CallFailure{17, "second"});
    EXPECT_EQ(16, Calls().Enter("Snap::create")->code);
    EXPECT_TRUE(Calls().Unfired().empty());
}

TEST_F(CallPointsTest, AScriptMayStayUnfiredOnlyWithAReason)
{
    Calls().FailNth("Snap::create", 1);
    Calls().FailNth("Snap::mount", 1);
    // An empty reason exempts nothing, so only the create script is listed.
    Calls().MayStayUnfired("Snap::create", "");
    Calls().MayStayUnfired("Snap::mount", "the test shows the call is not made");
    std::vector<UnfiredScript> unfired = Calls().Unfired();
    ASSERT_EQ(1u, unfired.size());
    EXPECT_EQ("Snap::create", unfired[0].point);
    Calls().Enter("Snap::create");
    // The create script fired and the mount script was exempt, so the list is empty afterwards.
    Calls().Reset();
    EXPECT_TRUE(Calls().Unfired().empty());
}

}  // namespace
