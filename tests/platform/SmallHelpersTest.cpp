/*
 * Checks small platform helpers one behaviour at a time: how CYqString handles empty and null
 * construction, trimming, tokenizing and copying; how SP counts shared owners; and that the debug
 * sink of ZTPI_Production has no file.
 */
#include <gtest/gtest.h>

#include "platform/core/CYqString.h"
#include "platform/core/SP.h"
#include "platform/management/ZTPI_Production.h"

namespace {

TEST(CYqStringTest, EmptyTextIsNeverNullAndTrimsAndTokensWork)
{
    CYqString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ("", empty.c_str());
    CYqString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ("", static_cast<const char*>(fromNull));

    CYqString line(" \tCATEGORY = db | NAME=x|DIRECTORY=/d \r\n");
    line.LTrimAll();
    line.RTrimAll();
    EXPECT_STREQ("CATEGORY = db | NAME=x|DIRECTORY=/d", line.c_str());
    // Tokenize keeps the spaces around each field, so the second field is " NAME=x" with its
    // leading space.
    std::vector<CYqString> fields = line.Tokenize("|");
    ASSERT_EQ(3u, fields.size());
    EXPECT_STREQ(" NAME=x", fields[1].c_str());
    // "a==b" gives 2 tokens, not 3: adjacent separators produce no empty token.
    EXPECT_EQ(2u, CYqString("a==b").Tokenize("=").size());

    CYqString copy = line;
    line = "changed";
    // The copy keeps its text after the original is reassigned, so the two do not share a buffer
    // that assignment changes.
    EXPECT_STREQ("CATEGORY = db | NAME=x|DIRECTORY=/d", copy.c_str());
    SYqDirEntry entry;
    EXPECT_TRUE(entry.m_Name.IsEmpty());
}

TEST(SPTest, CopiesShareTheDeviceAndTheLastOneReleasesIt)
{
    SP<ZtDevice> first(new ZtDevice("/dev/sdb"));
    {
        SP<ZtDevice> second = first;
        EXPECT_EQ(2, first.use_count());
        EXPECT_STREQ("/dev/sdb", second->GetPath());
    }
    EXPECT_EQ(1, first.use_count());
    // A default-constructed SP tests false.
    EXPECT_FALSE(SP<ZtDevice>());
}

TEST(ZTPIProductionTest, DebugSinkHasNoFile)
{
    ZTPI_Production production;
    EXPECT_EQ(nullptr, production.Debug().File());
}

}  // namespace
