/*
 * Checks FXFile::GetMatchingFiles on a folder tree built under a temporary folder: which entries
 * match a pattern, when the search descends into subfolders, and how it refuses a folder it cannot
 * search. The fixture's SetUp builds /index with dotted and undotted files, a subfolder, an empty
 * folder, links to a file and a folder outside the tree, and a named pipe; Root() prefixes each
 * name with the temporary path. Matches are appended to the caller's list as full paths, and a
 * refused search leaves the list as it was.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFile.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

class MatchingFilesTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // An index folder as Solr leaves it: files with and without a dot, a subfolder, a link
        // out of the tree and a pipe.
        Folder("/index");
        File("/index/_0.cfs");
        File("/index/segments_2");
        File("/index/write.lock");
        Folder("/index/sub");
        File("/index/sub/_1.si");
        Folder("/index/empty");
        Folder("/outside");
        File("/outside/secret");
        // Both links point out of the tree, so a search must not follow them into /outside.
        ASSERT_EQ(0, symlink((Root() + "/outside/secret").c_str(), (Root() + "/index/link").c_str()));
        ASSERT_EQ(0, symlink((Root() + "/outside").c_str(), (Root() + "/index/linkdir").c_str()));
        ASSERT_EQ(0, mkfifo((Root() + "/index/pipe").c_str(), 0600));
    }

    std::string Root() const { return m_Dir.Path(); }
    void Folder(const std::string& name) { ASSERT_EQ(0, mkdir((Root() + name).c_str(), 0700)); }
    void File(const std::string& name)
    {
        // O_EXCL makes a name given twice fail the assertion instead of reusing the file.
        int fd = open((Root() + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    std::list<std::string> Under(std::initializer_list<const char*> names)
    {
        std::list<std::string> paths;
        for (const char* name : names) {
            paths.push_back(Root() + name);
        }
        return paths;
    }

    TempDir m_Dir;
};

TEST_F(MatchingFilesTest, EveryFilePatternTakesNamesWithAndWithoutADot)
{
    // Both patterns mean every file, so *.* also matches segments_2, which has no dot.
    for (const char* pattern : {"*.*", "*"}) {
        SCOPED_TRACE(pattern);
        std::list<std::string> files;
        ASSERT_FALSE(FXFile::GetMatchingFiles(Root() + "/index", pattern, files, true).IsError());
        EXPECT_EQ(Under({"/index/_0.cfs", "/index/segments_2", "/index/sub/_1.si", "/index/write.lock"}), files)
            << "regular files only, in walk order; no link, pipe or folder";
    }
}

TEST_F(MatchingFilesTest, OtherPatternsAreShellPatternsAndRecursionIsAsked)
{
    std::list<std::string> files{"/before"};
    // Any other pattern is matched like a shell pattern, and false keeps the search to the folder
    // itself, so sub/_1.si is not listed.
    ASSERT_FALSE(FXFile::GetMatchingFiles(Root() + "/index", "*.cfs", files, false).IsError());
    EXPECT_EQ(std::list<std::string>({"/before", Root() + "/index/_0.cfs"}), files) << "appended to the list";

    files.clear();
    ASSERT_FALSE(FXFile::GetMatchingFiles(Root() + "/index", "*.*", files, false).IsError());
    EXPECT_EQ(Under({"/index/_0.cfs", "/index/segments_2", "/index/write.lock"}), files);

    files.clear();
    ASSERT_FALSE(FXFile::GetMatchingFiles(Root() + "/index/empty", "*.*", files, true).IsError());
    EXPECT_TRUE(files.empty()) << "a folder without files is no failure";
}

TEST_F(MatchingFilesTest, RefusesWhatIsNoFolderToSearchAndLeavesTheListAlone)
{
    const struct {
        std::string folder;
        int errnoCode;
    } cases[] = {
        {Root() + "/missing", ENOENT},
        {Root() + "/index/write.lock", ENOTDIR},
        {Root() + "/index/linkdir", ELOOP},
        {"index", EINVAL},
        {"", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::list<std::string> files{"/kept"};
        CYqError error = FXFile::GetMatchingFiles(c.folder, "*.*", files, true);
        ASSERT_TRUE(error.IsError());
        EXPECT_TRUE(FXErrorUtil::IsErrNo(error, c.errnoCode)) << error.AsString();
        EXPECT_EQ(std::list<std::string>{"/kept"}, files);
    }

    // The next directory walk fails with EIO, and the search's error must keep both the walk's
    // errno and its text.
    Calls().FailNth("CYqDirectory::Walk", Calls().Count("CYqDirectory::Walk") + 1, CallFailure{EIO, "disk gone"});
    std::list<std::string> files;
    CYqError error = FXFile::GetMatchingFiles(Root() + "/index", "*.*", files, true);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, EIO));
    EXPECT_TRUE(Says(error, "disk gone")) << "the walk's reason stays under the search's text";
    EXPECT_TRUE(files.empty());
}

}  // namespace
