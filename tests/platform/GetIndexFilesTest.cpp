/*
 * Tests GetIndexFiles, which copies named files out of an application's index cache into a target
 * folder. Each name is looked up across the jobs of that Spoolward, Tarnhold and application, and
 * the copy is taken from the newest job that holds it. The tests expect the whole request to fail
 * and leave the target empty when any name is missing or malformed, the target folder is unusable,
 * an entry is not a plain file, a link lies on the way, or a failure is scripted. The fixture
 * points the index singleton at a fresh folder before each test, and Place puts content into a
 * job's folder.
 */
#include <sys/stat.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/GetIndexFiles.h"
#include "tests/platform/IndexTestFixture.h"

namespace {

class GetIndexFilesTest : public IndexTestFixture {
protected:
    // As the index-version-1 download calls it.
    int Get(const std::vector<std::string>& wanted, const std::string& target, const std::string& spoolward = kSpoolward)
    {
        // Every argument except the names, the target and the Spoolward is fixed, so each case
        // varies only those; the Spoolward defaults to the fixture's sw1.
        return GetIndexFiles(spoolward, kTarnhold, kApp, 0, 0, 2, 0x40, target, wanted, nullptr);
    }
};

TEST_F(GetIndexFilesTest, EachFileComesFromTheNewestJobThatHoldsIt)
{
    // Job 70 holds both files and job 95 holds only the journal, so the journal must come from 95
    // and state.dat from 70.
    Place(70, "", "cjInfoInc.ztf", "journal of 70");
    Place(70, "", "state.dat", "state of 70");
    Place(95, "", "cjInfoInc.ztf", "journal of 95");
    // A file under a kind folder is job metadata, not index cache, so this newer job 120 must not
    // supply state.dat.
    Place(120, kKind, "state.dat", "metadata of a kind is not the index cache");
    // The older target file is longer than the new content, so a copy that did not truncate would
    // leave its tail behind.
    Write(Target("state.dat"), "an older and much longer file than the one that replaces it");

    ASSERT_EQ(0, Get({"cjInfoInc.ztf", "state.dat"}, m_Target.Path()));
    EXPECT_EQ("journal of 95", Read(Target("cjInfoInc.ztf")));
    EXPECT_EQ("state of 70", Read(Target("state.dat")));
    // Only the two requested names end up in the target; nothing else from the index is copied.
    EXPECT_EQ((std::vector<std::string>{"cjInfoInc.ztf", "state.dat"}), Names(m_Target.Path()));
    // The call journal records every parameter of the request as text, in this fixed order.
    EXPECT_EQ("spoolward=sw1 tarnholdId=2 appId=7 target=" + m_Target.Path() + " wanted=cjInfoInc.ztf,state.dat",
              Calls().Journal("GetIndexFiles")[0].detail);

    // An empty list of names asks for nothing and succeeds.
    EXPECT_EQ(0, Get({}, m_Target.Path()));
}

TEST_F(GetIndexFilesTest, CopiesNothingUnlessEveryNameIsFoundAndPlain)
{
    // The secret file sits in job 95, so the climbing and slashed names below would reach a real
    // file if they were followed.
    Place(95, "", "cjInfoInc.ztf", "journal of 95");
    Place(95, "", "secret", "x");
    struct Case {
        const char* name;
        std::vector<std::string> wanted;
        std::string target;
        std::string spoolward;
        // Code 2 is expected when a name or the Spoolward is not found, and 87 for a malformed
        // name, Spoolward or target folder.
        int code;
    } cases[] = {
        {"a name not in the cache", {"cjInfoInc.ztf", "missing.ztf"}, m_Target.Path(), kSpoolward, 2},
        {"another Spoolward", {"cjInfoInc.ztf"}, m_Target.Path(), "sw2", 2},
        {"a name that climbs out", {"cjInfoInc.ztf", "../95/secret"}, m_Target.Path(), kSpoolward, 87},
        {"a name with a slash", {"95/secret"}, m_Target.Path(), kSpoolward, 87},
        {"a dot name", {"."}, m_Target.Path(), kSpoolward, 87},
        {"a dot-dot name", {".."}, m_Target.Path(), kSpoolward, 87},
        {"an empty name", {""}, m_Target.Path(), kSpoolward, 87},
        {"a Spoolward name that climbs out", {"cjInfoInc.ztf"}, m_Target.Path(), "..", 87},
        {"an empty target folder", {"cjInfoInc.ztf"}, "", kSpoolward, 87},
        {"a relative target folder", {"cjInfoInc.ztf"}, "results", kSpoolward, 87},
        {"a missing target folder", {"cjInfoInc.ztf"}, m_Target.Path() + "/missing", kSpoolward, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, Get(c.wanted, c.target, c.spoolward));
        // A failing request leaves the target empty even when an earlier name in the list is
        // valid.
        EXPECT_TRUE(Names(m_Target.Path()).empty());
    }
}

TEST_F(GetIndexFilesTest, AFifoPlantedInTheIndexIsRefusedWithoutHanging)
{
    Place(95, "", "other", "x");
    std::string folder;
    ASSERT_FALSE(ZTIndexStore::Instance().JobFolder(kSpoolward, kTarnhold, kApp, 95, folder).IsError());
    // A FIFO stands where the journal should be. Opening it for reading would block until a writer
    // appears, so the call has to refuse it by its type rather than open it.
    ASSERT_EQ(0, mkfifo((folder + "/cjInfoInc.ztf").c_str(), 0600));
    EXPECT_NE(0, Get({"cjInfoInc.ztf"}, m_Target.Path()));
    EXPECT_TRUE(Names(m_Target.Path()).empty());
}

TEST_F(GetIndexFilesTest, ScriptedFailureReturnsItsCodeAndCopiesNothing)
{
    Place(95, "", "cjInfoInc.ztf", "journal of 95");
    // The first scripted call fails with -3 and the second with a code of 0.
    Calls().FailNth("GetIndexFiles", 1, CallFailure{-3, "index cache busy"});
    Calls().FailNth("GetIndexFiles", 2, CallFailure{0, "scripted zero"});
    EXPECT_EQ(-3, Get({"cjInfoInc.ztf"}, m_Target.Path()));
    // A scripted failure with code 0 comes back as -1, so a failure is never reported as success.
    EXPECT_EQ(-1, Get({"cjInfoInc.ztf"}, m_Target.Path()));
    EXPECT_TRUE(Names(m_Target.Path()).empty());
    // With the script used up, the same request succeeds, so the failures left no state behind.
    EXPECT_EQ(0, Get({"cjInfoInc.ztf"}, m_Target.Path()));
}

TEST_F(GetIndexFilesTest, ResetForgetsTheIndex)
{
    Place(95, "", "cjInfoInc.ztf", "journal of 95");
    // Reset clears the index root, so the placed file can no longer be found and the lookup
    // reports 2.
    Calls().Reset();
    EXPECT_TRUE(ZTIndexStore::Instance().Root().empty());
    EXPECT_EQ(2, Get({"cjInfoInc.ztf"}, m_Target.Path()));
    // After a reset the root still accepts only an absolute path; a relative one is refused with
    // Win32 code 87.
    EXPECT_TRUE(FXErrorUtil::IsWin32(ZTIndexStore::Instance().SetRoot("relative/root"), 87));
}

}  // namespace

namespace {

class IndexTreeTest : public IndexTestFixture {};

TEST_F(IndexTreeTest, ALinkAnywhereInTheIndexTreeIsNotReadThrough)
{
    // Another application's cache, and a folder outside the index, that a link could reach.
    TempDir outside;
    // A file with the wanted name outside the index, which would only be reached if a link were
    // followed.
    Write(outside.Path() + "/cjInfoInc.ztf", "outside the index");
    // Application 8 has its own cache file, which the first case's link would expose as if it were
    // application 7's.
    ASSERT_FALSE(ZTIndexStore::Instance().PlaceFile(kSpoolward, kTarnhold, 8, 95, "", "cjInfoInc.ztf", "app 8").IsError());
    const std::string application = m_Index.Path() + "/" + kSpoolward + "/2/7";
    struct Case {
        const char* what;
        std::string link;
        std::string to;
    } cases[] = {
        {"the application folder", application, m_Index.Path() + "/" + kSpoolward + "/2/8"},
        {"the Spoolward folder", m_Index.Path() + "/" + kSpoolward, outside.Path()},
    };
    Place(95, "", "cjInfoInc.ztf", "app 7");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outside folder mirrors the Tarnhold/application/job layout below a Spoolward, so a
        // followed Spoolward link would find a readable file there.
        std::filesystem::create_directories(outside.Path() + "/2/7/95");
        Write(outside.Path() + "/2/7/95/cjInfoInc.ztf", "outside the index");
        // The real folder is moved aside and a link is put in its place, then both are undone
        // after the check so the next case starts from an intact tree.
        std::string moved = c.link + ".real";
        std::filesystem::rename(c.link, moved);
        std::filesystem::create_symlink(c.to, c.link);
        EXPECT_NE(0, GetIndexFiles(kSpoolward, kTarnhold, kApp, 0, 0, 2, 0x40, m_Target.Path(), {"cjInfoInc.ztf"},
                                   nullptr));
        EXPECT_TRUE(Names(m_Target.Path()).empty());
        std::filesystem::remove(c.link);
        std::filesystem::rename(moved, c.link);
    }
}

TEST_F(IndexTreeTest, AFailedCopyTakesTheFilesCopiedBeforeItAlong)
{
    Place(95, "", "a.ztf", "a");
    Place(95, "", "b.ztf", "b");
    // A folder where the second copy must go makes that copy fail.
    std::filesystem::create_directories(Target("b.ztf"));
    EXPECT_NE(0, GetIndexFiles(kSpoolward, kTarnhold, kApp, 0, 0, 2, 0x40, m_Target.Path(), {"a.ztf", "b.ztf"},
                               nullptr));
    // a.ztf was copied first but is removed again; only the folder the test made remains.
    EXPECT_EQ((std::vector<std::string>{"b.ztf"}), Names(m_Target.Path()));
}

}  // namespace
