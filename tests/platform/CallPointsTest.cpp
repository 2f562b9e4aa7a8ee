#include "platform/core/CBag.h"
#include "platform/core/ZTConfigStore.h"
#include "tests/StandInTest.h"

namespace {

class CallPointsTest : public StandInTest {};

TEST_F(CallPointsTest, FailsOnlyTheScriptedCallAndJournalsAllInOrder)
{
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
    EXPECT_EQ(2u, journal[2].nth);
    EXPECT_TRUE(journal[2].failed);
    EXPECT_FALSE(journal[3].failed);
    EXPECT_EQ((std::vector<std::string>{"Snap::create", "Snap::create", "Snap::create"}),
              Calls().Points("Snap::c"));
    EXPECT_EQ(3u, Calls().Count("Snap::create"));
}

TEST_F(CallPointsTest, FailFromFailsEveryLaterCall)
{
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
    Calls().Enter("anything");
    Calls().Reset();
    EXPECT_TRUE(Calls().Journal().empty());
    EXPECT_EQ(0u, Calls().Count("anything"));
    EXPECT_FALSE(ZTConfigStore::Instance().GetNumber("FileSystemAgent", "nSnapEngine"));
    CBag bag;
    EXPECT_FALSE(bag.Write("k", 1).IsError());
}

TEST_F(CallPointsTest, StandInFailsAtTheScriptedCall)
{
    CBag bag;
    Calls().FailNth("CBag::Write", 2, CallFailure{5, "store refused"});
    EXPECT_FALSE(bag.Write("JobInfoJobID", 7LL).IsError());
    CYqError refused = bag.Write("JobInfoAppID", 8LL);
    EXPECT_TRUE(refused.IsError());
    EXPECT_NE(std::string::npos, refused.AsString().find("store refused"));
    EXPECT_FALSE(bag.Contains("JobInfoAppID"));
    std::vector<CallRecord> writes = Calls().Journal("CBag::Write");
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ("JobInfoAppID", writes[1].detail);
}

}  // namespace

namespace {

TEST(CallPointsDetailTest, FailWhereFailsOnlyTheCallsWithThatDetail)
{
    CallPoints& calls = CallPoints::Instance();
    calls.Reset();
    calls.FailWhere("Bag::Read", "JobInfoAppID", CallFailure{5, "x"});
    EXPECT_FALSE(calls.Enter("Bag::Read", "JobInfoJobID"));
    EXPECT_TRUE(calls.Enter("Bag::Read", "JobInfoAppID"));
    EXPECT_FALSE(calls.Enter("Bag::Read", "JobInfoAppIDs"));
    EXPECT_EQ(5, calls.Enter("Bag::Read", "JobInfoAppID")->code);
    calls.Reset();
}

}  // namespace
