/*
 * Checks path and container helpers reached through m_Backup, and GetFilesNoRecurse, which the
 * assertions show empties a directory while keeping the directory itself. Each test builds its
 * input: string tables, maps, or real entries under m_Results.Path(). It then calls one helper and
 * checks the return value, the file system through Exists, and the log through Lines. In the
 * emptying tests the order is fixed: build the tree, call, then probe both what must be gone and
 * what lies outside and must stay.
 */
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "tests/framework/FrameworkTest.h"

namespace {

class FrameworkUtilitiesTest : public FrameworkTest {
protected:
    // One byte is written so the file is not empty; the temporary stream closes at the end of the
    // statement, so the file is complete before the next line runs.
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    bool Exists(const std::string& path)
    {
        struct stat st;
        // lstat reports a symlink itself rather than its target, so a removed link reads as absent
        // even while its target still exists.
        return lstat(path.c_str(), &st) == 0;
    }
};

// One row of the table: the input, the expected return value, and the three out-values expected
// afterwards.
struct UncCase {
    std::string path;
    bool parsed;
    std::string server, share, rest;
};

TEST_F(FrameworkUtilitiesTest, UncPathsSplitIntoServerShareAndRest)
{
    // Failed parses still set every out-value; for example, "\\\\srv\\" fails yet leaves server
    // "srv" with share and rest emptied.
    const std::vector<UncCase> cases = {
        {"\\\\srv\\share", true, "srv", "share", ""},
        {"\\\\srv\\share\\a\\b", true, "srv", "share", "a\\b"},
        {"/UNC-NT_srv\\share\\dir1\\dir2", true, "srv", "share", "dir1\\dir2"},
        {"xUNC-NT_srv\\share", true, "srv", "share", ""},  // the character in front is not tested
        {"\\\\srv", false, "", "", ""},
        {"\\\\srv\\", false, "srv", "", ""},
        {"\\\\\\share", false, "", "share", ""},
        {"/", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const UncCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Every out-value is seeded with "x", and no row expects "x" afterwards, so a field the
        // parser never wrote would show up.
        std::string server = "x", share = "x", rest = "x";
        EXPECT_EQ(c.parsed, m_Backup->ParseUNCPath(c.path, server, share, rest));
        EXPECT_EQ(c.server, server);
        EXPECT_EQ(c.share, share);
        EXPECT_EQ(c.rest, rest);
    }
    // Exactly one of the nine calls logs the "[EMPTY]" message.
    EXPECT_EQ(1u, Lines("Invalid input parameter: [EMPTY]", LOG_INFO).size());

    // The prefix test is case-sensitive ("/unc-nt_srv" fails, "/UNC-NT_srv" passes), and the
    // prefix must lead the path, so "/data/UNC-NT_x" fails.
    const std::vector<std::pair<std::string, bool>> unc = {
        {"//srv/share", true}, {"\\\\srv\\share", true}, {"UNC-NT_srv\\share", true}, {"/UNC-NT_srv", true},
        {"/unc-nt_srv", false}, {"/data/UNC-NT_x", false}, {"///x", false}, {"", false},
    };
    for (const auto& c : unc) {
        EXPECT_EQ(c.second, m_Backup->IsUncPath(c.first)) << c.first;
    }
}

TEST_F(FrameworkUtilitiesTest, VectorAndMetadataMapCopiesKeepTheirOrderRules)
{
    // CopyVector replaces the destination: "old" does not survive.
    std::vector<std::string> destination = {"old"};
    m_Backup->CopyVector(destination, {"a", "b"});
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), destination);
    m_Backup->AppendVector(destination, {"c"});
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), destination);
    // Appending a vector to itself appends its three elements once, not again as it grows.
    m_Backup->AppendVector(destination, destination);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "a", "b", "c"}), destination);

    std::map<std::string, std::string> map = {{"/r/b", "File System"}, {"/r/z", "Snap"}};
    // On a shared key the appended map wins ("/r/b" becomes "Windows File System"), new keys join,
    // and std::map's ordering puts "/r/a" first.
    m_Backup->AppendMetadataMap(map, {{"/r/b", "Windows File System"}, {"/r/a", "Snap"}});
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"/r/a", "Snap"}, {"/r/b", "Windows File System"}, {"/r/z", "Snap"}}),
              map);
    m_Backup->CopyVectorToMetadataMap(map, {"/r/b", "/r/c"});
    EXPECT_EQ("Snap", map["/r/b"]);
    EXPECT_EQ("Snap", map["/r/c"]);
    std::vector<std::string> keys = {"stale"};
    // Keys come back in map order and replace "stale" instead of following it.
    m_Backup->CopyMetadataMapToVector(keys, map);
    EXPECT_EQ((std::vector<std::string>{"/r/a", "/r/b", "/r/c", "/r/z"}), keys);

    m_Log->Clear();
    // An empty list still logs its title; each element gets its own line, quoted and led by one
    // space.
    m_Backup->PrintVector("Title", {});
    m_Backup->PrintVector("Paths", {"/a"});
    EXPECT_EQ((std::vector<std::string>{"Title", "Paths", " '/a'"}), Lines("", LOG_INFO));

    std::string empty, mountPoint = "/";
    std::string path = "/data";
    // Both calls return false, and exactly one of them logs "Invalid input.".
    EXPECT_FALSE(m_Backup->PathContainsMountPoint(path, mountPoint));
    EXPECT_FALSE(m_Backup->PathContainsMountPoint(empty, mountPoint));
    EXPECT_EQ(1u, Lines("Invalid input.", LOG_INFO).size());
    EXPECT_FALSE(m_Backup->AddLocalVolumes().IsError());
}

TEST_F(FrameworkUtilitiesTest, EmptyingADirectoryRemovesItsFilesLinksAndEmptyFoldersOnly)
{
    std::string outside = m_Results.Path() + "/outside";
    std::string folder = m_Results.Path() + "/folder";
    mkdir(outside.c_str(), 0700);
    Touch(outside + "/keep");
    mkdir(folder.c_str(), 0700);
    Touch(folder + "/file1");
    Touch(folder + "/file2");
    mkdir((folder + "/empty").c_str(), 0700);
    // The link points at a folder holding a file, so the later check on "keep" shows the link was
    // removed without its target being emptied.
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/link").c_str()));

    std::string unused;
    std::vector<std::string> unusedList;
    CYqError result = m_Backup->GetFilesNoRecurse(folder, unused, unusedList);
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_TRUE(Exists(folder));
    EXPECT_FALSE(Exists(folder + "/file1"));
    EXPECT_FALSE(Exists(folder + "/empty"));
    EXPECT_FALSE(Exists(folder + "/link"));
    EXPECT_TRUE(Exists(outside + "/keep"));
    EXPECT_EQ(1u, Lines("Removing files in " + folder, LOG_INFO).size());
}

TEST_F(FrameworkUtilitiesTest, EmptyingADirectoryStopsAtAFolderThatStillHoldsSomething)
{
    std::string folder = m_Results.Path() + "/folder";
    mkdir(folder.c_str(), 0700);
    Touch(folder + "/a");
    mkdir((folder + "/b").c_str(), 0700);
    Touch(folder + "/b/inner");
    Touch(folder + "/c");
    std::string unused;
    std::vector<std::string> unusedList;
    // "b" still holds a file, so removing it fails; the expectations need "a" handled before "b",
    // "c" after it, and the work ending at that failure.
    CYqError result = m_Backup->GetFilesNoRecurse(folder, unused, unusedList);
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, ENOTEMPTY)) << result.AsString();
    EXPECT_FALSE(Exists(folder + "/a"));
    EXPECT_TRUE(Exists(folder + "/b/inner"));
    EXPECT_TRUE(Exists(folder + "/c"));
}

TEST_F(FrameworkUtilitiesTest, EmptyingRefusesNothingTheRootAndLinks)
{
    std::string target = m_Results.Path() + "/target";
    mkdir(target.c_str(), 0700);
    Touch(target + "/keep");
    std::string link = m_Results.Path() + "/link";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));

    // The root again, reached by climbing out of the test's folder, wherever that lies.
    std::string climbToRoot = m_Results.Path();
    // One "/.." is added per slash, which is at least the path's depth, so the result names the
    // root by another spelling; for example, "/tmp/r" has two slashes and becomes "/tmp/r/../..".
    for (size_t levels = std::count(climbToRoot.begin(), climbToRoot.end(), '/'); levels > 0; --levels) {
        climbToRoot += "/..";
    }
    // The refused inputs are empty, four spellings of the root, and a symlink to a directory with
    // and without a trailing slash.
    const std::vector<std::string> refused = {"", "/", "//", "/.", climbToRoot, link, link + "/"};
    for (std::string path : refused) {
        SCOPED_TRACE(path);
        std::string unused;
        std::vector<std::string> unusedList;
        EXPECT_TRUE(m_Backup->GetFilesNoRecurse(path, unused, unusedList).IsError());
    }
    EXPECT_TRUE(Exists(target + "/keep"));
    // Neither removal call point was reached for any refused path, so refusal comes before any
    // deletion.
    EXPECT_EQ(0u, Calls().Count("CYqUTFOSAPI::remove"));
    EXPECT_EQ(0u, Calls().Count("CYqDirectory::Remove"));
}

}  // namespace
