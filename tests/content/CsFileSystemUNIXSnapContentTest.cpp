/*
 * Tests the nested-content search of the UNIX file-system content list. With the nested option
 * set, adding a path also adds the mount points found below it, placed before the item itself. The
 * tests give each case a mount table of its own through ContentTest, script failures of named call
 * points, and read back the list, the call counts and the captured log. PlainRecursionContent
 * computes the same result by brute force, and the random test checks the real list against it.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "ContentTest.h"
#include "content/CsFileSystemUNIXSnapContent.h"
#include "content/CsFileSystemUNIXSnapItem.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/MountDetails.h"
#include "platform/os/skipFS.h"
#include "tests/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The nested search as a plain recursion with no memory of what it offered: every visible mount
// point below the path, in table order, goes through AddItem and is then searched again. Slow (it
// repeats itself exponentially on deep chains) but plainly right about which items result and
// in which order; the list under test must agree with it.
class PlainRecursionContent : public CsSnapContent {
public:
    // Releases the mount details that AddNestedContent read into m_Table, once, when the list is
    // destroyed.
    ~PlainRecursionContent() override { FreeMountDetails(m_Table); }
    // Builds the same item type as the list under test, so both lists print their items alike
    // through AsString.
    CsSnapItemPtr CreateItemObj() override { return CsSnapItemPtr(new CsFileSystemUNIXSnapItem); }
    // Searches below `intermediate` and passes each mount point it finds back through AddItem. An
    // empty `content` ends the search at once.
    CYqError AddNestedContent(const std::string& content, const std::string& intermediate) override
    {
        if (content.empty()) {
            return CYqError::Success();
        }
        // Reads the table only on the first search and keeps it until the destructor. A failed
        // read leaves the map empty, so the next search tries again.
        if (m_Table.empty()) {
            char reason[MOUNT_DETAILS_ERROR_SIZE];
            if (GetMountDetails(m_Table, reason, sizeof(reason)) < 0) {
                // The read's own reason text goes into an int error 1, and nothing is added.
                return FXErrorUtil::ErrorInt(FXLOC, 1, "%s", reason);
            }
        }
        // Keeps a mount point only if it is visible, lies strictly below the normalized path (not
        // equal to it), the path is absolute, and its type is not skipped. Example: searching
        // /data in the table /, /data, /data/a, /data/a/b finds /data/a and /data/a/b, in map
        // order.
        std::vector<std::string> found;
        for (const auto& entry : m_Table) {
            if (entry.second->mnt_visible && ComparePath::Normalize(intermediate)[0] == '/' &&
                ComparePath::IsSameOrBelow(entry.second->mnt_mountp, ComparePath::Normalize(intermediate)) &&
                entry.second->mnt_mountp != ComparePath::Normalize(intermediate) &&
                !skipFS::getInstance().isSkipFS(entry.second->mnt_fstype.c_str())) {
                found.push_back(entry.second->mnt_mountp);
            }
        }
        // AddItem takes a modifiable string, so each point goes through a copy. Each point is
        // searched again, so /data/a/b is met once from /data and again from /data/a; that repeat
        // is why deep chains are slow here.
        for (std::string copy : found) {
            CYqError result = AddItem(copy);
            // The first error ends the whole search, and items added before it stay in the list.
            if (result.IsError()) {
                return result;
            }
            result = AddNestedContent(copy, copy);
            if (result.IsError()) {
                return result;
            }
        }
        return CYqError::Success();
    }

private:
    // Mount entries keyed by int as GetMountDetails fills them; iterating in key order is what
    // "table order" means here.
    std::map<int, mntfs_ent*> m_Table;
};

class UNIXContentTest : public ContentTest {
protected:
    // A fresh list with only the nested option set. Each test builds a new one so that no mount
    // table read earlier is carried over.
    static CsSnapContentPtr Nested()
    {
        CsSnapContentPtr list(new CsFileSystemUNIXSnapContent);
        list->AddOptions(CSSNAP_CONTENT_OPTION_NESTED_CONTENT);
        return list;
    }
};

// Both table orders must give the same result: the deepest point first and the item last. Each
// nested point is added once, and the table is read once even though two levels are searched.
TEST_F(UNIXContentTest, NestedMountPointsComeFirstEachOnceWhateverTheTableOrder)
{
    const std::vector<std::vector<std::pair<std::string, std::string>>> tables = {
        {{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/data/a/b", "xfs"}},
        {{"/data/a/b", "xfs"}, {"/data/a", "xfs"}, {"/data", "xfs"}, {"/", "ext4"}},
    };
    for (const auto& table : tables) {
        // Counts and captured lines are cleared so each round's expectations see only that round.
        Calls().Reset();
        m_Log->Clear();
        InjectMounts(table);
        CsSnapContentPtr list = Nested();
        std::string text = "/data";
        ASSERT_FALSE(list->AddItem(text).IsError());
        EXPECT_EQ((std::vector<std::string>{"/data/a/b", "/data/a", "/data"}), Contents(list));
        EXPECT_EQ(1u, m_Log->Count("Adding [/data/a/b] to content."));
        EXPECT_EQ(1u, m_Log->Count("Adding [/data/a] to content."));
        EXPECT_EQ(1u, Calls().Count("GetMountDetails"));
        EXPECT_TRUE(m_Log->Contains("Loaded mount table to check for Nested Content", LOG_DETAIL));
        EXPECT_TRUE(m_Log->Contains("/data/a is a mount point of type xfs that is a child node of SC content item /data",
                                    LOG_DETAIL));
    }
}

TEST_F(UNIXContentTest, SiblingsKeepTheTableOrder)
{
    // The found points keep the table's order. In this table /data/a/b already comes before
    // /data/a, and /data/x falls between them.
    InjectMounts({{"/", "ext4"}, {"/data/a/b", "xfs"}, {"/data/x", "xfs"}, {"/data/a", "xfs"}, {"/data", "xfs"}});
    CsSnapContentPtr list = Nested();
    std::string text = "/data";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data/a/b", "/data/x", "/data/a", "/data"}), Contents(list));
}

TEST_F(UNIXContentTest, SkippedFileSystemTypeIsLeftOutButWhatLiesBelowItIsNot)
{
    // The tmpfs point is dropped but still searched, so /data/a/b below it is kept. The proc point
    // is dropped and logged exactly once.
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "tmpfs"}, {"/data/a/b", "xfs"}, {"/data/c", "proc"}});
    CsSnapContentPtr list = Nested();
    std::string text = "/data";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data/a/b", "/data"}), Contents(list));
    EXPECT_TRUE(m_Log->Contains(
        "/data/a is a mount point of type tmpfs that is a child node of SC content item /data skipped by ignoreFS rule",
        LOG_INFO));
    EXPECT_EQ(1u, m_Log->Count("/data/c is a mount point of type proc that is a child node of SC content item /data skipped"));
}

TEST_F(UNIXContentTest, FilteredMountPointIsSkippedAndStillSearchedBelow)
{
    // An excluded mount point, and the point below it, are both logged as filtered and left out.
    // The sibling /data/c is kept.
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/data/a/b", "xfs"}, {"/data/c", "xfs"}});
    CsSnapContentPtr list = Nested();
    std::string filter = "/data/a";
    list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, filter);
    std::string text = "/data";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data/c", "/data"}), Contents(list));
    EXPECT_TRUE(m_Log->Contains("Item [/data/a] filtered, skipping.", LOG_INFO));
    EXPECT_TRUE(m_Log->Contains("Item [/data/a/b] filtered, skipping.", LOG_INFO));

    // An inclusion below the filtered mount point keeps what it names.
    Calls().Reset();
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/data/a/b", "xfs"}, {"/data/a/c", "xfs"}});
    list = Nested();
    list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, filter);
    std::string keep = "/data/a/b";
    // With this inclusion the list holds /data/a/b and /data/a, while /data/a/c, which nothing
    // includes, stays out.
    list->AddFilterItem(BFILTER_NODE_STATE_INCLUDE_NO_PRUNE, keep);
    text = "/data";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data/a/b", "/data/a", "/data"}), Contents(list));
}

// Without the nested option there is no table read, so destroying the list has nothing to free.
TEST_F(UNIXContentTest, ListWithoutNestedOptionNeverReadsTheMountTable)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}});
    CsSnapContentPtr list(new CsFileSystemUNIXSnapContent);
    std::string text = "/data";
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ(std::vector<std::string>{"/data"}, Contents(list));
    EXPECT_EQ(0u, Calls().Count("GetMountDetails"));
    EXPECT_FALSE(m_Log->Contains("Loaded mount table"));
    list.reset();
    EXPECT_EQ(0u, Calls().Count("FreeMountDetails"));
}

TEST_F(UNIXContentTest, MountTableIsReadOncePerListAndReleasedWithIt)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/home", "ext4"}});
    CsSnapContentPtr list = Nested();
    // Four items share one table read. In the list, /home/u shows as /home and /srv/x as /, while
    // /data/a/z adds nothing beyond /data/a. The table is freed once, when the list goes.
    std::vector<std::string> texts{"/data", "/home/u", "/srv/x", "/data/a/z"};
    ASSERT_FALSE(list->Copy(texts).IsError());
    EXPECT_EQ((std::vector<std::string>{"/data/a", "/data", "/home", "/"}), Contents(list));
    EXPECT_EQ(1u, Calls().Count("GetMountDetails"));
    EXPECT_TRUE(m_Log->Contains("No Nested mount points found.", LOG_INFO));
    list.reset();
    EXPECT_EQ(1u, Calls().Count("FreeMountDetails"));
}

TEST_F(UNIXContentTest, UnreadableMountTableFailsTheItem)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}});
    // Only the first read fails (-1 with its reason), so the retry below reads the table again and
    // succeeds.
    Calls().FailNth("GetMountDetails", 1, CallFailure{-1, "no table here"});
    CsSnapContentPtr list = Nested();
    std::string text = "/data";
    CYqError result = list->AddItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_NE(std::string::npos, result.AsString().find("Failed to read mount information, error=no table here"));
    // The failed search keeps out the item itself as well as anything below it.
    EXPECT_TRUE(list->IsEmpty());
    // The table is read again at the next search, since none is held.
    ASSERT_FALSE(list->AddItem(text).IsError());
    EXPECT_EQ(std::vector<std::string>{"/data"}, Contents(list));
}

TEST_F(UNIXContentTest, FailureBelowAMountPointKeepsTheNestedItemsAddedBefore)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/data/b", "xfs"}, {"/data/b/c", "xfs"}});
    CsSnapContentPtr list = Nested();
    // Lookups: /data, /data/a, /data/b, then /data/b/c fails.
    Calls().FailNth("FXPath::ZTGetVolumeNameForVolumeMountPoint", 4, CallFailure{7, "lookup failed"});
    std::string text = "/data";
    CYqError result = list->AddItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 7));
    EXPECT_EQ(std::vector<std::string>{"/data/a"}, Contents(list));
    EXPECT_NE(std::string::npos, result.AsString().find("lookup failed"));

    // The failed search leaves every mount point free for the next one.
    ASSERT_FALSE(list->AddItem(text).IsError());
    // The retry adds only what is missing and does not add /data/a a second time.
    EXPECT_EQ((std::vector<std::string>{"/data/a", "/data/b/c", "/data/b", "/data"}), Contents(list));
}

TEST_F(UNIXContentTest, FailedAnswersThatDecideTheContentFailTheSearch)
{
    struct Case {
        const char* point;
        unsigned int nth;
        const char* error;
        std::vector<std::string> kept;  // nested items added before the failure
    } cases[] = {
        {"ComparePath::Check", 1, "Failed to compare mount point [/data/a] with [/data]", {}},
        {"ComparePath::Check", 2, "Failed to compare mount point [/data/p] with [/data]", {"/data/a"}},
        {"skipFS::isSkipFS", 2, "Failed to check the file-system type of mount point [/data/p]", {"/data/a"}},
    };
    for (const Case& c : cases) {
        Calls().Reset();
        InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/data/p", "proc"}});
        Calls().FailNth(c.point, c.nth, CallFailure{1, "no answer"});
        CsSnapContentPtr list = Nested();
        std::string text = "/data";
        CYqError result = list->AddItem(text);
        ASSERT_TRUE(result.IsError()) << c.point << " " << c.nth;
        EXPECT_NE(std::string::npos, result.AsString().find(c.error)) << result.AsString();
        // Neither the content item nor the proc mount is taken on a failed answer.
        EXPECT_EQ(c.kept, Contents(list)) << c.point << " " << c.nth;
    }
}

TEST_F(UNIXContentTest, ReadsTheMountTableOnceForAWholeListAndAgainOnlyAfterAChange)
{
    std::vector<std::pair<std::string, std::string>> mounts{{"/", "ext4"}};
    for (int m = 0; m < 20; ++m) {
        // The paths do not exist on the machine, so only the injected table gives them mount
        // points.
        mounts.push_back({"/zt-nonexistent/m" + std::to_string(m), "xfs"});
    }
    InjectMounts(mounts);
    CsSnapContentPtr list = Nested();
    // Skipping the duplicate check keeps all 500 texts. 500 texts + 20 nested points +
    // /zt-nonexistent itself = 521 items, from one table read.
    list->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    std::vector<std::string> texts;
    for (int i = 0; i < 500; ++i) {
        texts.push_back("/zt-nonexistent/m" + std::to_string(i % 20) + "/d" + std::to_string(i));
    }
    texts.push_back("/zt-nonexistent");  // a search that finds all twenty
    ASSERT_FALSE(list->Copy(texts).IsError());
    EXPECT_EQ(521u, list->Size());
    EXPECT_EQ(1u, Calls().Count("MountTable::Read"));

    // A new mount inside an item's path is a table change. The next item below it lands as that
    // mount point, at index 521, and costs exactly one more read.
    mounts.push_back({"/zt-nonexistent/m3/d3", "nfs"});
    InjectMounts(mounts);  // the machine's table changed
    std::vector<std::string> more{"/zt-nonexistent/m3/d3/f", "/zt-nonexistent/m4/f"};
    ASSERT_FALSE(list->Copy(more).IsError());
    EXPECT_EQ("/zt-nonexistent/m3/d3", Contents(list)[521]);
    EXPECT_EQ(2u, Calls().Count("MountTable::Read"));
}

// Folders and a link of the test's own: fs1/other -> ../fs2/target, and a mount below the target.
TEST_F(UNIXContentTest, NestedSearchLooksBelowWhereThePathReallyLeads)
{
    TempDir dir;
    // The real path is taken so the injected mount points match what the search resolves, even if
    // TMPDIR lies behind a link.
    const std::string base = RealPath(dir.Path());
    ASSERT_FALSE(base.empty());
    for (const char* sub : {"/fs1", "/fs2", "/fs2/target", "/fs2/target/inner"}) {
        ASSERT_EQ(0, mkdir((base + sub).c_str(), 0700)) << sub;
    }
    ASSERT_EQ(0, symlink("../fs2/target", (base + "/fs1/other").c_str()));
    InjectMounts({{"/", "ext4"}, {base + "/fs1", "xfs"}, {base + "/fs2", "xfs"}, {base + "/fs2/target/inner", "xfs"}});

    // Reached through the link or through "..", the item lands as the mount /fs2 that holds
    // target. Only inner is found below it; the /fs1 mount the text passes through is not.
    for (const std::string& text : {base + "/fs1/other", base + "/fs1/../fs2/target"}) {
        CsSnapContentPtr list = Nested();
        std::string copy = text;
        ASSERT_FALSE(list->AddItem(copy).IsError()) << text;
        EXPECT_EQ((std::vector<std::string>{base + "/fs2/target/inner", base + "/fs2"}), Contents(list)) << text;
    }
}

TEST_F(UNIXContentTest, TenDeepChainCostsLinearWork)
{
    // Builds /chain, /chain/0, /chain/0/1, and so on, ten mount points. Each is inserted at the
    // front of the expected list, so the deepest comes first.
    std::vector<std::pair<std::string, std::string>> table{{"/", "ext4"}};
    std::vector<std::string> expected;
    std::string path = "/chain";
    for (int depth = 0; depth < 10; ++depth) {
        table.push_back({path, "xfs"});
        expected.insert(expected.begin(), path);
        path += "/" + std::to_string(depth);
    }
    for (bool reversed : {false, true}) {
        for (unsigned int options : {0u, static_cast<unsigned int>(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK)}) {
            Calls().Reset();
            m_Log->Clear();
            auto order = table;
            if (reversed) {
                std::reverse(order.begin(), order.end());
            }
            InjectMounts(order);
            CsSnapContentPtr list = Nested();
            list->AddOptions(options);
            std::string text = "/chain";
            ASSERT_FALSE(list->AddItem(text).IsError());
            EXPECT_EQ(expected, Contents(list));
            // Each of the nine nested mount points is compared once and offered once.
            EXPECT_EQ(9u, Calls().Count("ComparePath::Check"));
            EXPECT_EQ(10u, Calls().Count("FXPath::ZTGetVolumeNameForVolumeMountPoint"));
            EXPECT_EQ(0u, m_Log->Count("already exists"));
        }
    }
}

TEST_F(UNIXContentTest, AgreesWithThePlainRecursionOnRandomMountTrees)
{
    // A fixed seed keeps every round reproducible.
    std::mt19937 random(20240611);
    const char* const names[] = {"a", "b", "c"};
    for (int round = 0; round < 200; ++round) {
        // A random set of mount points below /zt-nonexistent, in random table order, some of
        // a skipped type.
        std::vector<std::string> dirs{"/zt-nonexistent"};
        std::vector<std::pair<std::string, std::string>> table{{"/", "ext4"}};
        // Two to eight mounts per round. Each new one goes below a directory drawn earlier, so the
        // same directory can be drawn twice and appear twice in the table.
        const int mounts = 2 + static_cast<int>(random() % 7);
        for (int i = 0; i < mounts; ++i) {
            std::string dir = dirs[random() % dirs.size()] + "/" + names[random() % 3];
            dirs.push_back(dir);
            table.push_back({dir, random() % 6 == 0 ? "tmpfs" : "xfs"});
        }
        std::shuffle(table.begin(), table.end(), random);
        std::vector<std::string> texts;
        for (int i = 0; i < 3; ++i) {
            texts.push_back(dirs[random() % dirs.size()] + (random() % 2 ? "/x" : ""));
        }
        // One round in three also excludes a random directory, in both lists alike.
        std::string filter = random() % 3 == 0 ? dirs[random() % dirs.size()] : std::string();

        Calls().Reset();
        // Only errors are captured, to keep the log small over 200 rounds.
        m_Log->SetLogLevel(LOG_ERROR);
        InjectMounts(table);
        CsSnapContentPtr expected(new PlainRecursionContent);
        CsSnapContentPtr actual(new CsFileSystemUNIXSnapContent);
        for (const CsSnapContentPtr& list : {expected, actual}) {
            list->AddOptions(CSSNAP_CONTENT_OPTION_NESTED_CONTENT);
            if (!filter.empty()) {
                std::string line = filter;
                list->AddFilterItem(BFILTER_NODE_STATE_EXCLUDE, line);
            }
            std::vector<std::string> copy = texts;
            ASSERT_FALSE(list->Copy(copy).IsError());
        }
        ASSERT_EQ(Contents(expected), Contents(actual))
            << "table " << ::testing::PrintToString(table) << " texts " << ::testing::PrintToString(texts)
            << " filter " << filter;
    }
}

}  // namespace
