/*
 * Tests the folder helpers against a real temporary folder for each test.
 * FXFolder::CreateFoldersIteratively makes owner-only folders from an absolute path, and
 * CYqDirectory::Walk and Remove list and delete trees without following links. RemoveAt deletes a
 * private folder by name below an open folder descriptor, CYqUTFOSAPI::remove deletes files but
 * not folders, and CYqPath joins and checks paths. Failures show as errno or Win32 codes read
 * through FXErrorUtil, and each scripted call failure is checked to leave the disk untouched.
 */
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/os/CYqDirectory.h"
#include "platform/os/CYqPath.h"
#include "platform/os/CYqUTFOSAPI.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFolder.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

// Exists uses lstat, so a link counts as present by itself. Mode follows links with stat, keeps
// the setuid, setgid and sticky bits, and gives 0 for a missing path.
class DirectoryHelpersTest : public StandInTest {
protected:
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    mode_t Mode(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // A new temporary folder is made for each test, and all paths are built below it.
    TempDir m_Dir;
};

struct Seen {
    std::vector<std::string> entries;  // "name" or "name/" for a directory
};

// Matches Walk's callback: the first argument goes unused, and the context is the Seen to fill.
CYqError Record(const char*, const char* name, bool isDirectory, void* context)
{
    static_cast<Seen*>(context)->entries.push_back(std::string(name) + (isDirectory ? "/" : ""));
    return CYqError::Success();
}

TEST_F(DirectoryHelpersTest, CreatedFoldersKeepOtherUsersOutWhateverTheUmask)
{
    // With umask 0, requested modes pass through unchanged, so a 0700 result comes from the helper
    // itself. The umask is restored before any ASSERT can end the test.
    mode_t saved = umask(0);
    std::string path = m_Dir.Path() + "/2/35/Analytics";
    CYqError result = FXFolder::CreateFoldersIteratively(path, nullptr);
    umask(saved);
    ASSERT_FALSE(result.IsError()) << result.AsString();
    // The folder made on the way gets 0700 as well, not only the last one.
    EXPECT_EQ(0700u, Mode(m_Dir.Path() + "/2"));
    EXPECT_EQ(0700u, Mode(path));

    // An existing folder is left as it is.
    chmod(path.c_str(), 0750);
    // A trailing "/" is accepted, and the 0750 set on the existing folder survives.
    EXPECT_FALSE(FXFolder::CreateFoldersIteratively(path + "/", nullptr).IsError());
    EXPECT_EQ(0750u, Mode(path));
}

TEST_F(DirectoryHelpersTest, FolderCreationRefusesRelativePathsAndFilesOnTheWay)
{
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // Working inside the temporary folder means a relative path taken as given would create "2"
    // there, which the Exists check catches. The old working folder is restored before the checks.
    ASSERT_EQ(0, chdir(m_Dir.Path().c_str()));
    CYqError relative = FXFolder::CreateFoldersIteratively("2/35", nullptr);
    CYqError empty = FXFolder::CreateFoldersIteratively("", nullptr);
    bool madeInWorkingDirectory = Exists(m_Dir.Path() + "/2");
    ASSERT_EQ(0, chdir(cwd));
    // Relative and empty paths both fail with Win32 code 87.
    EXPECT_TRUE(FXErrorUtil::IsWin32(relative, 87));
    EXPECT_TRUE(FXErrorUtil::IsWin32(empty, 87));
    EXPECT_FALSE(madeInWorkingDirectory);

    Touch(m_Dir.Path() + "/file");
    // A file in the middle of the path fails with ENOTDIR.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFolder::CreateFoldersIteratively(m_Dir.Path() + "/file/sub", nullptr), ENOTDIR));
}

TEST_F(DirectoryHelpersTest, WalkReportsEntriesInNameOrderAndNeverTakesALinkForADirectory)
{
    std::string outside = m_Dir.Path() + "/outside";
    std::string walked = m_Dir.Path() + "/walked";
    mkdir(outside.c_str(), 0700);
    mkdir(walked.c_str(), 0700);
    Touch(outside + "/keep");
    Touch(walked + "/b");
    mkdir((walked + "/a").c_str(), 0700);
    Touch(walked + "/a/inner");
    // "c" links to a folder outside the walked tree.
    ASSERT_EQ(0, symlink(outside.c_str(), (walked + "/c").c_str()));

    Seen flat;
    ASSERT_FALSE(CYqDirectory::Walk(walked.c_str(), &flat, 0, false, Record).IsError());
    // Entries come in name order, and the link is reported as a plain entry.
    EXPECT_EQ((std::vector<std::string>{"a/", "b", "c"}), flat.entries);

    Seen deep;
    ASSERT_FALSE(CYqDirectory::Walk(walked.c_str(), &deep, 0, true, Record).IsError());
    // A folder's contents come before the folder itself, and the link is not entered.
    EXPECT_EQ((std::vector<std::string>{"inner", "a/", "b", "c"}), deep.entries);

    // A link given as the directory is not followed, not even with a trailing "/".
    for (const std::string& link : {walked + "/c", walked + "/c/", walked + "/c//"}) {
        Seen viaLink;
        CYqError result = CYqDirectory::Walk(link.c_str(), &viaLink, 0, false, Record);
        EXPECT_TRUE(FXErrorUtil::IsErrNo(result, ELOOP)) << result.AsString();
        EXPECT_TRUE(viaLink.entries.empty());
        // Remove does not treat the link as a directory either and fails with ENOTDIR.
        EXPECT_TRUE(FXErrorUtil::IsErrNo(CYqDirectory::Remove(link.c_str(), true, false), ENOTDIR));
    }
    // The folder behind the link is untouched.
    EXPECT_TRUE(Exists(outside + "/keep"));
}

TEST_F(DirectoryHelpersTest, RecursiveRemovalDeletesLinksNotWhatTheyPointTo)
{
    std::string outside = m_Dir.Path() + "/outside";
    std::string tree = m_Dir.Path() + "/tree";
    mkdir(outside.c_str(), 0700);
    Touch(outside + "/keep");
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "/sub").c_str(), 0700);
    Touch(tree + "/sub/file");
    ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/sub/link").c_str()));

    // Without the recursive flag, a non-empty folder fails with ENOTEMPTY.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(CYqDirectory::Remove(tree.c_str(), false, false), ENOTEMPTY));
    ASSERT_FALSE(CYqDirectory::Remove(tree.c_str(), true, false).IsError());
    EXPECT_FALSE(Exists(tree));
    // The link inside was deleted, not the folder it pointed to.
    EXPECT_TRUE(Exists(outside + "/keep"));

    // The third argument turns a missing folder from ENOENT into success.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(CYqDirectory::Remove(tree.c_str(), false, false), ENOENT));
    EXPECT_FALSE(CYqDirectory::Remove(tree.c_str(), false, true).IsError());
}

// Removal by descriptor from a folder the caller walked to: the tree goes, links inside go as
// links, and nothing at the name but a private folder is removed.
class RemoveAtTest : public DirectoryHelpersTest {
protected:
    void SetUp() override
    {
        DirectoryHelpersTest::SetUp();
        m_Outside = m_Dir.Path() + "/outside";
        m_Parent = m_Dir.Path() + "/parent";
        mkdir(m_Outside.c_str(), 0700);
        Touch(m_Outside + "/keep");
        mkdir(m_Parent.c_str(), 0700);
        // This descriptor is the parent that RemoveAt works from; a failing ASSERT in SetUp skips
        // the test body.
        m_ParentFd = open(m_Parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_ParentFd, 0);
    }
    // The descriptor starts at -1, so it is closed only if it was opened.
    void TearDown() override
    {
        if (m_ParentFd >= 0) {
            close(m_ParentFd);
        }
        DirectoryHelpersTest::TearDown();
    }
    // The full path is passed alongside the name, and it is what the journal records as the call's
    // detail.
    CYqError RemoveAt(const char* name) { return CYqDirectory::RemoveAt(m_ParentFd, name, (m_Parent + "/" + name).c_str()); }

    std::string m_Outside;
    std::string m_Parent;
    int m_ParentFd = -1;
};

TEST_F(RemoveAtTest, RemovesTheWholeTreeAndLinksInsideAsLinks)
{
    std::string tree = m_Parent + "/meta";
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "/a").c_str(), 0700);
    // An inner folder with a wider mode, a deep file, links to a folder and to a file, and a fifo
    // must all be removed.
    mkdir((tree + "/a/b").c_str(), 0755);
    Touch(tree + "/a/b/deep");
    Touch(tree + "/file");
    ASSERT_EQ(0, symlink(m_Outside.c_str(), (tree + "/a/dirlink").c_str()));
    ASSERT_EQ(0, symlink((m_Outside + "/keep").c_str(), (tree + "/filelink").c_str()));
    ASSERT_EQ(0, mkfifo((tree + "/fifo").c_str(), 0600));

    CYqError result = RemoveAt("meta");
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(m_Outside + "/keep"));
    EXPECT_TRUE(Exists(m_Parent));
    // The nested folders do not enter the call point again, so the whole tree counts once.
    EXPECT_EQ(1u, Calls().Count("CYqDirectory::RemoveAt"));
}

TEST_F(RemoveAtTest, RemovesNothingButAPrivateFolderAtTheName)
{
    ASSERT_EQ(0, symlink(m_Outside.c_str(), (m_Parent + "/link").c_str()));
    Touch(m_Parent + "/file");
    mkdir((m_Parent + "/shared").c_str(), 0777);
    chmod((m_Parent + "/shared").c_str(), 0777);
    Touch(m_Parent + "/shared/x");
    mkdir((m_Parent + "/sticky").c_str(), 0700);
    // 01777 is open to all users but has the sticky bit.
    chmod((m_Parent + "/sticky").c_str(), 01777);
    struct Case {
        const char* name;
        int error;
        const char* stays;  // what must still exist afterwards
    } cases[] = {
        {"link", ELOOP, "link"},
        {"file", ENOTDIR, "file"},
        {"shared", EPERM, "shared/x"},
        {"none", ENOENT, ""},
        {"", EINVAL, ""},
        {".", EINVAL, ""},
        {"..", EINVAL, ""},
        {"link/", EINVAL, "link"},
        {"../outside", EINVAL, ""},
    };
    // Each name must fail with its errno and leave its "stays" path in place; an empty "stays"
    // skips that check.
    for (const Case& c : cases) {
        CYqError result = RemoveAt(c.name);
        EXPECT_TRUE(FXErrorUtil::IsErrNo(result, c.error)) << c.name << ": " << result.AsString();
        if (*c.stays) {
            EXPECT_TRUE(Exists(m_Parent + "/" + c.stays)) << c.name;
        }
    }
    EXPECT_TRUE(Exists(m_Outside + "/keep"));
    // A shared folder with the sticky bit is as private as the rules ask.
    EXPECT_FALSE(RemoveAt("sticky").IsError());
}

TEST_F(RemoveAtTest, AFolderOfAnotherUserIsNotRemoved)
{
    // Changing a folder's owner needs root, so without it the test is skipped.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a folder of another user can only be made by root";
    }
    std::string foreign = m_Parent + "/foreign";
    mkdir(foreign.c_str(), 0700);
    Touch(foreign + "/x");
    // Gives the folder another owner, so it is no longer the caller's.
    ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(RemoveAt("foreign"), EPERM));
    EXPECT_TRUE(Exists(foreign + "/x"));
}

TEST_F(RemoveAtTest, AScriptedFailureTouchesNothing)
{
    mkdir((m_Parent + "/meta").c_str(), 0700);
    Touch(m_Parent + "/meta/x");
    // The scripted EBUSY comes before anything is removed, so the file inside stays.
    Calls().FailNth("CYqDirectory::RemoveAt", 1, CallFailure{EBUSY, "busy"});
    EXPECT_TRUE(FXErrorUtil::IsErrNo(RemoveAt("meta"), EBUSY));
    EXPECT_TRUE(Exists(m_Parent + "/meta/x"));
    std::vector<CallRecord> journal = Calls().Journal("CYqDirectory::RemoveAt");
    ASSERT_EQ(1u, journal.size());
    // The journal detail is the full path, not the bare name.
    EXPECT_EQ(m_Parent + "/meta", journal[0].detail);
}

TEST_F(DirectoryHelpersTest, FileRemovalDeletesTheLinkItselfAndRefusesDirectories)
{
    std::string target = m_Dir.Path() + "/target";
    std::string link = m_Dir.Path() + "/link";
    Touch(target);
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    // The link itself goes, and its target stays.
    EXPECT_EQ(0, CYqUTFOSAPI::remove(link.c_str()));
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(target));

    // A folder is refused with -1.
    EXPECT_EQ(-1, CYqUTFOSAPI::remove(m_Dir.Path().c_str()));
    EXPECT_TRUE(Exists(m_Dir.Path()));

    // The link and the folder were calls one and two. The third call, on the target, fails with
    // EACCES set in errno, and the file is kept.
    Calls().FailNth("CYqUTFOSAPI::remove", 3, CallFailure{EACCES, "denied"});
    EXPECT_EQ(-1, CYqUTFOSAPI::remove(target.c_str()));
    EXPECT_EQ(EACCES, errno);
    EXPECT_TRUE(Exists(target));
}

TEST_F(DirectoryHelpersTest, PathsJoinWithOneSeparatorAndDirectoriesAreRecognised)
{
    // Joining keeps exactly one "/" between the parts, and an empty base gives the name alone.
    EXPECT_EQ("/a/b", CYqPath::Append("/a", "b"));
    EXPECT_EQ("/a/b", CYqPath::Append("/a/", "/b"));
    EXPECT_EQ("b", CYqPath::Append("", "b"));
    EXPECT_TRUE(CYqPath(m_Dir.Path().c_str()).IsDirectory());
    EXPECT_FALSE(CYqPath((m_Dir.Path() + "/none").c_str()).IsDirectory());
}

}  // namespace
