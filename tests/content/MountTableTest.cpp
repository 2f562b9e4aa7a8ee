#include <fstream>
#include <list>
#include <map>

#include <gtest/gtest.h>

#include "ContentTest.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/os/MountDetails.h"
#include "platform/os/ZtMntTab.h"
#include "platform/os/skipFS.h"
#include "tests/TempDir.h"

namespace {

class MountTableTest : public ContentTest {};

TEST_F(MountTableTest, SystemReaderDecodesEscapedBlanksInMountPoints)
{
    TempDir dir;
    const std::string file = dir.Path() + "/mtab";
    std::ofstream(file) << "/dev/sda1 / ext4 rw 0 0\n"
                        << "/dev/sdb1 /mnt/with\\040space xfs rw,relatime 0 0\n";
    MountTable::Instance().UseSystemTable(file);

    std::list<ZtMntTab::Entry> entries;
    ASSERT_FALSE(ZtMntTab::getAll(entries).IsError());
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("/mnt/with space", entries.back().mountDir);
    EXPECT_EQ("/dev/sdb1", entries.back().device);
    EXPECT_EQ("xfs", entries.back().fsType);
    EXPECT_EQ("rw,relatime", entries.back().options);
    EXPECT_EQ(1, entries.back().index);

    std::string mountPoint;
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/mnt/with space/x", mountPoint).IsError());
    EXPECT_EQ("/mnt/with space", mountPoint);
}

TEST_F(MountTableTest, ByDefaultReadsTheMachineTable)
{
    EXPECT_NE("injected", MountTable::Instance().Source());
    std::list<ZtMntTab::Entry> entries;
    ASSERT_FALSE(ZtMntTab::getAll(entries).IsError());
    ASSERT_FALSE(entries.empty());
    ZtMntTab::Entry root;
    ASSERT_TRUE(ZtMntTab::find("/", root));
    EXPECT_EQ("/", root.mountDir);
}

TEST_F(MountTableTest, AMissingTableFileIsAnErrorForEveryReader)
{
    MountTable::Instance().UseSystemTable("/nonexistent/mtab");
    std::map<int, mntfs_ent*> table;
    char reason[MOUNT_DETAILS_ERROR_SIZE];
    EXPECT_EQ(-1, GetMountDetails(table, reason, sizeof(reason)));
    EXPECT_NE(std::string::npos, std::string(reason).find("/nonexistent/mtab"));
    std::list<ZtMntTab::Entry> entries;
    EXPECT_TRUE(FXErrorUtil::IsErrNo(ZtMntTab::getAll(entries), ENOENT));
}

TEST_F(MountTableTest, OneProviderServesEveryReaderAndCountsTheReadings)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}});

    std::map<int, mntfs_ent*> table;
    char reason[MOUNT_DETAILS_ERROR_SIZE];
    EXPECT_EQ(2, GetMountDetails(table, reason, sizeof(reason)));
    std::list<ZtMntTab::Entry> entries;
    ZtMntTab::getAll(entries);
    ZtMntTab::Entry entry;
    ZtMntTab::find("/data/x", entry);
    bool found = false;
    EXPECT_EQ("xfs", skipFS::getInstance().GetFsType("/data/x", found));
    EXPECT_TRUE(found);
    std::string mountPoint;
    FXPath::ZTGetVolumeNameForVolumeMountPoint("/data/x", mountPoint);

    EXPECT_EQ(5u, Calls().Count("MountTable::Read"));
    FreeMountDetails(table);
    EXPECT_TRUE(table.empty());
}

TEST_F(MountTableTest, ResetBringsBackTheMachineTable)
{
    InjectMounts({{"/only", "ext4"}});
    EXPECT_EQ("injected", MountTable::Instance().Source());
    Calls().Reset();
    EXPECT_NE("injected", MountTable::Instance().Source());
}

TEST_F(MountTableTest, MountDetailsAreKeyedInTableOrderAndRefillReleasesTheOldEntries)
{
    InjectMounts({{"/", "ext4"}, {"/z", "xfs"}, {"/a", "nfs"}});
    std::map<int, mntfs_ent*> table;
    char reason[MOUNT_DETAILS_ERROR_SIZE];
    ASSERT_EQ(3, GetMountDetails(table, reason, sizeof(reason)));
    ASSERT_EQ(3, GetMountDetails(table, reason, sizeof(reason)));  // the first entries are released
    std::vector<std::string> order;
    for (const auto& entry : table) {
        order.push_back(entry.second->mnt_mountp + ":" + entry.second->mnt_fstype);
    }
    EXPECT_EQ((std::vector<std::string>{"/:ext4", "/z:xfs", "/a:nfs"}), order);
    EXPECT_STREQ("", reason);
    FreeMountDetails(table);
}

TEST_F(MountTableTest, AFailedReadingReachesTheCallerWithItsReason)
{
    InjectMounts({{"/", "ext4"}});
    Calls().FailFrom("MountTable::Read", 1, CallFailure{EIO, "table unreadable"});
    std::map<int, mntfs_ent*> table;
    char reason[MOUNT_DETAILS_ERROR_SIZE];
    EXPECT_EQ(-1, GetMountDetails(table, reason, sizeof(reason)));
    EXPECT_NE(std::string::npos, std::string(reason).find("table unreadable"));
    EXPECT_TRUE(table.empty());

    std::string mountPoint;
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::ZTGetVolumeNameForVolumeMountPoint("/x", mountPoint), EIO));
    ZtMntTab::Entry entry;
    EXPECT_FALSE(ZtMntTab::find("/x", entry));
}

TEST_F(MountTableTest, VolumeLookupGivesTheMountPointThatHoldsThePath)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/a", "xfs"}, {"/data", "nfs"}, {"/mnt/with space", "ext4"}});
    struct Case {
        std::string path;
        std::string mountPoint;
    } cases[] = {
        {"/data/x/y", "/data"},          {"/data", "/data"},
        {"/data/", "/data"},             {"/data//a/./b", "/data/a"},
        {"/data2/x", "/"},               {"/Data/x", "/"},
        {"/", "/"},                      {"/mnt/with space/f", "/mnt/with space"},
    };
    for (const Case& c : cases) {
        std::string mountPoint;
        ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint(c.path, mountPoint, true).IsError()) << c.path;
        EXPECT_EQ(c.mountPoint, mountPoint) << c.path;
    }
    bool found = false;
    EXPECT_EQ("nfs", skipFS::getInstance().GetFsType("/data/x", found));  // the mount on top
}

TEST_F(MountTableTest, VolumeLookupOfARelativePathStartsAtTheWorkingDirectory)
{
    InjectMounts({{"/", "ext4"}, {FXPath::MakeAbsolute("."), "xfs"}});
    std::string mountPoint;
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("sub/dir", mountPoint).IsError());
    EXPECT_EQ(ComparePath::Normalize(FXPath::MakeAbsolute(".")), mountPoint);
}

TEST_F(MountTableTest, VolumeLookupWithoutAHolder)
{
    InjectMounts({{"/data", "xfs"}});
    std::string mountPoint = "unchanged";
    EXPECT_TRUE(FXErrorUtil::IsInt(FXPath::ZTGetVolumeNameForVolumeMountPoint("/other/x", mountPoint, true), 2));
    EXPECT_EQ("unchanged", mountPoint);
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/other/x", mountPoint, false).IsError());
    EXPECT_EQ("", mountPoint);
    EXPECT_TRUE(FXErrorUtil::IsInt(FXPath::ZTGetVolumeNameForVolumeMountPoint("", mountPoint, false), 1));
    bool found = true;
    EXPECT_EQ("", skipFS::getInstance().GetFsType("/other/x", found));
    EXPECT_FALSE(found);
}

TEST(ComparePathTest, ComparesByComponentsAndCase)
{
    struct Case {
        const char* parent;
        const char* path;
        int expected;
    } cases[] = {
        {"/data", "/data/a", COMPARE_PATH_CHILD},     {"/data/", "/data/a/", COMPARE_PATH_CHILD},
        {"/", "/x", COMPARE_PATH_CHILD},              {"/data", "/data", COMPARE_PATH_SAME},
        {"/data", "/data/", COMPARE_PATH_SAME},       {"/data", "/data2", COMPARE_PATH_UNRELATED},
        {"/data", "/x/data/y", COMPARE_PATH_UNRELATED}, {"/Data", "/data/a", COMPARE_PATH_UNRELATED},
        {"/data/a", "/data", COMPARE_PATH_PARENT},    {"/data", nullptr, COMPARE_PATH_ERROR},
        {"/a/../b", "/b/c", COMPARE_PATH_UNRELATED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ComparePath::Check(c.parent, c.path)) << c.parent << " " << (c.path ? c.path : "null");
    }
}

TEST_F(MountTableTest, ComparePathFailsWhenScripted)
{
    Calls().FailNth("ComparePath::Check", 2);
    EXPECT_EQ(COMPARE_PATH_CHILD, ComparePath::Check("/a", "/a/b"));
    EXPECT_EQ(COMPARE_PATH_ERROR, ComparePath::Check("/a", "/a/b"));
}

TEST_F(MountTableTest, SamePathIsExactModuloDelimitersOrTheSameFile)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir.Path() + "/real").c_str(), 0700));
    ASSERT_EQ(0, symlink((dir.Path() + "/real").c_str(), (dir.Path() + "/link").c_str()));
    EXPECT_TRUE(FXPath::IsSamePathAs("/a/b/", "/a//b"));
    EXPECT_FALSE(FXPath::IsSamePathAs("/a/b", "/A/b"));
    EXPECT_FALSE(FXPath::IsSamePathAs("/a/b", "/a/bc"));
    EXPECT_TRUE(FXPath::IsSamePathAs(dir.Path() + "/link", dir.Path() + "/real"));
    EXPECT_EQ(4u, Calls().Count("FXPath::IsSamePathAs"));
}

TEST_F(MountTableTest, SkipListHoldsTheKernelAndMemoryFileSystems)
{
    EXPECT_TRUE(skipFS::getInstance().isSkipFS("proc"));
    EXPECT_TRUE(skipFS::getInstance().isSkipFS("tmpfs"));
    EXPECT_FALSE(skipFS::getInstance().isSkipFS("ext4"));
    EXPECT_FALSE(skipFS::getInstance().isSkipFS("PROC"));
    EXPECT_FALSE(skipFS::getInstance().isSkipFS(nullptr));
}

}  // namespace
