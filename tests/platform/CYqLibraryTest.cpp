/*
 * Tests CYqLibrary, which loads a shared library by full path, looks up symbols and unloads the
 * library. Loading refuses anything that is not a full path. It also refuses a file, or a folder
 * above it, that another user owns or that group or others may write, a symbolic link on the path,
 * and anything that is not a regular file; a refused file is never mapped. IsMapped asks the
 * dynamic loader whether a file is loaded without keeping a reference. The tests drop by hand the
 * references that loads kept on purpose, so nothing stays mapped for later tests.
 */
#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/CYqLibrary.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/FixtureLibrary.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tests/platform/BlkLvlBaseDir.h"

namespace {

class CYqLibraryTest : public StandInTest {};

// True while the dynamic loader holds the file; asking does not change that.
bool IsMapped(const std::string& path)
{
    // RTLD_NOLOAD returns a handle only when the file is already loaded, but that handle still
    // counts as a reference, so the dlclose gives it back.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

TEST_F(CYqLibraryTest, LoadsByFullPathAndFindsTheEntry)
{
    BlkLvlBaseDir base;
    CYqLibrary library;
    ASSERT_FALSE(library.Load(base.LibraryPath(), true).IsError());
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(base.LibraryPath(), library.GetPath());

    void* entry = nullptr;
    ASSERT_FALSE(library.GetAddress("GetBlockDeviceConfigHandler", entry).IsError());
    EXPECT_NE(nullptr, entry);
    // Only the two calls of this test are journaled under CYqLibrary, in order.
    EXPECT_EQ((std::vector<std::string>{"CYqLibrary::Load", "CYqLibrary::GetAddress"}), Calls().Points("CYqLibrary"));
}

TEST_F(CYqLibraryTest, RefusesAnyNameThatIsNotAFullPath)
{
    // None of these names starts with a slash. Each fails with EINVAL and the words not a full
    // path, and nothing is loaded.
    for (const char* name : {"libZtBlkLvl.so", "./libZtBlkLvl.so", "fixtures/blklvl/libZtBlkLvl.so", ""}) {
        CYqLibrary library;
        CYqError result = library.Load(name, true);
        EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EINVAL)) << name;
        EXPECT_NE(std::string::npos, result.AsString().find("not a full path")) << name;
        EXPECT_FALSE(library.IsLoaded()) << name;
    }
}

TEST_F(CYqLibraryTest, MissingFileFailsWithTheLoaderReasonAndHoldsNothing)
{
    // The Empty base directory holds no library copy, so the load fails with a message naming the
    // path. GetAddress on the unloaded object then gives CSSNAP_ERR_NOT_FOUND and leaves entry
    // null.
    BlkLvlBaseDir base(BlkLvlBaseDir::Empty);
    CYqLibrary library;
    CYqError result = library.Load(base.LibraryPath(), true);
    ASSERT_TRUE(result.IsError());
    EXPECT_NE(std::string::npos, result.AsString().find(base.LibraryPath()));
    EXPECT_FALSE(library.IsLoaded());
    void* entry = nullptr;
    EXPECT_TRUE(FXErrorUtil::IsInt(library.GetAddress("GetBlockDeviceConfigHandler", entry), CSSNAP_ERR_NOT_FOUND));
    EXPECT_EQ(nullptr, entry);
}

TEST_F(CYqLibraryTest, MissingSymbolIsNotFoundAndNamed)
{
    // The no-entry fixture loads but lacks the symbol, and the error message names the symbol in
    // brackets.
    BlkLvlBaseDir base(BlkLvlBaseDir::WithoutEntry);
    CYqLibrary library;
    ASSERT_FALSE(library.Load(base.LibraryPath(), true).IsError());
    void* entry = nullptr;
    CYqError result = library.GetAddress("GetBlockDeviceConfigHandler", entry);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_NOT_FOUND));
    EXPECT_NE(std::string::npos, result.AsString().find("[GetBlockDeviceConfigHandler]"));
    EXPECT_EQ(nullptr, entry);
}

// true unloads at destruction. false leaves the loader's reference behind, and the end of the test
// drops it by hand.
TEST_F(CYqLibraryTest, UnloadsOnDestructionOnlyWhenAskedTo)
{
    BlkLvlBaseDir base;
    {
        CYqLibrary library(true);
        ASSERT_FALSE(library.Load(base.LibraryPath(), true).IsError());
        EXPECT_TRUE(IsMapped(base.LibraryPath()));
    }
    EXPECT_FALSE(IsMapped(base.LibraryPath()));

    {
        CYqLibrary library(false);
        ASSERT_FALSE(library.Load(base.LibraryPath(), true).IsError());
    }
    EXPECT_TRUE(IsMapped(base.LibraryPath()));
    // Two dlclose calls are needed: one for the NOLOAD handle just taken and one for the reference
    // the object kept.
    void* kept = dlopen(base.LibraryPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    dlclose(kept);
    dlclose(kept);  // the reference that the loader object left behind on purpose
    EXPECT_FALSE(IsMapped(base.LibraryPath()));
}

// A scripted Load failure returns the scripted code as an Int error and maps nothing. The next
// Load is unscripted and succeeds, and a scripted GetAddress failure leaves entry null.
TEST_F(CYqLibraryTest, InjectedFailuresChangeNothing)
{
    BlkLvlBaseDir base;
    Calls().FailNth("CYqLibrary::Load", 1, CallFailure{126, "no such library"});
    CYqLibrary library;
    CYqError result = library.Load(base.LibraryPath(), true);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 126));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(IsMapped(base.LibraryPath()));

    ASSERT_FALSE(library.Load(base.LibraryPath(), true).IsError());
    Calls().FailNth("CYqLibrary::GetAddress", 1, CallFailure{2, "gone"});
    void* entry = nullptr;
    EXPECT_TRUE(library.GetAddress("GetBlockDeviceConfigHandler", entry).IsError());
    EXPECT_EQ(nullptr, entry);
}

// Each case builds one place for the library in a fresh folder and says what the loader makes of
// it. A refused library must never have run: nothing of it is mapped afterwards.
TEST_F(CYqLibraryTest, LoadsOnlyALibraryNoOtherUserCouldHaveWritten)
{
    // The other user for the chown cases. Only root can chown, so those cases are skipped
    // otherwise.
    static constexpr uid_t nobody = 65534;
    struct Case {
        const char* label;
        bool needsRoot;                                // chown to another user
        std::function<std::string(const std::string&)> place;  // folder -> the path to load
        int error;                                     // 0: loads
        const char* reason;
    } cases[] = {
        {"a library of this user in a private folder", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             return dir + "/lib.so";
         },
         0, ""},
        {"a library in a folder that others may write", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             // With 0777 on the folder, others can write it. The load fails, and the message shows
             // the mode.
             chmod(dir.c_str(), 0777);
             return dir + "/lib.so";
         },
         EPERM, "may be written by others (mode 0777)"},
        {"a library in a sticky folder that others may write", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             // The sticky bit does not help: the load is still refused, and the message shows mode
             // 1777.
             chmod(dir.c_str(), 01777);
             return dir + "/lib.so";
         },
         EPERM, "may be written by others (mode 1777)"},
        {"a library in a folder of the group's writing", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             chmod(dir.c_str(), 0775);
             return dir + "/lib.so";
         },
         EPERM, "may be written by others (mode 0775)"},
        {"a library below a folder that others may write", false,
         [](const std::string& dir) {
             // mkdir's mode is masked by the umask, so chmod sets 0777 explicitly.
             mkdir((dir + "/open").c_str(), 0777);
             chmod((dir + "/open").c_str(), 0777);
             // The library's own folder is private; only the folder above it is open, so the
             // message names /open.
             mkdir((dir + "/open/base").c_str(), 0700);
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/open/base/lib.so");
             return dir + "/open/base/lib.so";
         },
         EPERM, "/open] may be written by others"},
        {"a library that others may write", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             // 0757 lets others write the library file itself.
             chmod((dir + "/lib.so").c_str(), 0757);
             return dir + "/lib.so";
         },
         EPERM, "it may be written by others (mode 0757)"},
        {"a library that the group may write", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             chmod((dir + "/lib.so").c_str(), 0775);
             return dir + "/lib.so";
         },
         EPERM, "it may be written by others (mode 0775)"},
        {"a library of another user", true,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/lib.so");
             EXPECT_EQ(0, chown((dir + "/lib.so").c_str(), nobody, nobody));
             return dir + "/lib.so";
         },
         EPERM, "it belongs to user 65534"},
        {"a library in a folder of another user", true,
         [](const std::string& dir) {
             mkdir((dir + "/theirs").c_str(), 0755);
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/theirs/lib.so");
             EXPECT_EQ(0, chown((dir + "/theirs").c_str(), nobody, nobody));
             return dir + "/theirs/lib.so";
         },
         EPERM, "/theirs] belongs to user 65534"},
        {"a link to a good library", false,
         [](const std::string& dir) {
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/real.so");
             EXPECT_EQ(0, symlink((dir + "/real.so").c_str(), (dir + "/lib.so").c_str()));
             return dir + "/lib.so";
         },
         ELOOP, "it is a symbolic link"},
        {"a good library through a linked folder", false,
         [](const std::string& dir) {
             mkdir((dir + "/real").c_str(), 0700);
             CopyFixtureLibrary(BlkLvlBaseDir::BuiltFixture(), dir + "/real/lib.so");
             EXPECT_EQ(0, symlink((dir + "/real").c_str(), (dir + "/linked").c_str()));
             return dir + "/linked/lib.so";
         },
         ELOOP, "/linked] is a symbolic link"},
        {"a FIFO at the library's place, which must not block the load", false,
         [](const std::string& dir) {
             // A FIFO at the library's place is refused with EINVAL as not a regular file.
             EXPECT_EQ(0, mkfifo((dir + "/lib.so").c_str(), 0600));
             return dir + "/lib.so";
         },
         EINVAL, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && geteuid() != 0) {
            continue;  // only root can give a file to another user
        }
        TempDir dir;
        // Each case's place function builds its layout in the fresh folder and returns the path to
        // load.
        const std::string path = c.place(dir.Path());
        CYqLibrary library;
        CYqError result = library.Load(path, true);
        if (c.error == 0) {
            EXPECT_FALSE(result.IsError()) << result.AsString();
            EXPECT_TRUE(library.IsLoaded());
            // Unload here so that the mapping check below finds the file released.
            library.Unload();
        } else {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(result, c.error)) << result.AsString();
            // The message names the refused path in brackets and gives the reason. For the folder
            // cases the reason begins with the end of the folder's bracketed name, as in /open]
            // may be written by others.
            EXPECT_NE(std::string::npos, result.AsString().find("[" + path + "]")) << result.AsString();
            EXPECT_NE(std::string::npos, result.AsString().find(c.reason)) << result.AsString();
            EXPECT_FALSE(library.IsLoaded());
        }
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {  // the loader's own open would block on a FIFO
            EXPECT_FALSE(IsMapped(path));
        }
        chmod(dir.Path().c_str(), 0700);  // the sticky bit stays out of the removal's way
    }
}

// The loader knows a library loaded through a descriptor by the descriptor's number. Whatever
// was loaded, kept or let go before, a second file is loaded as itself: here the second lacks
// the entry that the first has.
TEST_F(CYqLibraryTest, EachFileIsLoadedAsItselfWhateverWasLoadedBefore)
{
    // Two copies at different paths: with has the entry, and without lacks it.
    BlkLvlBaseDir with;
    BlkLvlBaseDir without(BlkLvlBaseDir::WithoutEntry);
    for (bool unloadFirst : {true, false}) {
        SCOPED_TRACE(unloadFirst ? "first let go" : "first kept");
        {
            // first is destroyed before second loads. In the round with unloadFirst false, its
            // reference stays for the rest of the test.
            CYqLibrary first(unloadFirst);
            ASSERT_FALSE(first.Load(with.LibraryPath(), true).IsError());
        }
        CYqLibrary second;
        ASSERT_FALSE(second.Load(without.LibraryPath(), true).IsError());
        void* entry = nullptr;
        // NOT_FOUND shows that second got the file without the entry, not the library loaded
        // before it.
        EXPECT_TRUE(FXErrorUtil::IsInt(second.GetAddress("GetBlockDeviceConfigHandler", entry), CSSNAP_ERR_NOT_FOUND));

        // Two loads of one file are one library, released when the last one lets go.
        CYqLibrary again;
        ASSERT_FALSE(again.Load(without.LibraryPath(), true).IsError());
        second.Unload();
        EXPECT_TRUE(IsMapped(without.LibraryPath()));
        again.Unload();
        EXPECT_FALSE(IsMapped(without.LibraryPath()));
    }
    // Only the round with unloadFirst false left a reference to with. NOLOAD adds one more, so two
    // dlclose calls release it.
    void* kept = dlopen(with.LibraryPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(nullptr, kept);
    dlclose(kept);
    dlclose(kept);  // the reference that the kept load left behind on purpose
}

TEST_F(CYqLibraryTest, NamesTheLibraryFileOfABaseName)
{
    // The base name gets lib in front and .so after.
    EXPECT_EQ("libZtPYMSnap.so", CYqLibrary::GetLibraryNameForName("ZtPYMSnap"));
}

}  // namespace
