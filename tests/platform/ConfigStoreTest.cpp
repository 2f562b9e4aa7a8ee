/*
 * Tests the settings store ZTConfigStore, a singleton of sections of keyed values, and the
 * ZTPlatformInfo readers over it. LoadText parses "[section]" headers, "key = value" lines, "#"
 * comments and "key[] = value" list items, and it stores nothing from a text that has a bad line.
 * The readers return nonzero when a value was found and written out, and zero otherwise. Numbers
 * are decimal or 0x hex, and a scripted failure makes a reader act as if the value were absent.
 */
#include <boost/optional/optional_io.hpp>

#include "platform/core/ZTConfigStore.h"
#include "platform/core/ZTPlatformInfo.h"
#include "tests/StandInTest.h"

namespace {

// Everything used here comes from StandInTest, including the Calls() scripts.
class ConfigStoreTest : public StandInTest {};

TEST_F(ConfigStoreTest, FileValuesAreReadByEveryReader)
{
    ZTConfigStore& store = ZTConfigStore::Instance();
    // A value keeps its inner space, a section name may begin with "~", a key may hold ':', and
    // each "mszTypes[]" line appends one list item.
    ASSERT_FALSE(store
                     .LoadText("# a comment\n"
                               "[FileSystemAgent]\n"
                               "nSnapEngine = 0x30\n"
                               "sSNAPPART = /opt/snap part\n"
                               "nBig = 0x1FFFFFFFF\n"
                               "mszTypes[] = nfs\n"
                               "mszTypes[] = autofs\n"
                               "[~FileSystemAgent]\n"
                               "Diag:SnapResourcesHorizontal = -1\n")
                     .IsError());
    ZTPlatformInfo info;
    unsigned long wide = 0;
    EXPECT_NE(0, info.getNumber("FileSystemAgent", "nSnapEngine", &wide));
    EXPECT_EQ(0x30u, wide);
    unsigned int narrow = 7;
    // The 33-bit value, read into 32 bits, yields 0xFFFFFFFF and still counts as found.
    EXPECT_NE(0, info.getNumber("FileSystemAgent", "nBig", &narrow));
    EXPECT_EQ(0xFFFFFFFFu, narrow);
    narrow = 7;
    // An absent key returns zero and leaves the output as it was.
    EXPECT_EQ(0, info.getNumber("FileSystemAgent", "nAbsent", &narrow));
    EXPECT_EQ(7u, narrow);
    std::string text = "default";
    EXPECT_NE(0, info.getString("FileSystemAgent", "sSNAPPART", text));
    EXPECT_EQ("/opt/snap part", text);
    // A text value is not a number, so the numeric reader reports nothing.
    EXPECT_EQ(0, info.getNumber("FileSystemAgent", "sSNAPPART", &wide));
    std::vector<std::string> list;
    EXPECT_NE(0, info.getMultiString("FileSystemAgent", "mszTypes", list));
    EXPECT_EQ((std::vector<std::string>{"nfs", "autofs"}), list);
    int diag = 0;
    EXPECT_NE(0, info.getRegInt("~FileSystemAgent", "Diag:SnapResourcesHorizontal", &diag));
    EXPECT_EQ(-1, diag);
}

TEST_F(ConfigStoreTest, MalformedLinesAreErrorsNamingTheLine)
{
    // "no equals" is the second line of the text, and the error names that line.
    EXPECT_NE(std::string::npos, ZTConfigStore::Instance().LoadText("[S]\nno equals\n").AsString().find("line 2"));
    EXPECT_TRUE(ZTConfigStore::Instance().LoadText("key = before any section\n").IsError());
    EXPECT_TRUE(ZTConfigStore::Instance().LoadFile("/nonexistent/config").IsError());
}

TEST_F(ConfigStoreTest, AMalformedTextStoresNothingOfItsGoodLines)
{
    ZTConfigStore& store = ZTConfigStore::Instance();
    store.SetList("S", "mszTypes", {"nfs"});
    // The bad fourth line rejects the whole text. The number from the second line is not stored,
    // and the earlier list keeps "nfs" alone.
    EXPECT_TRUE(store.LoadText("[S]\nnSnapEngine = 48\nmszTypes[] = autofs\nno equals\n").IsError());
    EXPECT_FALSE(store.GetNumber("S", "nSnapEngine"));
    EXPECT_EQ(ZTConfigStore::List{"nfs"}, *store.GetList("S", "mszTypes"));
}

TEST_F(ConfigStoreTest, InjectedFailureReadsAsAbsent)
{
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nSnapEngine", 81);
    // The first getNumber fails by script and reads as absent; the second reads the stored 81.
    Calls().FailNth("ZTPlatformInfo::getNumber", 1);
    ZTPlatformInfo info;
    unsigned long value = 5;
    EXPECT_EQ(0, info.getNumber("FileSystemAgent", "nSnapEngine", &value));
    EXPECT_EQ(5u, value);
    EXPECT_NE(0, info.getNumber("FileSystemAgent", "nSnapEngine", &value));
    EXPECT_EQ(81u, value);
}

}  // namespace

namespace {

TEST_F(ConfigStoreTest, FocusIsRememberedAndARefusedFocusKeepsTheOldOne)
{
    ZTPlatformInfo info;
    // Zero means accepted here, while empty and null names are refused.
    EXPECT_EQ(0, info.setFocus("Instance001"));
    EXPECT_NE(0, info.setFocus(""));
    EXPECT_NE(0, info.setFocus(nullptr));
    // Refused calls still count, so the fourth call, the one with Instance002, is the one the
    // script fails.
    Calls().FailNth("ZTPlatformInfo::setFocus", 4);
    EXPECT_NE(0, info.setFocus("Instance002"));
    EXPECT_EQ("Instance001", info.getFocus());
    EXPECT_EQ(4u, Calls().Count("ZTPlatformInfo::setFocus"));
}

}  // namespace

namespace {

TEST_F(ConfigStoreTest, NumbersAreDecimalOrHexNeverOctal)
{
    struct Case {
        const char* text;
        boost::optional<long long> number;
    };
    // A leading zero stays decimal ("010" is 10, "08" is 8). Hex needs 0x or 0X and may be signed.
    // No digits after 0x, a non-hex digit, an exponent or a value beyond long long all give none.
    const Case cases[] = {
        {"010", 10LL}, {"08", 8LL},   {"0", 0LL},         {"-010", -10LL},       {"0x10", 16LL},
        {"0X1f", 31LL}, {"-0x10", -16LL}, {"0x", boost::none}, {"0x1g", boost::none}, {"1e3", boost::none},
        {"99999999999999999999", boost::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZTConfigStore::Instance().SetString("S", "n", c.text);
        EXPECT_EQ(c.number, ZTConfigStore::Instance().GetNumber("S", "n"));
    }
}

TEST_F(ConfigStoreTest, SettingsAndDiagnosticSwitchesAreReadAtFullWidth)
{
    // 1<<32 does not fit in 32 bits, so reading it back whole shows the value is not narrowed.
    ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:Wide", 1LL << 32);
    ZTPlatformInfo info;
    long long wide = 0;
    EXPECT_NE(0, info.getRegInt("~FileSystemAgent", "Diag:Wide", &wide));
    EXPECT_EQ(1LL << 32, wide);
}

}  // namespace
