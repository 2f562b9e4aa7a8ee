/*
 * Exercises the base snapshot content list and its UNIX file-system and NAS share variants. The
 * tests cover how AddItem runs text through filters, the duplicate rule and item creation, how
 * duplicate searches and removals pick an item, and how exclude and include filters reshape the
 * list. They also check that errors come back to the caller. The fixture injects a fake mount
 * table before each test, so UNIX items contract to known mount points. ContentTest's captured log
 * and call counters record what the list did.
 */
#include <gtest/gtest.h>

#include "ContentTest.h"
#include "content/CsFileSystemUNIXSnapContent.h"
#include "content/CsNASShareSnapContent.h"
#include "content/CsSnapContent.h"
#include "platform/core/FXErrorUtil.h"

namespace {

class CsSnapContentTest : public ContentTest {
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // "/data" and "/Data" are separate mounts, so UNIX items that differ only in case land on
        // different content forms.
        InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/Data", "xfs"}, {"/mnt/a", "xfs"}});
    }

    // Builds a base list through Copy, and fails the calling test if any text is refused.
    static CsSnapContentPtr Plain(std::vector<std::string> texts = {})
    {
        CsSnapContentPtr list(new CsSnapContent);
        EXPECT_FALSE(list->Copy(texts).IsError());
        return list;
    }
};

// A list whose item allocation fails.
class NoItemsContent : public CsSnapContent {
public:
    // Returning an empty pointer drives AddItem into its item-allocation failure path.
    CsSnapItemPtr CreateItemObj() override { return CsSnapItemPtr(); }
};

TEST_F(CsSnapContentTest, DuplicateRules)
{
    // Each case names a list class, the options added before any item, the input texts, and the
    // content forms expected in list order.
    struct Case {
        const char* what;
        CsSnapContentPtr list;
        unsigned int options;
        std::vector<std::string> texts;
        std::vector<std::string> contents;
    } cases[] = {
        {"same text twice", CsSnapContentPtr(new CsSnapContent), 0, {"/data", "/data"}, {"/data"}},
        {"other case is another directory", CsSnapContentPtr(new CsSnapContent), 0, {"/data", "/Data"},
         {"/data", "/Data"}},
        {"option 0x4 keeps both copies", CsSnapContentPtr(new CsSnapContent), CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK,
         {"/data", "/data"}, {"/data", "/data"}},
        {"two paths on one mount", CsSnapContentPtr(new CsFileSystemUNIXSnapContent), 0, {"/mnt/a/x", "/mnt/a/y/z"},
         {"/mnt/a"}},
        {"two paths on one mount with 0x4", CsSnapContentPtr(new CsFileSystemUNIXSnapContent),
         CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK, {"/mnt/a/x", "/mnt/a/y"}, {"/mnt/a", "/mnt/a"}},
        {"UNIX paths in other case", CsSnapContentPtr(new CsFileSystemUNIXSnapContent), 0, {"/data/x", "/Data/x"},
         {"/data", "/Data"}},
        {"share in other case", CsSnapContentPtr(new CsNASShareSnapContent), 0, {"host/Export", "host/export"},
         {"/host/Export", "/host/export"}},
        {"one share written two ways", CsSnapContentPtr(new CsNASShareSnapContent), 0, {"host/export", "/host/export/"},
         {"/host/export"}},
    };
    // Both UNIX paths contract to the mount point, so "/mnt/a/x" and "/mnt/a/y/z" both become
    // "/mnt/a" and the second is dropped. With SKIP_DUPLICATE_CHECK both copies stay. Share texts
    // keep their case, so "Export" and "export" are two items. The trailing slash is removed, so
    // "host/export" and "/host/export/" collide.
    for (Case& c : cases) {
        // Options are set before the items, so the skip bit governs every AddItem call in the
        // case.
        c.list->AddOptions(c.options);
        for (std::string text : c.texts) {
            ASSERT_FALSE(c.list->AddItem(text).IsError()) << c.what;
        }
        EXPECT_EQ(c.contents, Contents(c.list)) << c.what;
    }
    // The duplicate line shows the content form "/mnt/a", not the raw text that was added.
    EXPECT_TRUE(m_Log->Contains("Item [/data] already exists, skipping due to duplicate item rule.", LOG_INFO));
    EXPECT_TRUE(m_Log->Contains("Item [/mnt/a] already exists, skipping due to duplicate item rule.", LOG_INFO));
}

TEST_F(CsSnapContentTest, DuplicateSearchesFindTheLastMatchingItem)
{
    CsSnapContentPtr list = Plain();
    list->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    // With the duplicate check off, "/a" sits at indexes 0 and 2.
    std::vector<std::string> texts{"/a", "/b", "/a", "/c"};
    list->Copy(texts);
    CsSnapContent::ItemIterator it = list->ItemListEnd();
    std::string text = "/a";
    // A match returns code 3 and moves the iterator to the last match, which is index 2.
    // RawItemExists gives the same answer.
    EXPECT_TRUE(FXErrorUtil::IsInt(list->ItemExists(text, it), 3));
    EXPECT_EQ(2, it - list->ItemListBegin());
    EXPECT_TRUE(FXErrorUtil::IsInt(list->RawItemExists(text, it), 3));
    EXPECT_EQ(2, it - list->ItemListBegin());
    // "/A" differs only in case. It returns code 2 with "Item not found." and leaves the iterator
    // where the caller put it.
    text = "/A";
    it = list->ItemListBegin();
    CYqError result = list->ItemExists(text, it);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 2));
    EXPECT_NE(std::string::npos, result.AsString().find("Item not found."));
    EXPECT_EQ(list->ItemListBegin(), it);
}

TEST_F(CsSnapContentTest, RemoveItemTakesOnlyTheLastExactMatch)
{
    CsSnapContentPtr list = Plain();
    list->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    std::vector<std::string> texts{"/a", "/b", "/a", "/A"};
    list->Copy(texts);
    std::string text = "/a";
    // The first removal takes index 2, the last exact "/a". The second takes index 0. "/A"
    // survives both.
    ASSERT_FALSE(list->RemoveItem(text).IsError());
    EXPECT_EQ((std::vector<std::string>{"/a", "/b", "/A"}), Contents(list));
    ASSERT_FALSE(list->RemoveItem(text).IsError());
    EXPECT_EQ((std::vector<std::string>{"/b", "/A"}), Contents(list));
    text = "/nothing";
    // Removing an absent text succeeds and changes nothing.
    ASSERT_FALSE(list->RemoveItem(text).IsError());
    EXPECT_EQ(2u, list->Size());

    // The index follows removals: the text may come back as a new item.
    list.reset(new CsSnapContent);
    std::string a = "/a";
    list->AddItem(a);
    list->RemoveItem(a);
    a = "/a";
    list->AddItem(a);
    EXPECT_EQ(std::vector<std::string>{"/a"}, Contents(list));
}

TEST_F(CsSnapContentTest, RemoveItemByPosition)
{
    CsSnapContentPtr list = Plain({"/a", "/b"});
    CsSnapContent::ItemIterator it = list->ItemListBegin();
    // Removing at begin erases "/a". Removing at end of a non-empty list fails with code 1 and
    // keeps the size. The same removal on an empty list succeeds.
    ASSERT_FALSE(list->RemoveItem(it).IsError());
    EXPECT_EQ(std::vector<std::string>{"/b"}, Contents(list));
    it = list->ItemListEnd();
    CYqError result = list->RemoveItem(it);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_NE(std::string::npos, result.AsString().find("Failed to erase content object."));
    EXPECT_EQ(1u, list->Size());
    CsSnapContentPtr empty = Plain();
    it = empty->ItemListEnd();
    EXPECT_FALSE(empty->RemoveItem(it).IsError());
}

TEST_F(CsSnapContentTest, FilteredTextIsSkippedWithSuccess)
{
    CsSnapContentPtr list(new CsFileSystemUNIXSnapContent);
    std::string filter = "/data/";
    // AddFilterItem rewrites the caller's filter into its stored form, here dropping the trailing
    // slash.
    ASSERT_FALSE(list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, filter).IsError());
    EXPECT_EQ("/data", filter);

    std::string text = "/data/x";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ("/data/x", text);  // skipped: the caller's text is unchanged
    EXPECT_TRUE(m_Log->Contains("Item [/data/x] filtered, skipping.", LOG_INFO));
    // "/data2/x" is not under the "/data" filter and lies on no "/data2" mount, so it contracts to
    // "/".
    text = "/data2/x";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ("/", text);  // added: the caller's text holds the content form
    // "/x/data/y" passes the filter, since the match is on the leading path only. It also
    // contracts to "/" and is dropped as a duplicate.
    text = "/x/data/y";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ(std::vector<std::string>{"/"}, Contents(list));
}

TEST_F(CsSnapContentTest, IsItemFilteredAnswersWithCodes)
{
    CsSnapContentPtr list = Plain();
    std::string text = "/data";
    // Code 5 means not filtered and code 4 means filtered, including when no filter exists yet.
    EXPECT_TRUE(FXErrorUtil::IsInt(list->IsItemFiltered(text), 5));
    std::string filter = "/data";
    list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, filter);
    EXPECT_TRUE(FXErrorUtil::IsInt(list->IsItemFiltered(text), 4));
    text = "/data2";
    EXPECT_TRUE(FXErrorUtil::IsInt(list->IsItemFiltered(text), 5));
}

TEST_F(CsSnapContentTest, FilterLinesTheSetRefusesAreLoggedAndSkipped)
{
    CsSnapContentPtr list = Plain();
    // The filter set refuses its first insertion.
    Calls().FailNth("CFilterSet::AddFilterItem", 1, CallFailure{8, "no room"});
    std::string lines = "/a\n/b";
    // The text is split on newlines. A refused "/a" is logged and skipped, "/b" is still stored,
    // and the whole call succeeds.
    ASSERT_FALSE(list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, lines).IsError());
    EXPECT_TRUE(m_Log->Contains("Failed to add filter [/a], Skipping. Error [", LOG_ERROR));
    EXPECT_EQ(std::vector<std::string>{"/b"}, list->GetFilterSet()->GetFilterItems(BFILTER_NODE_STATE_EXCLUDE));

    // A failed legacy translation is not skipped like a refused line. AddFilterItem returns it as
    // a Win32-coded error.
    Calls().FailNth("CContentPreprocessor::TranslateLegacyContent", 2, CallFailure{5, "bad notation"});
    std::string line = "/c";
    EXPECT_TRUE(FXErrorUtil::IsWin32(list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, line), 5));
}

TEST_F(CsSnapContentTest, AddFilterItemsTakesTheContentFormsOfAnotherList)
{
    CsSnapContentPtr filters = Plain({"/data", "/mnt/a/"});
    CsSnapContentPtr list = Plain();
    // Filters are taken from the other list's content forms and pass through AddFilterItem. That
    // is why "/mnt/a/" is stored as "/mnt/a" while the source list keeps its text.
    ASSERT_FALSE(list->AddFilterItems(BFILTER_NODE_STATE_EXCLUDE, filters).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data", "/mnt/a"}),
              list->GetFilterSet()->GetFilterItems(BFILTER_NODE_STATE_EXCLUDE));
    EXPECT_EQ((std::vector<std::string>{"/data", "/mnt/a/"}), Contents(filters));  // unchanged
}

TEST_F(CsSnapContentTest, ExcludeFilterRemovesItemsOnAndBelowItsPathOnly)
{
    CsSnapContentPtr list = Plain({"/data", "/data2", "/x/data/y", "/data/sub", "/Data", "/database"});
    // "/data/" removes "/data" and "/data/sub" only. It spares "/data2" and "/database", because a
    // prefix counts only at a separator, and it spares "/Data" by case and "/x/data/y" by
    // position.
    ASSERT_FALSE(list->ApplyExcludeFilter(Plain({"/data/"})).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data2", "/x/data/y", "/Data", "/database"}), Contents(list));
    EXPECT_TRUE(m_Log->Contains("Filtering item [/data/sub] due to filter [/data/].", LOG_DETAIL));

    // The removed texts may be added again.
    std::string text = "/data";
    // Removal also drops texts from the duplicate index, so "/data" is accepted again and the size
    // grows from 4 to 5.
    list->AddItem(text);
    EXPECT_EQ(5u, list->Size());

    // A list filtered by itself is emptied.
    ASSERT_FALSE(list->ApplyExcludeFilter(list).IsError());
    EXPECT_TRUE(list->IsEmpty());
}

TEST_F(CsSnapContentTest, EachItemGoesWithTheFirstExcludeFilterOverItAndTheIndexFollows)
{
    CsSnapContentPtr list = Plain();
    list->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    std::vector<std::string> texts{"/a/x", "/b", "/a/x", "/a", "/c", "/b/y", "/a/x"};
    ASSERT_FALSE(list->Copy(texts).IsError());
    m_Log->Clear();
    // Filters apply in their own order, and each removes every remaining item on or under it. "/b"
    // takes "/b" and "/b/y", "/a/x" takes all three copies, and "/a" takes "/a". "/nothing" and
    // the later "/b/y" find nothing left. The log order below shows this.
    ASSERT_FALSE(list->ApplyExcludeFilter(Plain({"/b", "/a/x", "/a", "/nothing", "/b/y"})).IsError());
    EXPECT_EQ(std::vector<std::string>{"/c"}, Contents(list));

    // The lines of applying the filters one after the other.
    std::vector<std::string> lines;
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        if (line.text.find("Filtering item") == 0) {
            lines.push_back(line.text);
        }
    }
    EXPECT_EQ((std::vector<std::string>{
                  "Filtering item [/b] due to filter [/b].", "Filtering item [/b/y] due to filter [/b].",
                  "Filtering item [/a/x] due to filter [/a/x].", "Filtering item [/a/x] due to filter [/a/x].",
                  "Filtering item [/a/x] due to filter [/a/x].", "Filtering item [/a] due to filter [/a]."}),
              lines);

    // The duplicate searches know only what is left.
    CsSnapContent::ItemIterator it = list->ItemListEnd();
    std::string text = "/a/x";
    // The removed items leave the duplicate index, so both searches report not found for "/a/x".
    EXPECT_TRUE(FXErrorUtil::IsInt(list->ItemExists(text, it), CSSNAP_ERR_NOT_FOUND));
    EXPECT_TRUE(FXErrorUtil::IsInt(list->RawItemExists(text, it), CSSNAP_ERR_NOT_FOUND));
    text = "/c";
    // Only "/c" remains at index 0, and the search leaves the iterator there.
    EXPECT_TRUE(FXErrorUtil::IsInt(list->ItemExists(text, it), CSSNAP_ERR_EXISTS));
    EXPECT_EQ(list->ItemListBegin(), it);
    text = "/a/x";
    // Adding and then removing "/a/x" works against the filtered list and leaves only "/c".
    ASSERT_FALSE(list->AddItem(text).IsError());
    ASSERT_FALSE(list->RemoveItem(text).IsError());
    EXPECT_EQ(std::vector<std::string>{"/c"}, Contents(list));
}

TEST_F(CsSnapContentTest, IncludeFilterAddsItsTextsInOrderThroughTheRules)
{
    CsSnapContentPtr list = Plain({"/b"});
    std::string filter = "/c";
    list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, filter);
    // Include texts go through AddItem in order and are appended after existing items. "/b" is
    // dropped as a duplicate and "/c/d" by the exclude filter "/c".
    ASSERT_FALSE(list->ApplyIncludeFilter(Plain({"/a", "/b", "/c/d", "/e"})).IsError());
    EXPECT_EQ((std::vector<std::string>{"/b", "/a", "/e"}), Contents(list));

    CsSnapContentPtr unix(new CsFileSystemUNIXSnapContent);
    // This table has no "/" mount, so "/nowhere" lies on no mount and fails with code 2. "/data/y"
    // would contract to "/data", which is already present.
    InjectMounts({{"/data", "xfs"}});
    CYqError result = unix->ApplyIncludeFilter(Plain({"/data/x", "/nowhere", "/data/y"}));
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 2));
    EXPECT_EQ(std::vector<std::string>{"/data"}, Contents(unix));
}

TEST_F(CsSnapContentTest, CopyStopsAtTheFirstFailureAndKeepsTheCallersVector)
{
    InjectMounts({{"/data", "xfs"}});
    CsSnapContentPtr list(new CsFileSystemUNIXSnapContent);
    std::vector<std::string> texts{"/data/a", "/data/b", "/nowhere", "/data2"};
    // "/data/b" contracts to "/data" and is dropped as a duplicate. "/nowhere" fails with code 2,
    // which Copy returns. Copy works on its own copies, so the caller's vector keeps the raw
    // texts, whereas AddItem rewrites its argument.
    CYqError result = list->Copy(texts);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 2));
    EXPECT_EQ(std::vector<std::string>{"/data"}, Contents(list));
    EXPECT_EQ((std::vector<std::string>{"/data/a", "/data/b", "/nowhere", "/data2"}), texts);
}

TEST_F(CsSnapContentTest, ItemsAreMastersWithTheListsItemOptions)
{
    struct Case {
        unsigned int options;
        unsigned int itemOptions;
    } cases[] = {{0, 0},
                 {CSSNAP_CONTENT_OPTION_ITEM_OPTION_1, 0x1},
                 {CSSNAP_CONTENT_OPTION_ITEM_OPTION_2, 0x2},
                 {CSSNAP_CONTENT_OPTION_ITEM_OPTION_1 | CSSNAP_CONTENT_OPTION_ITEM_OPTION_2, 0x3}};
    for (const Case& c : cases) {
        CsSnapContentPtr list = Plain();
        list->AddOptions(c.options);
        // The apply-filters option is always present besides the added bits.
        EXPECT_EQ(c.options | CSSNAP_CONTENT_OPTION_APPLY_FILTERS, list->GetOptions());
        std::string text = "/a";
        list->AddItem(text);
        // ITEM_OPTION_1 and ITEM_OPTION_2 on the list become item bits 0x1 and 0x2. Each item
        // added through a list is a content-group master item, which a bare CsSnapItem is not.
        EXPECT_EQ(c.itemOptions, (*list->ItemListBegin())->GetOptions());
        EXPECT_TRUE((*list->ItemListBegin())->IsContentGroupMasterItem());
    }
}

TEST_F(CsSnapContentTest, FailuresOfItemCreationAndOfTheItemReachTheCaller)
{
    NoItemsContent noItems;
    std::string text = "/a";
    // A null item from CreateItemObj turns into code 1 with the allocation message.
    CYqError result = noItems.AddItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_NE(std::string::npos, result.AsString().find("Failed to allocate snap content object."));

    CsSnapContentPtr share(new CsNASShareSnapContent);
    text = "/";
    // A share item cannot be built from "/". The list adds nothing and returns code 1.
    result = share->AddItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_EQ(4u, result.Details()->m_Frames.size());  // normalisation, SetItem, the base list, the share list
    EXPECT_TRUE(share->IsEmpty());

    text = "";
    // Empty text also ends with code 1.
    EXPECT_TRUE(FXErrorUtil::IsInt(share->AddItem(text), 1));
}

TEST_F(CsSnapContentTest, PlainListHasNoNestedContentButChecksItsArgument)
{
    CsSnapContentPtr list = Plain();
    list->AddOptions(CSSNAP_CONTENT_OPTION_NESTED_CONTENT);
    // Empty arguments are rejected with code 1. Valid ones succeed without reading the mount
    // table, and nothing is added.
    EXPECT_TRUE(FXErrorUtil::IsInt(list->AddNestedContent("", ""), 1));
    EXPECT_FALSE(list->AddNestedContent("/data", "/data").IsError());
    EXPECT_EQ(0u, Calls().Count("MountTable::Read"));
}

TEST_F(CsSnapContentTest, PrintContent)
{
    CsSnapContentPtr list = Plain();
    // An empty list logs "Content list is empty." and succeeds.
    ASSERT_FALSE(list->PrintContent().IsError());
    EXPECT_TRUE(m_Log->Contains("Content list is empty.", LOG_DETAIL));
    list.reset(new CsFileSystemUNIXSnapContent);
    std::string text = "mnt/a/x";
    list->AddItem(text);
    list->PrintContent();
    // The relative "mnt/a/x" gains a leading slash in its intermediate form and contracts to the
    // "/mnt/a" mount in its content form.
    EXPECT_TRUE(m_Log->Contains("Item [/mnt/a], intermediate item [/mnt/a/x], raw item [mnt/a/x].", LOG_DETAIL));
}

}  // namespace
