/*
 * Tests the snapshot item classes, whose SetItem passes raw text through type discovery,
 * normalisation to an intermediate form and contraction to a content form. The content form is
 * kept as the logical form and written back into the caller's string. ScriptedItem overrides the
 * three steps to show their order and how a failing step stops the pipeline. UNIXItemTest builds a
 * real directory, file and links in a temporary directory that the injected mount table treats as
 * a mount of its own. The cache and NAS cases show the parsing of their own text formats.
 */
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ContentTest.h"
#include "NothrowAllocation.h"
#include "content/CsFileSystemUNIXCacheSnapItem.h"
#include "content/CsFileSystemUNIXSnapItem.h"
#include "content/CsNASShareSnapItem.h"
#include "content/CsSnapItem.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "tests/TempDir.h"

namespace {

class CsSnapItemTest : public ContentTest {
protected:
    void TearDown() override
    {
        // Clears pending allocation failures so an unused FailNext cannot leak into a later test.
        NothrowAllocation::Clear();
        ContentTest::TearDown();
    }
};

// An item whose steps can be made to fail or to change the text, to show the pipeline's order.
class ScriptedItem : public CsSnapItem {
public:
    bool failType = false;
    // The type is written before any failure, so the failure test can show that SetItem does not
    // keep a type from a failing step.
    CYqError DiscoverType(const std::string&, int& type) override
    {
        type = 42;
        return failType ? FXErrorUtil::ErrorInt(FXLOC, 9, "type unknown") : CYqError::Success();
    }
    // Each step appends its own marker, so the stored forms show which steps ran and in what
    // order.
    CYqError NormalizeItem(std::string& text) override
    {
        text += "/norm";
        return CYqError::Success();
    }
    CYqError ContractItem(std::string& text) override
    {
        text += "/contracted";
        return CYqError::Success();
    }
};

TEST_F(CsSnapItemTest, EmptyTextFailsAndLeavesTheItemEmpty)
{
    CsSnapItem item;
    std::string text;
    // Empty text fails with code 1 and "Invalid parameter", and nothing is stored.
    CYqError result = item.SetItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_NE(std::string::npos, result.AsString().find("Invalid parameter"));
    EXPECT_EQ("", item.AsRawString());
    EXPECT_EQ("", item.AsString());
    EXPECT_EQ(0, item.GetType());
}

TEST_F(CsSnapItemTest, PlainItemKeepsTheTextInAllFourForms)
{
    CsSnapItem item;
    std::string text = "Some/Text/";
    // The base class steps leave the text as it is, so all four forms are equal, the type is 0,
    // the item is not a master, and the arch file id is 0.
    ASSERT_FALSE(item.SetItem(text).IsError());
    EXPECT_EQ("Some/Text/", item.AsRawString());
    EXPECT_EQ("Some/Text/", item.AsIntermediateString());
    EXPECT_EQ("Some/Text/", item.AsString());
    EXPECT_EQ("Some/Text/", item.AsLogicalString());
    EXPECT_EQ(0, item.GetType());
    EXPECT_FALSE(item.IsContentGroupMasterItem());
    EXPECT_EQ(0u, item.GetArchFileID());
    EXPECT_TRUE(m_Log->Contains(
        "Setting item [Some/Text/], intermediate [Some/Text/], raw [Some/Text/], logical [Some/Text/], type [0]",
        LOG_INFO));
}

TEST_F(CsSnapItemTest, CallersStringHoldsTheContentFormAndTheStepsRunInOrder)
{
    ScriptedItem item;
    std::string text = "x";
    // The raw form is the input and the intermediate form is after NormalizeItem. The content and
    // logical forms are after ContractItem, and the caller's string ends in that content form.
    ASSERT_FALSE(item.SetItem(text).IsError());
    EXPECT_EQ("x/norm/contracted", text);
    EXPECT_EQ("x", item.AsRawString());
    EXPECT_EQ("x/norm", item.AsIntermediateString());
    EXPECT_EQ("x/norm/contracted", item.AsString());
    EXPECT_EQ("x/norm/contracted", item.AsLogicalString());
    EXPECT_EQ(42, item.GetType());
}

TEST_F(CsSnapItemTest, FailedTypeDiscoveryKeepsTheRawFormAndTheType)
{
    ScriptedItem item;
    item.failType = true;
    std::string text = "x";
    // The error keeps the step's code 9. Normalisation never runs, so the intermediate form stays
    // empty. The type stays 0 even though the step wrote 42.
    CYqError result = item.SetItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 9));
    EXPECT_EQ(2u, result.Details()->m_Frames.size());  // the step's frame and SetItem's
    EXPECT_EQ("x", item.AsRawString());
    EXPECT_EQ("", item.AsIntermediateString());
    EXPECT_EQ(0, item.GetType());
}

TEST_F(CsSnapItemTest, CopyTakesFormsAndTypeButKeepsTheLogicalForm)
{
    CsSnapItemPtr other(new ScriptedItem);
    std::string text = "x";
    other->SetItem(text);
    CsSnapItem item;
    // This logical form is set before the Copy and must survive it.
    item.SetLogicalItem("/auto/mount");
    // Copy takes the raw, intermediate and content forms and the type, but not the logical form. A
    // null source gives code 1.
    ASSERT_FALSE(item.Copy(other).IsError());
    EXPECT_EQ("x", item.AsRawString());
    EXPECT_EQ("x/norm", item.AsIntermediateString());
    EXPECT_EQ("x/norm/contracted", item.AsString());
    EXPECT_EQ(42, item.GetType());
    EXPECT_EQ("/auto/mount", item.AsLogicalString());
    EXPECT_TRUE(FXErrorUtil::IsInt(item.Copy(CsSnapItemPtr()), 1));
}

TEST_F(CsSnapItemTest, VolumeSnapshotRecordIsCreatedOnceAndRetriedAfterAFailedAllocation)
{
    CsSnapItem item;
    // The first GetSMVolSnap allocation fails, giving an empty pointer and an error log. The next
    // call retries and succeeds, and later calls return that same object.
    NothrowAllocation::FailNext(1);
    EXPECT_FALSE(item.GetSMVolSnap());
    EXPECT_TRUE(m_Log->Contains("Failed to allocate SM vol snap info content object.", LOG_ERROR));
    SMVolSnapInfoPtr first = item.GetSMVolSnap();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), item.GetSMVolSnap().get());
}

TEST_F(CsSnapItemTest, UncPathPrefixesCountCase)
{
    CsSnapItem item;
    // "UNC-NT_" counts only at the start or after one slash, and only in that case. "//" also
    // counts. The prefix is not matched deeper in a path.
    EXPECT_TRUE(item.IsUncPath("UNC-NT_server/share"));
    EXPECT_TRUE(item.IsUncPath("/UNC-NT_server/share"));
    EXPECT_TRUE(item.IsUncPath("//server/share"));
    EXPECT_FALSE(item.IsUncPath("unc-nt_server/share"));
    EXPECT_FALSE(item.IsUncPath("/unc-nt_server/share"));
    EXPECT_FALSE(item.IsUncPath("/data/UNC-NT_x"));
}

// The UNIX item over real files in a temporary directory that the injected table makes a
// mount point of its own.
class UNIXItemTest : public CsSnapItemTest {
protected:
    // Creates a directory, a file, a link to the directory and a link to a missing target. m_Root
    // is mounted last, so every item under it contracts to m_Root.
    void SetUp() override
    {
        CsSnapItemTest::SetUp();
        m_Root = m_Dir.Path();
        ASSERT_EQ(0, mkdir((m_Root + "/dir").c_str(), 0700));
        ASSERT_EQ(0, close(creat((m_Root + "/file").c_str(), 0600)));
        ASSERT_EQ(0, symlink((m_Root + "/dir").c_str(), (m_Root + "/link").c_str()));
        ASSERT_EQ(0, symlink((m_Root + "/missing").c_str(), (m_Root + "/dangling").c_str()));
        InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/mnt/a", "xfs"}, {m_Root, "ext4"}});
    }

    TempDir m_Dir;
    std::string m_Root;
};

TEST_F(UNIXItemTest, PipelineTable)
{
    struct Case {
        std::string text;
        std::string intermediate;
        std::string content;
        int type;
    } cases[] = {
        {"/", "/", "/", CSSNAP_ITEM_TYPE_ROOT},
        {m_Root + "/dir", m_Root + "/dir", m_Root, CSSNAP_ITEM_TYPE_DIRECTORY},
        {m_Root + "/dir/", m_Root + "/dir/", m_Root, CSSNAP_ITEM_TYPE_DIRECTORY},
        {m_Root, m_Root, m_Root, CSSNAP_ITEM_TYPE_DIRECTORY},
        {m_Root + "/file", m_Root + "/file", m_Root, CSSNAP_ITEM_TYPE_FILE},
        {m_Root + "/link", m_Root + "/link", m_Root, CSSNAP_ITEM_TYPE_DIRECTORY},
        // A link that leads nowhere and a path that does not exist keep the construction type.
        {m_Root + "/dangling", m_Root + "/dangling", m_Root, CSSNAP_ITEM_TYPE_DIRECTORY},
        {"/mnt/a/x/y", "/mnt/a/x/y", "/mnt/a", CSSNAP_ITEM_TYPE_DIRECTORY},
        {"/mnt/a/", "/mnt/a/", "/mnt/a", CSSNAP_ITEM_TYPE_DIRECTORY},
        {"/mnt/ab", "/mnt/ab", "/", CSSNAP_ITEM_TYPE_DIRECTORY},
        {"data/dir", "/data/dir", "/data", CSSNAP_ITEM_TYPE_DIRECTORY},
        {"/dev/null", "/dev/null", "/dev/null", CSSNAP_ITEM_TYPE_CHAR_DEVICE},
        {"/dev/null/", "/dev/null/", "/dev/null", CSSNAP_ITEM_TYPE_CHAR_DEVICE},
    };
    // "/mnt/ab" is not under "/mnt/a" and falls to "/". The relative "data/dir" gains a leading
    // slash in its intermediate form. A link to the directory is typed by its target, which is
    // logged below. "/dev/null" keeps its own path, without a trailing slash, as its content form.
    for (const Case& c : cases) {
        CsFileSystemUNIXSnapItem item;
        std::string text = c.text;
        ASSERT_FALSE(item.SetItem(text).IsError()) << c.text;
        EXPECT_EQ(c.text, item.AsRawString()) << c.text;
        EXPECT_EQ(c.intermediate, item.AsIntermediateString()) << c.text;
        EXPECT_EQ(c.content, item.AsString()) << c.text;
        EXPECT_EQ(c.content, item.AsLogicalString()) << c.text;
        EXPECT_EQ(c.content, text) << c.text;
        EXPECT_EQ(c.type, item.GetType()) << c.text;
    }
    EXPECT_TRUE(m_Log->Contains("Link Found, checking " + m_Root + "/dir instead", LOG_TRACE));
}

TEST_F(UNIXItemTest, BlockDeviceKeepsItsOwnPath)
{
    std::string device;
    // Takes the first block device under /dev and skips the test on machines without one.
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        if (entry.is_block_file()) {
            device = entry.path().string();
            break;
        }
    }
    if (device.empty()) {
        GTEST_SKIP() << "no block device on this machine";
    }
    CsFileSystemUNIXSnapItem item;
    std::string text = device + "/";
    // With the trailing slash added, a block device still contracts to its own path rather than to
    // a mount point.
    ASSERT_FALSE(item.SetItem(text).IsError());
    EXPECT_EQ(CSSNAP_ITEM_TYPE_BLOCK_DEVICE, item.GetType());
    EXPECT_EQ(device, item.AsString());
}

TEST_F(UNIXItemTest, PlusKeepsTheTextRelativeAndItIsLookedUpFromTheWorkingDirectory)
{
    CsFileSystemUNIXSnapItem item;
    std::string text = "+data";
    // The "+" is stripped and the text stays relative. The content form is found from the working
    // directory, as the expected value computed below shows.
    ASSERT_FALSE(item.SetItem(text).IsError());
    EXPECT_EQ("data", item.AsIntermediateString());
    std::string expected;
    FXPath::ZTGetVolumeNameForVolumeMountPoint(FXPath::MakeAbsolute("data"), expected);
    EXPECT_EQ(expected, item.AsString());
}

TEST_F(UNIXItemTest, TwoPathsOnOneFileSystemHaveTheSameContentForm)
{
    CsFileSystemUNIXSnapItem first;
    CsFileSystemUNIXSnapItem second;
    std::string a = "/mnt/a/one";
    std::string b = "/mnt/a/two/three";
    // Both paths lie under the "/mnt/a" mount, so both contract to it.
    first.SetItem(a);
    second.SetItem(b);
    EXPECT_EQ("/mnt/a", first.AsString());
    EXPECT_EQ(first.AsString(), second.AsString());
}

TEST_F(UNIXItemTest, PathThatNoMountHoldsFailsTheItem)
{
    // This table has no "/" mount, so the path lies on no mount.
    InjectMounts({{"/data", "xfs"}});
    CsFileSystemUNIXSnapItem item;
    std::string text = "/elsewhere/x";
    // The lookup failure comes back as code 2. The caller's text and the content form are left
    // unchanged.
    CYqError result = item.SetItem(text);
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 2));
    EXPECT_NE(std::string::npos,
              result.AsString().find("Failed to get the volume name for mount point [/elsewhere/x], error="));
    EXPECT_EQ("/elsewhere/x", text);
    EXPECT_EQ("", item.AsString());
}

TEST_F(CsSnapItemTest, CacheLines)
{
    // Keys may be in any case and any order, and values are trimmed of spaces and tabs. A relative
    // directory gains a leading slash. Exactly three fields are needed, though an unknown key
    // among the three leaves the name empty. Empty or blank values fail, and so does a missing
    // DIRECTORY. The type is directory even when the line fails.
    InjectMounts({{"/", "ext4"}, {"/cache", "xfs"}});
    struct Case {
        std::string line;
        std::string category;
        std::string name;
        std::string intermediate;  // empty: the line fails
        std::string error;
    } cases[] = {
        {"CATEGORY=DB|NAME=x|DIRECTORY=/cache/db", "DB", "x", "/cache/db", ""},
        {"directory=/cache/db|name=x|category=DB", "DB", "x", "/cache/db", ""},
        {"CATEGORY= Journal |NAME=\tj |DIRECTORY= /cache/jrn ", "Journal", "j", "/cache/jrn", ""},
        {"CATEGORY=WIJ|NAME=w|DIRECTORY=cache/wij", "WIJ", "w", "/cache/wij", ""},
        {"CATEGORY=DB|OTHER=y|DIRECTORY=/d", "DB", "", "/d", ""},
        {"CATEGORY=DB|DIRECTORY=/cache/db", "", "", "", "Failed to split Item [CATEGORY=DB|DIRECTORY=/cache/db]"},
        {"CATEGORY=DB|NAME=x|DIRECTORY=/a|X=y", "", "", "", "Failed to split Item"},
        {"CATEGORY=|NAME=x|DIRECTORY=/cache/db", "", "", "",
         "Failed to split option [CATEGORY=] in arguments [CATEGORY=|NAME=x|DIRECTORY=/cache/db]"},
        {"CATEGORY=DB|NAME=x|DIRECTORY=  ", "", "", "", "Failed to split option [DIRECTORY=]"},
        {"CATEGORY=DB|NAME=x|PATH=/cache", "", "", "", "No DIRECTORY in Item"},
    };
    for (const Case& c : cases) {
        CsFileSystemUNIXCacheSnapItem item;
        std::string text = c.line;
        CYqError result = item.SetItem(text);
        EXPECT_EQ(c.line, item.AsRawString()) << c.line;
        EXPECT_EQ(CSSNAP_ITEM_TYPE_DIRECTORY, item.GetType()) << c.line;
        if (c.intermediate.empty()) {
            EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << c.line;
            EXPECT_NE(std::string::npos, result.AsString().find(c.error)) << c.line << ": " << result.AsString();
            EXPECT_EQ("", item.AsString()) << c.line;
            continue;
        }
        ASSERT_FALSE(result.IsError()) << c.line << ": " << result.AsString();
        EXPECT_EQ(c.category, item.GetCategory()) << c.line;
        EXPECT_EQ(c.name, item.GetName()) << c.line;
        EXPECT_EQ(c.intermediate, item.AsIntermediateString()) << c.line;
        std::string mount;
        // The expected content form comes from the same mount lookup over the injected table.
        FXPath::ZTGetVolumeNameForVolumeMountPoint(c.intermediate, mount);
        EXPECT_EQ(mount, item.AsString()) << c.line;
    }
}

TEST_F(CsSnapItemTest, CacheParserKeepsTheLastValueOfARepeatedKeyAndLeavesAbsentOnesAlone)
{
    CsFileSystemUNIXCacheSnapItem item;
    std::string category = "before";
    std::string name = "before";
    std::string directory = "before";
    // The parser alone accepts an empty field and a line without three fields. A repeated key
    // keeps its last value, and keys that are absent leave the caller's strings untouched.
    ASSERT_FALSE(item.ParseUNIXCacheSnapItem("NAME=a||NAME=b", category, name, directory).IsError());
    EXPECT_EQ("before", category);
    EXPECT_EQ("b", name);
    EXPECT_EQ("before", directory);
}

TEST_F(CsSnapItemTest, NASExportPaths)
{
    struct Case {
        std::string text;
        std::string content;
    } cases[] = {
        {"host/export/dir", "/host/export/dir"},
        {"host/export/dir/", "/host/export/dir"},
        {"/host/export/dir//", "/host/export/dir"},
        {"+host/export/dir", "host/export/dir"},
        {"Host/Export", "/Host/Export"},
    };
    // Share paths gain a leading slash, lose trailing slashes and keep their case. A "+" keeps the
    // text as given without the slash. Every share item is typed NAS share.
    for (const Case& c : cases) {
        CsNASShareSnapItem item;
        std::string text = c.text;
        ASSERT_FALSE(item.SetItem(text).IsError()) << c.text;
        EXPECT_EQ(c.text, item.AsRawString());
        EXPECT_EQ(c.content, item.AsIntermediateString());
        EXPECT_EQ(c.content, item.AsString());
        EXPECT_EQ(c.content, item.AsLogicalString());
        EXPECT_EQ(CSSNAP_ITEM_TYPE_NAS_SHARE, item.GetType());
    }
    EXPECT_EQ(0u, Calls().Count("MountTable::Read"));  // a share is not looked up locally

    CsNASShareSnapItem item;
    // Slashes alone leave no share path and fail with code 1, and the caller's text is kept.
    std::string text = "///";
    EXPECT_TRUE(FXErrorUtil::IsInt(item.SetItem(text), 1));
    EXPECT_EQ("///", text);
}

}  // namespace
