/*
 * Checks CBag, a store of values by key, on how written values read back through typed Read calls.
 * An integer of any width reads as long long when it fits. An unsigned value above the signed
 * range fails that read but reads as a true flag. Text reads only into a string, a flag reads as a
 * number and a number as a flag, and a failed read leaves the caller's variable as it was. A later
 * Write to a key replaces both the earlier value and its kind.
 */
#include "platform/core/CBag.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/StandInTest.h"

namespace {

class CBagTest : public StandInTest {};

TEST_F(CBagTest, NumbersOfEveryWidthReadBackAsLongLong)
{
    CBag bag;
    bag.Write("int", 7);
    bag.Write("negative", -3);
    bag.Write("longlong", 0x400000000LL);
    bag.Write("ull", 18ULL);
    bag.Write("hugeull", 0xFFFFFFFFFFFFFFFFULL);
    bag.Write("text", "abc");
    bag.Write("string", std::string("def"));
    bag.Write("flag", true);

    struct Case {
        const char* key;
        bool ok;
        long long value;
    };
    // Each read goes into a long long preset to -1. Since a failed read must leave -1 in place,
    // the same value column checks both outcomes.
    const Case numbers[] = {
        {"int", true, 7},   {"negative", true, -3}, {"longlong", true, 0x400000000LL}, {"ull", true, 18},
        {"hugeull", false, -1}, {"text", false, -1}, {"flag", true, 1}, {"absent", false, -1},
    };
    for (const Case& c : numbers) {
        long long value = -1;
        EXPECT_EQ(!c.ok, bag.Read(c.key, value).IsError()) << c.key;
        EXPECT_EQ(c.value, value) << c.key;
    }

    std::string text = "unchanged";
    EXPECT_FALSE(bag.Read("text", text).IsError());
    EXPECT_EQ("abc", text);
    EXPECT_FALSE(bag.Read("string", text).IsError());
    EXPECT_EQ("def", text);
    // Reading a number into a string fails and keeps the previous text, def.
    EXPECT_TRUE(bag.Read("int", text).IsError());
    EXPECT_EQ("def", text);

    bool flag = false;
    EXPECT_FALSE(bag.Read("flag", flag).IsError());
    EXPECT_TRUE(flag);
    flag = false;
    // A number reads into a flag: 7 gives true.
    EXPECT_FALSE(bag.Read("int", flag).IsError());
    EXPECT_TRUE(flag);
    EXPECT_TRUE(bag.Read("text", flag).IsError());
    EXPECT_TRUE(flag);
}

TEST_F(CBagTest, LastWriteWinsWhateverItsKind)
{
    CBag bag;
    bag.Write("k", 5);
    bag.Write("k", std::string("now text"));
    std::string text;
    long long number = 0;
    EXPECT_FALSE(bag.Read("k", text).IsError());
    EXPECT_EQ("now text", text);
    EXPECT_TRUE(bag.Read("k", number).IsError());
    EXPECT_EQ(CBag::KindText, bag.KindOf("k"));
    EXPECT_EQ(CBag::KindAbsent, bag.KindOf("never"));
}

TEST_F(CBagTest, AbsentKeyIsNotFound)
{
    CBag bag;
    long long value = 9;
    CYqError result = bag.Read("nothing", value);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_NOT_FOUND));
    EXPECT_EQ(9, value);
    // A null C string is refused at Write.
    EXPECT_TRUE(bag.Write("null", static_cast<const char*>(nullptr)).IsError());
}

}  // namespace

namespace {

TEST_F(CBagTest, ANumberAboveTheSignedRangeReadsAsAFlag)
{
    CBag bag;
    ASSERT_FALSE(bag.Write("k", 0xFFFFFFFFFFFFFFFFULL).IsError());
    bool flag = false;
    CYqError read = bag.Read("k", flag);
    ASSERT_FALSE(read.IsError()) << read.AsString();
    EXPECT_TRUE(flag);
    long long number = 5;
    EXPECT_TRUE(bag.Read("k", number).IsError());
    EXPECT_EQ(5, number);
}

}  // namespace
