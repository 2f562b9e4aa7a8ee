/*
 * Loads the data-classifier fixture library that UdcFreezeBaseDir copies into a per-test base
 * directory, resolves its freeze, unfreeze, open and close entries by symbol, and checks what
 * UdcService reports as frozen and open after each call. Load returns an Entries with a null
 * pointer for every symbol that does not resolve, so each test first asserts the entries it needs.
 * The tests read UdcService state and the CallPoints journal, and set failures through Calls(), so
 * they depend on each test starting with that state emptied.
 */
#include "platform/core/FXErrorUtil.h"
#include "platform/dataclassifier/UdcClient.h"
#include "platform/dataclassifier/UdcService.h"
#include "platform/os/CYqLibrary.h"
#include "tests/StandInTest.h"
#include "tests/unix/UdcFreezeBaseDir.h"

namespace {

class UdcFreezeFixtureTest : public StandInTest {
protected:
    struct Entries {
        UdcFreeze_t freeze = nullptr;
        UdcUnFreeze_t unfreeze = nullptr;
        UdcOpenDB_t open = nullptr;
        UdcCloseDB_t close = nullptr;
    };

    // A symbol that cannot be resolved yields nullptr instead of an error. A resolved address is
    // cast to T, so the exported entry must have T's signature.
    template <typename T>
    static T Lookup(const CYqLibrary& library, const char* symbol)
    {
        void* address = nullptr;
        return library.GetAddress(symbol, address).IsError() ? nullptr : reinterpret_cast<T>(address);
    }

    static Entries Load(CYqLibrary& library, const std::string& path)
    {
        Entries entries;
        // If the library does not load, all four entries stay nullptr, and the tests' assertions
        // on the entries catch it.
        if (!library.Load(path, false).IsError()) {
            entries.freeze = Lookup<UdcFreeze_t>(library, ZT_UDC_FREEZE_SYMBOL);
            entries.unfreeze = Lookup<UdcUnFreeze_t>(library, ZT_UDC_UNFREEZE_SYMBOL);
            entries.open = Lookup<UdcOpenDB_t>(library, ZT_UDC_OPENDB_SYMBOL);
            entries.close = Lookup<UdcCloseDB_t>(library, ZT_UDC_CLOSEDB_SYMBOL);
        }
        return entries;
    }

    static std::vector<std::string> OpenMountPoints()
    {
        std::vector<std::string> mounts;
        // Mount points come out in the order UdcService lists its open databases.
        for (const UdcService::OpenDatabase& open : UdcService::Instance().OpenDatabases()) {
            mounts.push_back(open.mountPoint);
        }
        return mounts;
    }

    CYqLibrary m_Library{false};
};

TEST_F(UdcFreezeFixtureTest, KeepsWhatIsFrozenAndOpenUntilReleased)
{
    UdcFreezeBaseDir base;
    Entries udc = Load(m_Library, base.LibraryPath());
    ASSERT_TRUE(udc.freeze && udc.unfreeze && udc.open && udc.close);

    int handle = -1;
    std::string error;
    // Both freezes succeed. Frozen then lists "" ahead of "/data", which is not the order they
    // were frozen in.
    EXPECT_NE(0, udc.freeze("/data", base.Path().c_str(), &handle, 1, &error));
    EXPECT_NE(0, udc.freeze("", base.Path().c_str(), &handle, 1, &error));
    EXPECT_EQ((std::vector<std::string>{"", "/data"}), UdcService::Instance().Frozen());

    void* db = nullptr;
    std::string extra;
    // The reference time passed to open, 1234, is what UdcService keeps as prevCatalogRefTime for
    // that database.
    ASSERT_NE(0, udc.open(&db, "/data", 1, 1234, 0, &error, &extra));
    ASSERT_NE(nullptr, db);
    ASSERT_EQ(1U, UdcService::Instance().OpenDatabases().size());
    EXPECT_EQ(1234, UdcService::Instance().OpenDatabases()[0].prevCatalogRefTime);
    EXPECT_EQ((std::vector<std::string>{"/data"}), OpenMountPoints());

    // close is given the address of a copy, so db still holds the handle for the repeated close
    // below.
    void* copy = db;
    EXPECT_NE(0, udc.close(&copy, &error));
    EXPECT_NE(0, udc.unfreeze("/data", base.Path().c_str(), &handle));
    EXPECT_TRUE(OpenMountPoints().empty());
    EXPECT_EQ((std::vector<std::string>{""}), UdcService::Instance().Frozen());

    // A second release of the same volume or handle is refused, so a double release shows.
    copy = db;
    // Closing the released handle again returns 0 and sets the message. Unfreezing "/data" again
    // also returns 0. Freezing "", which is still frozen, is refused with "already frozen".
    EXPECT_EQ(0, udc.close(&copy, &error));
    EXPECT_EQ("database handle is not open", error);
    EXPECT_EQ(0, udc.unfreeze("/data", base.Path().c_str(), &handle));
    EXPECT_EQ(0, udc.freeze("", base.Path().c_str(), &handle, 1, &error));
    EXPECT_EQ("volume [] already frozen", error);

    // The journal keeps one detail per UdcService call, refused calls included. A freeze or
    // unfreeze shows "[volume] [base]", an open shows "ref=", a close shows its mount point, and
    // the close of a handle that is not open shows "[?]".
    EXPECT_EQ((std::vector<std::string>{"[/data] [" + base.Path() + "]", "[] [" + base.Path() + "]", "[/data] ref=1234",
                                        "[/data]", "[/data] [" + base.Path() + "]", "[?]",
                                        "[/data] [" + base.Path() + "]", "[] [" + base.Path() + "]"}),
              [] {
                  std::vector<std::string> details;
                  for (const CallRecord& record : CallPoints::Instance().Journal("UdcService::")) {
                      details.push_back(record.detail);
                  }
                  return details;
              }());
}

TEST_F(UdcFreezeFixtureTest, AnEntryMadeToFailChangesNothingAndSaysWhy)
{
    UdcFreezeBaseDir base;
    Entries udc = Load(m_Library, base.LibraryPath());
    ASSERT_TRUE(udc.freeze && udc.open);
    // FailNth with 1 fails the first call of each point. The entry returns 0, copies the reason
    // into error, records nothing as frozen or open, and leaves db null.
    Calls().FailNth("UdcService::Freeze", 1, CallFailure{1, "classifier busy"});
    Calls().FailNth("UdcService::OpenDB", 1, CallFailure{1, "database locked"});

    int handle = -1;
    std::string error;
    EXPECT_EQ(0, udc.freeze("/data", base.Path().c_str(), &handle, 1, &error));
    EXPECT_EQ("classifier busy", error);
    EXPECT_TRUE(UdcService::Instance().Frozen().empty());

    void* db = nullptr;
    std::string extra;
    EXPECT_EQ(0, udc.open(&db, "/data", 1, 0, 0, &error, &extra));
    EXPECT_EQ("database locked", error);
    EXPECT_EQ(nullptr, db);
    EXPECT_TRUE(UdcService::Instance().OpenDatabases().empty());
}

TEST_F(UdcFreezeFixtureTest, TheOlderLibraryLacksTheDatabaseEntries)
{
    // The WithoutDB copy still loads, and its freeze entries resolve. Open and close come back
    // null, so a caller must test them before use.
    UdcFreezeBaseDir base(UdcFreezeBaseDir::WithoutDB);
    Entries udc = Load(m_Library, base.LibraryPath());
    EXPECT_NE(nullptr, udc.freeze);
    EXPECT_NE(nullptr, udc.unfreeze);
    EXPECT_EQ(nullptr, udc.open);
    EXPECT_EQ(nullptr, udc.close);
}

}  // namespace
