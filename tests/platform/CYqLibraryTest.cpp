#include <cerrno>
#include <dlfcn.h>

#include "platform/os/CYqLibrary.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/StandInTest.h"
#include "tests/platform/BlkLvlBaseDir.h"

namespace {

class CYqLibraryTest : public StandInTest {};

// True while the dynamic loader holds the file; asking does not change that.
bool IsMapped(const std::string& path)
{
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
    EXPECT_EQ((std::vector<std::string>{"CYqLibrary::Load", "CYqLibrary::GetAddress"}), Calls().Points("CYqLibrary"));
}

TEST_F(CYqLibraryTest, RefusesAnyNameThatIsNotAFullPath)
{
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
    BlkLvlBaseDir base(BlkLvlBaseDir::WithoutEntry);
    CYqLibrary library;
    ASSERT_FALSE(library.Load(base.LibraryPath(), true).IsError());
    void* entry = nullptr;
    CYqError result = library.GetAddress("GetBlockDeviceConfigHandler", entry);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_NOT_FOUND));
    EXPECT_NE(std::string::npos, result.AsString().find("[GetBlockDeviceConfigHandler]"));
    EXPECT_EQ(nullptr, entry);
}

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
    void* kept = dlopen(base.LibraryPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    dlclose(kept);
    dlclose(kept);  // the reference that the loader object left behind on purpose
    EXPECT_FALSE(IsMapped(base.LibraryPath()));
}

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

TEST_F(CYqLibraryTest, NamesTheLibraryFileOfABaseName)
{
    EXPECT_EQ("libZtPYMSnap.so", CYqLibrary::GetLibraryNameForName("ZtPYMSnap"));
}

}  // namespace
