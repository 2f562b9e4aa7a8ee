/*
 * Tests a filter set of exclude and include lines, which answers whether a folder path is wholly
 * covered by exclusions, and a preprocessor that splits legacy text into trimmed lines. Each
 * matching case builds its own set, adds every exclusion and then every inclusion, and asks
 * IsMatchEntireFolder. Scripted failures through Calls() make one chosen call of a named function
 * fail. The tests then check that the set is left unchanged and that the next call answers
 * normally.
 */
#include <gtest/gtest.h>

#include "platform/management/CContentPreprocessor.h"
#include "platform/management/CFilterSet.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/StandInTest.h"

namespace {

class FilterSetTest : public StandInTest {};

TEST_F(FilterSetTest, MatchingRule)
{
    struct Case {
        std::vector<std::string> exclusions;
        std::vector<std::string> inclusions;
        std::string path;
        // The expected answer of IsMatchEntireFolder for path under these rules.
        bool covered;
    } cases[] = {
        // An exclusion covers its path and everything below, at a component boundary.
        {{"/data"}, {}, "/data", true},
        {{"/data"}, {}, "/data/x/y", true},
        {{"/data/"}, {}, "/data/x", true},
        {{"/data"}, {}, "/data2", false},
        {{"/data"}, {}, "/x/data/y", false},
        {{"/data"}, {}, "/Data", false},
        {{"/data"}, {}, "/", false},
        {{"/"}, {}, "/anything", true},
        // An inclusion on the way from the exclusion to the path, or below the path, cancels it.
        {{"/data"}, {"/data/keep"}, "/data/keep", false},
        {{"/data"}, {"/data/keep"}, "/data/keep/x", false},
        {{"/data"}, {"/data/keep"}, "/data", false},
        {{"/data"}, {"/data/keep"}, "/data/other", true},
        {{"/data"}, {"/data"}, "/data/x", false},
        {{"/data"}, {"/data/keep"}, "/data/keeper", true},
        // The nearer rule wins: an inclusion above the exclusion cancels nothing.
        {{"/data/x"}, {"/data"}, "/data/x/y", true},
        {{"/data"}, {"/data/a"}, "/data/a/b", false},
        {{"/data", "/data/a/b"}, {"/data/a"}, "/data/a/b/c", true},
        {{"/data", "/data/a/b"}, {"/data/a"}, "/data/a/c", false},
        {{}, {"/data"}, "/data", false},
    };
    for (const Case& c : cases) {
        // A fresh set for each case, so rules from one case never reach the next.
        CFilterSet set;
        for (const std::string& line : c.exclusions) {
            ASSERT_FALSE(set.AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, line).IsError());
        }
        for (const std::string& line : c.inclusions) {
            ASSERT_FALSE(set.AddFilterItem(BFILTER_NODE_STATE_INCLUDE_NO_PRUNE, line).IsError());
        }
        // On a mismatch, the path and both rule lists are printed so the failing case can be found
        // in the table.
        EXPECT_EQ(c.covered, set.IsMatchEntireFolder(c.path))
            << c.path << " excl " << ::testing::PrintToString(c.exclusions) << " incl "
            << ::testing::PrintToString(c.inclusions);
    }
}

TEST_F(FilterSetTest, RefusesEmptyLinesAndUnknownStatesAndStaysUnchanged)
{
    CFilterSet set;
    // An empty line and the NONE state are each refused with the Win32 code 87, and nothing is
    // stored.
    EXPECT_TRUE(FXErrorUtil::IsWin32(set.AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, ""), 87));
    EXPECT_TRUE(FXErrorUtil::IsWin32(set.AddFilterItem(BFILTER_NODE_STATE_NONE, "/data"), 87));
    EXPECT_TRUE(set.IsEmpty());
    // Count + 1 scripts the very next AddFilterItem call to fail with code 8.
    Calls().FailNth("CFilterSet::AddFilterItem", Calls().Count("CFilterSet::AddFilterItem") + 1, CallFailure{8, "no room"});
    EXPECT_TRUE(FXErrorUtil::IsWin32(set.AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, "/data"), 8));
    EXPECT_TRUE(set.IsEmpty());
    // The same line added again after the scripted failure succeeds, and GetFilterItems lists it
    // exactly once. This shows the failed attempt left no entry behind.
    ASSERT_FALSE(set.AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, "/data").IsError());
    EXPECT_EQ(std::vector<std::string>{"/data"}, set.GetFilterItems(BFILTER_NODE_STATE_EXCLUDE));
}

TEST_F(FilterSetTest, AScriptedFailureOfTheMatchAnswersNotCovered)
{
    CFilterSet set;
    set.AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, "/data");
    // Only the first match call is scripted to fail, so it answers not covered while the identical
    // second call answers covered.
    Calls().FailNth("CFilterSet::IsMatchEntireFolder", 1);
    EXPECT_FALSE(set.IsMatchEntireFolder("/data"));
    EXPECT_TRUE(set.IsMatchEntireFolder("/data"));
}

TEST_F(FilterSetTest, LegacyTranslationSplitsLinesAndKeepsTodaysNotation)
{
    CContentPreprocessor preprocessor("");
    struct Case {
        std::string text;
        // The expected lines, in order, with blanks trimmed and empty lines dropped; text of only
        // blanks gives no lines at all.
        std::vector<std::string> lines;
    } cases[] = {
        {"/data/x", {"/data/x"}},
        {"  /data/x\t", {"/data/x"}},
        {"/a\r\n\n  /b  \n", {"/a", "/b"}},
        {"   ", {}},
        {"/Data/*.tmp", {"/Data/*.tmp"}},
    };
    for (const Case& c : cases) {
        boost::shared_ptr<CContentItem> item(new CContentItem);
        item->SetContent(c.text);
        std::list<boost::shared_ptr<CContentItem>> lines;
        ASSERT_FALSE(preprocessor.TranslateLegacyContent(item, lines).IsError());
        std::vector<std::string> texts;
        for (const auto& line : lines) {
            texts.push_back(line->GetContent());
        }
        EXPECT_EQ(c.lines, texts) << c.text;
    }
    std::list<boost::shared_ptr<CContentItem>> lines;
    // A null item is refused with code 87, and the output list stays empty.
    EXPECT_TRUE(FXErrorUtil::IsWin32(preprocessor.TranslateLegacyContent(boost::shared_ptr<CContentItem>(), lines), 87));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
