#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/sysmacros.h>

#include "ContentTest.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/os/MountDetails.h"
#include "platform/os/ZtMntTab.h"
#include "platform/os/skipFS.h"
#include "tests/TempDir.h"

namespace {

class MountTableTest : public ContentTest {
protected:
    // A real folder of the test with a child "a", and the device that holds it as mountinfo
    // writes it ("major:minor").
    static void MakeFolderOnItsDevice(const TempDir& dir, std::string& base, struct stat& status, std::string& devno)
    {
        base = RealPath(dir.Path());
        ASSERT_FALSE(base.empty());
        ASSERT_EQ(0, mkdir((base + "/a").c_str(), 0700));
        ASSERT_EQ(0, stat(base.c_str(), &status));
        devno = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    }
};

// What findmnt reads from a table file, one record per entry: source ("" for none), target,
// type, options. False when findmnt cannot be run here.
bool FindmntReads(const std::string& file, std::vector<std::vector<std::string>>& records)
{
    records.clear();
    const std::string command = "findmnt --tab-file '" + file + "' -J -o SOURCE,TARGET,FSTYPE,OPTIONS 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, got);
    }
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        return false;
    }
    if (out.empty()) {
        return true;  // nothing it could read
    }
    nlohmann::json json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded()) {
        return false;
    }
    for (const auto& fs : json["filesystems"]) {
        std::vector<std::string> record;
        for (const char* key : {"source", "target", "fstype", "options"}) {
            record.push_back(fs[key].is_string() ? fs[key].get<std::string>() : std::string());
        }
        records.push_back(record);
    }
    return true;
}

// One table line in either form, and what it must read as: the source, mount directory, type and
// options, and the device number of the mountinfo form; `refused` for a line no entry comes of.
TEST_F(MountTableTest, TableLinesReadAsFindmntReadsThem)
{
    // A mount directory a mount may have (under 4096 bytes) whose escaped line exceeds 8 KiB.
    std::string longDir = "/mnt/" + std::string(200, 'l');
    for (int i = 0; i < 11; ++i) {
        longDir += "/" + std::string(250, ' ');
    }
    std::string longEscaped;
    for (char c : longDir) {
        longEscaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    ASSERT_GT(longEscaped.size(), 8192u);
    ASSERT_LT(longDir.size(), 4096u);
    struct Case {
        const char* label;
        std::string line;
        bool refused;
        std::string source, mountDir, fsType, options;
        unsigned major, minor;
    } cases[] = {
        {"mtab form", "/dev/sdb1 /data xfs rw,relatime 0 0", false, "/dev/sdb1", "/data", "xfs", "rw,relatime", 0, 0},
        {"each escape in the target", "/dev/sdb1 /m\\040n\\011t\\012u\\134v\\043w xfs rw 0 0", false, "/dev/sdb1",
         "/m n\tt\nu\\v#w", "xfs", "rw", 0, 0},
        {"escapes in the source", "src\\043x\\134y\\040z /s tmpfs rw 0 0", false, "src#x\\y z", "/s", "tmpfs", "rw", 0, 0},
        {"\\\\ in options", "/dev/sdb1 /o xfs rw,opt=a\\\\b 0 0", false, "/dev/sdb1", "/o", "xfs", "rw,opt=a\\\\b", 0, 0},
        {"the trailing / of a target", "/dev/sdb1 /data/ xfs rw 0 0", false, "/dev/sdb1", "/data", "xfs", "rw", 0, 0},
        {"a line of one word", "bug", true, "", "", "", "", 0, 0},
        {"a line of two fields", "/dev/sdb1 /x", true, "", "", "", "", 0, 0},
        {"a line longer than 8 KiB", "/dev/sdc1 " + longEscaped + " ext4 rw 0 0", false, "/dev/sdc1", longDir, "ext4",
         "rw", 0, 0},
        {"mountinfo form", "36 25 8:17 / /data rw,relatime shared:1 - xfs /dev/sdb1 rw,attr2", false, "/dev/sdb1",
         "/data", "xfs", "rw,relatime,attr2", 8, 17},
        {"an empty source (mountinfo)", "67 47 0:41 / /tmp/e rw,relatime - tmpfs  rw", false, "", "/tmp/e", "tmpfs",
         "rw,relatime", 0, 41},
        {"escapes (mountinfo)", "68 47 0:42 / /s\\040p#\\134x rw - tmpfs src\\134\\043x rw,size=1024k", false,
         "src\\#x", "/s p#\\x", "tmpfs", "rw,size=1024k", 0, 42},
        {"a long line (mountinfo)", "69 47 0:43 / " + longEscaped + " rw - tmpfs long rw", false, "long", longDir,
         "tmpfs", "rw", 0, 43},
        {"a broken line (mountinfo)", "70 47 0:44 / /x rw", true, "", "", "", "", 0, 0},
    };
    TempDir dir;
    const std::string file = dir.Path() + "/table";
    for (const Case& c : cases) {
        ASSERT_GT(c.line.size(), 0u);
        {
            std::ofstream out(file, std::ios::trunc);
            out << c.line << "\n";
        }
        MountTable::Instance().UseSystemTable(file);
        m_Log->Clear();
        std::list<ZtMntTab::Entry> entries;
        ASSERT_FALSE(ZtMntTab::getAll(entries).IsError()) << c.label;
        std::vector<std::vector<std::string>> findmnt;
        const bool compared = FindmntReads(file, findmnt);
        if (c.refused) {
            EXPECT_TRUE(entries.empty()) << c.label;
            EXPECT_EQ(1u, Lines("Refused line 1 of the mount table [" + file + "]", LOG_ERROR).size()) << c.label;
            EXPECT_EQ(1u, Lines(c.line, LOG_ERROR).size()) << c.label << ": the log quotes the line";
            if (compared) {
                EXPECT_TRUE(findmnt.empty()) << c.label;
            }
            continue;
        }
        ASSERT_EQ(1u, entries.size()) << c.label;
        const ZtMntTab::Entry& entry = entries.front();
        EXPECT_EQ(c.source, entry.device) << c.label;
        EXPECT_EQ(c.mountDir, entry.mountDir) << c.label;
        EXPECT_EQ(c.fsType, entry.fsType) << c.label;
        EXPECT_EQ(c.options, entry.options) << c.label;
        EXPECT_EQ(c.major != 0 || c.minor != 0, entry.hasDeviceNumber) << c.label;
        EXPECT_EQ(makedev(c.major, c.minor), entry.deviceNumber) << c.label;
        EXPECT_TRUE(Lines("Refused", LOG_ERROR).empty()) << c.label;
        if (compared) {
            ASSERT_EQ(1u, findmnt.size()) << c.label;
            EXPECT_EQ(findmnt[0][0], entry.device) << c.label;
            EXPECT_EQ(ComparePath::Normalize(findmnt[0][1]), entry.mountDir) << c.label;
            EXPECT_EQ(findmnt[0][2], entry.fsType) << c.label;
            EXPECT_EQ(findmnt[0][3], entry.options) << c.label;
        }
        // A path on the entry binds to it, long or not.
        std::string mountPoint;
        ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint(c.mountDir + "/f", mountPoint, true).IsError())
            << c.label;
        EXPECT_EQ(c.mountDir, mountPoint) << c.label;
    }
}

TEST_F(MountTableTest, ABrokenLineIsLeftOutAndTheRestIsRead)
{
    MountTable::Instance().InjectText("/dev/sda1 / ext4 rw 0 0\nbug\n/dev/sdb1 /data xfs rw 0 0\n");
    std::list<ZtMntTab::Entry> entries;
    ASSERT_FALSE(ZtMntTab::getAll(entries).IsError());
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("/data", entries.back().mountDir);
    EXPECT_EQ(1, entries.back().index);
    EXPECT_EQ((std::vector<std::string>{"Refused line 2 of the mount table [injected]: cannot parse [bug]"}),
              Lines("Refused", LOG_ERROR));
}

// A large table reads the same whole as in small pieces: every good line in order, in the form
// its first line has, and each broken line refused under its own number, wherever it falls.
TEST_F(MountTableTest, ALargeTableIsReadWholeInEitherForm)
{
    struct Form {
        const char* label;
        std::function<std::string(int)> line;
    };
    const Form forms[] = {
        {"mountinfo", [](int i) {
             return std::to_string(100 + i) + " 1 0:" + std::to_string(50 + i) + " / /m/" + std::to_string(i) +
                    " rw,relatime - tmpfs tmp" + std::to_string(i) + " rw,size=4k\n";
         }},
        {"mtab", [](int i) { return "tmp" + std::to_string(i) + " /m/" + std::to_string(i) + " tmpfs rw 0 0\n"; }},
    };
    const std::set<int> broken = {2, 257, 513, 999};  // 1-based; 257 and 513 open a piece of 256
    for (const Form& form : forms) {
        std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (std::string(form.label) == "mtab") {
            text = "/dev/sda1 / ext4 rw 0 0\n";
        }
        std::vector<int> expected;
        for (int number = 2; number <= 3000; ++number) {
            if (broken.count(number) != 0) {
                text += "bug " + std::to_string(number) + "\n";
            } else {
                text += form.line(number);
                expected.push_back(number);
            }
        }
        std::vector<MountTableEntry> entries;
        size_t refused = 0;
        const std::string source = std::string("big ") + form.label;
        ASSERT_FALSE(MountTable::Parse(text, source, entries, &refused).IsError()) << form.label;
        EXPECT_EQ(broken.size(), refused) << form.label;
        ASSERT_EQ(expected.size() + 1, entries.size()) << form.label;
        EXPECT_EQ("/", entries[0].mountDir) << form.label;
        for (size_t i = 0; i < expected.size(); ++i) {
            const MountTableEntry& entry = entries[i + 1];
            ASSERT_EQ("/m/" + std::to_string(expected[i]), entry.mountDir) << form.label;
            EXPECT_EQ("tmp" + std::to_string(expected[i]), entry.device) << form.label;
            EXPECT_EQ("tmpfs", entry.fsType) << form.label;
            EXPECT_EQ(std::string(form.label) == "mountinfo", entry.hasDeviceNumber) << form.label;
        }
        std::vector<std::string> lines;
        for (int number : broken) {
            lines.push_back("Refused line " + std::to_string(number) + " of the mount table [" + source + "]: cannot parse [bug " +
                            std::to_string(number) + "]");
        }
        EXPECT_EQ(lines, Lines("of the mount table [" + source + "]", LOG_ERROR)) << form.label;
    }
}

// Injected mountinfo lines model the machine: a folder under a mount that a later mount hides
// is bound to the mount on top where its device says so, and without device numbers (the mtab
// form) by the longest mount directory.
TEST_F(MountTableTest, TheMountOfThePathsDeviceHoldsItAndAHiddenMountHoldsNothing)
{
    TempDir dir;
    std::string base;
    struct stat status;
    std::string devno;
    ASSERT_NO_FATAL_FAILURE(MakeFolderOnItsDevice(dir, base, status, devno));
    // base is (as far as the table says) a mount of the device that really holds it, over-mounting
    // an older mount on base whose child base/a it hides; 9:9 is a device nothing is on.
    MountTable::Instance().InjectText("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "2 1 9:9 / " + base + " rw - xfs /dev/old rw\n"
                                      "3 2 9:8 / " + base + "/a rw - xfs /dev/hidden rw\n"
                                      "4 2 " + devno + " / " + base + " rw - tmpfs none rw\n");
    std::string mountPoint;
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint(base + "/a/f", mountPoint).IsError());
    EXPECT_EQ(base, mountPoint);
    ZtMntTab::Entry entry;
    ASSERT_TRUE(ZtMntTab::find(base + "/a", entry));
    EXPECT_EQ("none", entry.device);
    bool found = false;
    EXPECT_EQ("tmpfs", skipFS::getInstance().GetFsType(base + "/a/no/such", found));
    std::map<int, mntfs_ent*> table;
    char reason[MOUNT_DETAILS_ERROR_SIZE];
    ASSERT_EQ(4, GetMountDetails(table, reason, sizeof(reason)));
    EXPECT_EQ((std::vector<bool>{true, false, false, true}),
              (std::vector<bool>{table[0]->mnt_visible, table[1]->mnt_visible, table[2]->mnt_visible,
                                 table[3]->mnt_visible}));
    EXPECT_EQ(status.st_dev, table[3]->mnt_devno);
    FreeMountDetails(table);

    // The same table without device numbers: the path as written decides, the last entry on a
    // directory is on top, and the hidden child still wins by its longer directory.
    MountTable::Instance().InjectText("/dev/sda1 / ext4 rw 0 0\n/dev/old " + base + " xfs rw 0 0\n/dev/hidden " +
                                      base + "/a xfs rw 0 0\nnone " + base + " tmpfs rw 0 0\n");
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint(base + "/x", mountPoint).IsError());
    EXPECT_EQ(base, mountPoint);
    ASSERT_TRUE(ZtMntTab::find(base + "/x", entry));
    EXPECT_EQ("none", entry.device);
    ASSERT_TRUE(ZtMntTab::find(base + "/a/x", entry));
    EXPECT_EQ("/dev/hidden", entry.device);
}

// The device decides before the depth: a visible mount of another device deeper on the path (as
// the table says; really base/a is a folder of base's device) does not take the path from the
// mount of its own device. By the path alone it would.
TEST_F(MountTableTest, APathBindsToItsOwnDevicesMountOverADeeperVisibleMountOfAnother)
{
    TempDir dir;
    std::string base;
    struct stat status;
    std::string devno;
    ASSERT_NO_FATAL_FAILURE(MakeFolderOnItsDevice(dir, base, status, devno));
    const std::string other = major(status.st_dev) == 9 && minor(status.st_dev) == 8 ? "9:7" : "9:8";
    MountTable::Instance().InjectText("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "2 1 " + devno + " / " + base + " rw - tmpfs own rw\n"
                                      "3 2 " + other + " / " + base + "/a rw - xfs /dev/other rw\n");
    MountTable::SnapshotPtr table;
    ASSERT_FALSE(MountTable::Instance().Read(table).IsError());
    ASSERT_EQ(3u, table->Entries().size());
    ASSERT_TRUE(table->Entries()[2].visible) << "the deeper mount of the other device is visible";

    for (const std::string& path : {base + "/a", base + "/a/f", base + "/a/no/such"}) {
        SCOPED_TRACE(path);
        const MountTableEntry* holder = nullptr;
        ASSERT_FALSE(MountTable::FindHolderOf(*table, path, holder).IsError());
        ASSERT_NE(nullptr, holder);
        EXPECT_EQ(base, holder->mountDir);
        EXPECT_EQ(status.st_dev, holder->deviceNumber);
        std::string mountPoint;
        ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint(path, mountPoint, true).IsError());
        EXPECT_EQ(base, mountPoint);
        ZtMntTab::Entry entry;
        ASSERT_TRUE(ZtMntTab::find(path, entry));
        EXPECT_EQ("own", entry.device);
        bool found = false;
        EXPECT_EQ("tmpfs", skipFS::getInstance().GetFsType(path, found));
        EXPECT_TRUE(found);
    }
    // By the path alone the deeper mount holds it: the case differs only in the device rule.
    const MountTableEntry* byPath = table->FindHolder(base + "/a/f");
    ASSERT_NE(nullptr, byPath);
    EXPECT_EQ(base + "/a", byPath->mountDir);
}

TEST_F(MountTableTest, TheIdentityOfAFileSystemIsItsDeviceNumber)
{
    MountTable::Instance().InjectText("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "2 1 0:41 / /t1 rw - tmpfs none rw\n"
                                      "3 1 0:42 / /t2 rw - tmpfs none rw\n"
                                      "4 1 0:41 /sub /b rw - tmpfs none rw\n");
    std::list<ZtMntTab::Entry> entries;
    ASSERT_FALSE(ZtMntTab::getAll(entries).IsError());
    std::vector<std::string> identities;
    for (const ZtMntTab::Entry& entry : entries) {
        identities.push_back(entry.Identity());
    }
    EXPECT_EQ((std::vector<std::string>{"devno:8:1", "devno:0:41", "devno:0:42", "devno:0:41"}), identities);
    EXPECT_EQ("/sub", entries.back().root);
    MountTableEntry injected;
    injected.device = "/dev/test0";
    EXPECT_EQ("device:/dev/test0", injected.Identity());
}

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

    EXPECT_EQ(1u, Calls().Count("MountTable::Read"));  // one reading serves them all
    FreeMountDetails(table);
    EXPECT_TRUE(table.empty());
}

TEST_F(MountTableTest, ReadsAgainOnlyAfterAChangeOrWhenAsked)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}});
    std::string mountPoint;
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/data/x" + std::to_string(i), mountPoint).IsError());
    }
    EXPECT_EQ(1u, Calls().Count("MountTable::Read"));

    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}, {"/data/x7", "nfs"}});  // a change
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/data/x7/f", mountPoint).IsError());
    EXPECT_EQ("/data/x7", mountPoint);
    EXPECT_EQ(2u, Calls().Count("MountTable::Read"));

    MountTable::SnapshotPtr table;
    MountTable::Instance().Invalidate();
    ASSERT_FALSE(MountTable::Instance().Read(table).IsError());
    ASSERT_FALSE(MountTable::Instance().Read(table).IsError());
    EXPECT_EQ(3u, Calls().Count("MountTable::Read"));
    ASSERT_FALSE(MountTable::Instance().ReadFresh(table).IsError());
    EXPECT_EQ(4u, Calls().Count("MountTable::Read"));

    // A failed reading keeps nothing: the next lookup reads again.
    MountTable::Instance().Invalidate();
    Calls().FailNth("MountTable::Read", 5, CallFailure{EIO, "table unreadable"});
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::ZTGetVolumeNameForVolumeMountPoint("/data/x", mountPoint), EIO));
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/data/x", mountPoint).IsError());
    EXPECT_EQ(6u, Calls().Count("MountTable::Read"));
}

TEST_F(MountTableTest, ATableFileIsReadAgainWhenItChanges)
{
    TempDir dir;
    const std::string file = dir.Path() + "/mtab";
    std::ofstream(file) << "/dev/sda1 / ext4 rw 0 0\n";
    MountTable::Instance().UseSystemTable(file);
    std::string mountPoint;
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/srv/x/y", mountPoint).IsError());
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/srv/x/y", mountPoint).IsError());
    EXPECT_EQ("/", mountPoint);
    EXPECT_EQ(1u, Calls().Count("MountTable::Read"));

    std::ofstream(file, std::ios::app) << "/dev/sdb1 /srv/x xfs rw 0 0\n";
    ASSERT_FALSE(FXPath::ZTGetVolumeNameForVolumeMountPoint("/srv/x/y", mountPoint).IsError());
    EXPECT_EQ("/srv/x", mountPoint);
    EXPECT_EQ(2u, Calls().Count("MountTable::Read"));
}

// A mountinfo field with its octal escapes ("\040" for a blank) read back.
std::string Unescaped(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Takes off, in the calling process's own mount namespace, every mount a test body cannot need:
// all but those on the way to the folder of the tests' temporary folders (TMPDIR) and /proc,
// where the table and the namespace are read. The copy of a mount of the machine is not safe from
// the machine: when another process removes the folder that mount sits on (another test's
// mount, say), the kernel takes the copy off here too, and the table the body counts readings of
// changes under it. Mounts that came as one unit from the machine cannot be taken off in a user
// namespace (a test that is not root): there they stay.
void TakeOffMountsNotOnTheWay()
{
    const char* tmp = getenv("TMPDIR");
    char* real = realpath(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", nullptr);
    const std::string folder = real != nullptr ? real : "/tmp";
    free(real);
    std::ifstream table("/proc/self/mountinfo");
    std::vector<std::string> others;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, dir;
        if (!(fields >> id >> parent >> devno >> root >> dir)) {
            continue;
        }
        dir = Unescaped(dir);
        const bool onTheWay = dir == "/" || dir == folder ||
                              (folder.compare(0, dir.size(), dir) == 0 && folder.size() > dir.size() &&
                               folder[dir.size()] == '/');
        if (!onTheWay && dir != "/proc") {
            others.push_back(dir);
        }
    }
    // Each at its own folder, the later first: of mounts stacked on one folder each goes in turn,
    // and a mount taken off with the one below it is simply no longer found.
    for (auto it = others.rbegin(); it != others.rend(); ++it) {
        umount2(it->c_str(), MNT_DETACH);
    }
}

// Runs `body` in a child process in a mount namespace of its own (with a user namespace where
// the test is not root), so that its mounts vanish with it, and that holds only the mounts on
// the way to the tests' temporary folder (TakeOffMountsNotOnTheWay): no mount the machine makes
// or takes off reaches its table, which changes only as the body changes it. The child writes
// what failed, one line each, to the returned text; `skipped` is set with the reason when no
// namespace can be made.
std::string InPrivateMountNamespace(const std::function<void(std::string& failures)>& body, std::string& skipped)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        skipped = "no pipe";
        return std::string();
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string failures;
        // Root needs no user namespace, in which the machine's mounts could not be taken off.
        bool own = geteuid() == 0 && unshare(CLONE_NEWNS) == 0;
        if (!own && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
            own = true;
        }
        if (!own) {
            failures = "SKIP: no mount namespace of our own: " + std::string(strerror(errno));
        }
        if (failures.empty() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failures = "SKIP: the namespace's mounts cannot be made private: " + std::string(strerror(errno));
        }
        if (failures.empty()) {
            TakeOffMountsNotOnTheWay();
            CallPoints::Instance().Reset();  // the table of this namespace, read afresh
            body(failures);
        }
        size_t done = 0;
        while (done < failures.size()) {
            ssize_t wrote = write(pipeFds[1], failures.data() + done, failures.size() - done);
            if (wrote <= 0) {
                break;
            }
            done += static_cast<size_t>(wrote);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
        out.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "the child did not end normally\n" + out;
    }
    if (out.compare(0, 6, "SKIP: ") == 0) {
        skipped = out.substr(6);
        return std::string();
    }
    return out;
}

// The kernel's own change signal, seen in a mount namespace of a child process of its own, where
// an unprivileged user may mount.
TEST_F(MountTableTest, AMountInTheMachineTableIsSeenThroughTheKernelsSignal)
{
    TempDir dir;
    const std::string base = RealPath(dir.Path());
    ASSERT_FALSE(base.empty());
    const std::string mountDir = base + "/m";
    ASSERT_EQ(0, mkdir(mountDir.c_str(), 0700));

    std::string skipped;
    const std::string failures = InPrivateMountNamespace(
        [&](std::string& failed) {
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    failed += what + "\n";
                }
            };
            std::string mountPoint;
            bool looked = true;
            for (int i = 0; i < 50; ++i) {
                looked = looked && !FXPath::ZTGetVolumeNameForVolumeMountPoint(mountDir + "/f", mountPoint).IsError();
            }
            check(looked, "a lookup failed before the mount");
            check(mountPoint != mountDir, "the mount is shown before it is made");
            check(CallPoints::Instance().Count("MountTable::Read") == 1, "the table was read more than once before the mount");
            if (mount("none", mountDir.c_str(), "tmpfs", 0, nullptr) != 0) {
                failed += std::string("cannot mount: ") + strerror(errno) + "\n";
                return;
            }
            for (int i = 0; i < 50; ++i) {
                looked = looked && !FXPath::ZTGetVolumeNameForVolumeMountPoint(mountDir + "/f", mountPoint).IsError();
            }
            check(looked, "a lookup failed after the mount");
            check(mountPoint == mountDir, "the new mount was not seen: " + mountPoint);
            check(CallPoints::Instance().Count("MountTable::Read") == 2,
                  "the table was not read exactly once more after the mount");
        },
        skipped);
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
    EXPECT_EQ("", failures);
}

// Real mounts, each path bound to the mount that holds it by every lookup:
//   base/t          tmpfs "none", with sub/ and sub/deep/
//   base/u          tmpfs "none" (another file system of the same source text)
//   base/b          a bind mount of base/t/sub
//   base/o          tmpfs over-mounted: the first holds a/ with a mount on it, the second hides both
//   base/e          tmpfs with an empty source
//   base/<long>     tmpfs on a directory whose table line exceeds 8 KiB
//   base/link       -> t/sub (a link into a mount)
TEST_F(MountTableTest, RealMountsAreBoundToTheMountThatHoldsThem)
{
    TempDir dir;
    const std::string base = RealPath(dir.Path());
    ASSERT_FALSE(base.empty());
    std::string longDir = base;
    for (int i = 0; i < 11; ++i) {
        longDir += "/" + std::string(250, ' ');
    }
    for (const std::string& folder : {base + "/t", base + "/u", base + "/b", base + "/o", base + "/e"}) {
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700)) << folder;
    }
    std::filesystem::create_directories(longDir);
    ASSERT_EQ(0, symlink("t/sub", (base + "/link").c_str()));

    std::string skipped;
    const std::string failures = InPrivateMountNamespace(
        [&](std::string& failed) {
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    failed += what + "\n";
                }
            };
            auto mounted = [&](const char* source, const std::string& target, const char* type, unsigned long flags) {
                if (mount(source, target.c_str(), type, flags, nullptr) != 0) {
                    failed += "cannot mount " + target + ": " + strerror(errno) + "\n";
                    return false;
                }
                return true;
            };
            if (!mounted("none", base + "/t", "tmpfs", 0) || !mounted("none", base + "/u", "tmpfs", 0) ||
                mkdir((base + "/t/sub").c_str(), 0700) != 0 || mkdir((base + "/t/sub/deep").c_str(), 0700) != 0 ||
                !mounted((base + "/t/sub").c_str(), base + "/b", nullptr, MS_BIND) ||
                !mounted("first", base + "/o", "tmpfs", 0) || mkdir((base + "/o/a").c_str(), 0700) != 0 ||
                !mounted("inner", base + "/o/a", "tmpfs", 0) || !mounted("second", base + "/o", "tmpfs", 0) ||
                mkdir((base + "/o/a").c_str(), 0700) != 0 || !mounted("", base + "/e", "tmpfs", 0) ||
                !mounted("long", longDir, "tmpfs", 0)) {
                return;
            }
            struct Case {
                const char* label;
                std::string path;
                std::string mountPoint;
                std::string source;
            } cases[] = {
                {"a file of a mount", base + "/t/sub/f", base + "/t", "none"},
                {"another mount of the same source text", base + "/u/f", base + "/u", "none"},
                {"a bind mount", base + "/b/deep/f", base + "/b", "none"},
                {"a link into a mount", base + "/link/deep", base + "/t", "none"},
                {"\"..\" out of a bind mount", base + "/b/../t/sub", base + "/t", "none"},
                {"a folder under an over-mounted mount", base + "/o/a/f", base + "/o", "second"},
                {"an empty source", base + "/e/f", base + "/e", ""},
                {"a long mount path", longDir + "/f", longDir, "long"},
                {"the parent of them all", base + "/x", "", ""},
            };
            ZtMntTab::Entry parent;
            check(ZtMntTab::find(base, parent), "the parent of the test folder has no mount");
            for (Case& c : cases) {
                if (c.mountPoint.empty()) {
                    c.mountPoint = parent.mountDir;
                    c.source = parent.device;
                }
                std::string mountPoint;
                CYqError result = FXPath::ZTGetVolumeNameForVolumeMountPoint(c.path, mountPoint, true);
                check(!result.IsError(), std::string(c.label) + ": the lookup failed: " + result.AsString());
                check(mountPoint == c.mountPoint, std::string(c.label) + ": bound to [" + mountPoint + "]");
                ZtMntTab::Entry entry;
                const bool found = ZtMntTab::find(c.path, entry);
                check(found && entry.mountDir == c.mountPoint && entry.device == c.source,
                      std::string(c.label) + ": find gives [" + entry.mountDir + "] of [" + entry.device + "]");
                bool typed = false;
                const std::string type = skipFS::getInstance().GetFsType(c.path, typed);
                check(typed && type == entry.fsType, std::string(c.label) + ": the type is [" + type + "]");
            }
            ZtMntTab::Entry t, u, b;
            check(ZtMntTab::find(base + "/t", t) && ZtMntTab::find(base + "/u", u) && ZtMntTab::find(base + "/b", b),
                  "the mounts are not found");
            check(t.Identity() != u.Identity(), "two tmpfs of one source text are one file system");
            check(t.Identity() == b.Identity(), "a bind mount is another file system");
            std::map<int, mntfs_ent*> table;
            char reason[MOUNT_DETAILS_ERROR_SIZE];
            int hidden = 0;
            if (GetMountDetails(table, reason, sizeof(reason)) > 0) {
                for (const auto& entry : table) {
                    if (entry.second->mnt_mountp == base + "/o/a" || entry.second->mnt_special == "first") {
                        hidden += entry.second->mnt_visible ? 100 : 1;
                    }
                }
            }
            FreeMountDetails(table);
            check(hidden == 2, "the over-mounted mounts are not both hidden");
            check(CallPoints::Instance().Count("MountTable::Read") == 1, "the table was read more than once");
        },
        skipped);
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
    EXPECT_EQ("", failures);
}

// What a lookup of the machine's table answers for a path: the mount point, or the error.
std::string VolumeOf(const std::string& path)
{
    std::string mountPoint;
    CYqError result = FXPath::ZTGetVolumeNameForVolumeMountPoint(path, mountPoint, true);
    return result.IsError() ? "error: " + result.AsString() : mountPoint;
}

std::string SourceOf(const std::string& path)
{
    ZtMntTab::Entry entry;
    return ZtMntTab::find(path, entry) ? entry.device : "(none)";
}

unsigned int Readings()
{
    return CallPoints::Instance().Count("MountTable::Read");
}

// Nothing of a path is remembered between lookups: each binds the path as the kernel walks it
// then, through a folder swapped for a link, a mount made on a folder or taken off it, and a
// mount moved; the table is read again only where a mount changed.
//   base/x          a folder of the parent file system, then a link to t/x
//   base/t          tmpfs holding x/f
//   base/y          a folder, then a mount
//   base/o          tmpfs "lower" over-mounted by tmpfs "upper", then "upper" taken off
//   base/p          tmpfs, moved to base/q
TEST_F(MountTableTest, EachLookupBindsThePathAsTheKernelWalksItThen)
{
    TempDir dir;
    const std::string base = RealPath(dir.Path());
    ASSERT_FALSE(base.empty());
    for (const char* folder : {"/x", "/t", "/y", "/o", "/p", "/q"}) {
        ASSERT_EQ(0, mkdir((base + folder).c_str(), 0700)) << folder;
    }
    std::ofstream(base + "/x/f") << "data";

    std::string skipped;
    const std::string failures = InPrivateMountNamespace(
        [&](std::string& failed) {
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    failed += what + "\n";
                }
            };
            auto mounted = [&](const char* source, const std::string& target) {
                if (mount(source, target.c_str(), "tmpfs", 0, nullptr) != 0) {
                    failed += "cannot mount " + target + ": " + strerror(errno) + "\n";
                    return false;
                }
                return true;
            };
            if (!mounted("t", base + "/t") || mkdir((base + "/t/x").c_str(), 0700) != 0 ||
                !mounted("lower", base + "/o") || !mounted("upper", base + "/o") || !mounted("p", base + "/p")) {
                return;
            }
            std::ofstream(base + "/t/x/f") << "data";
            ZtMntTab::Entry parent;
            check(ZtMntTab::find(base, parent), "the parent of the test folder has no mount");

            check(VolumeOf(base + "/x/f") == parent.mountDir, "a file of a plain folder: " + VolumeOf(base + "/x/f"));
            check(rename((base + "/x").c_str(), (base + "/x.old").c_str()) == 0 &&
                      symlink("t/x", (base + "/x").c_str()) == 0,
                  "cannot swap the folder for a link");
            check(VolumeOf(base + "/x/f") == base + "/t",
                  "a folder swapped for a link into a mount: " + VolumeOf(base + "/x/f"));
            check(Readings() == 1, "the table was read again though no mount changed");

            check(VolumeOf(base + "/y") == parent.mountDir, "a plain folder: " + VolumeOf(base + "/y"));
            if (!mounted("y", base + "/y")) {
                return;
            }
            check(VolumeOf(base + "/y") == base + "/y", "a mount made on a folder: " + VolumeOf(base + "/y"));
            check(Readings() == 2, "the new mount was not read exactly once");

            check(SourceOf(base + "/o") == "upper", "an over-mount: " + SourceOf(base + "/o"));
            check(umount2((base + "/o").c_str(), MNT_DETACH) == 0, "cannot take the over-mount off");
            check(SourceOf(base + "/o") == "lower", "the mount below an over-mount taken off: " + SourceOf(base + "/o"));

            check(VolumeOf(base + "/p") == base + "/p", "a mount: " + VolumeOf(base + "/p"));
            check(mount((base + "/p").c_str(), (base + "/q").c_str(), nullptr, MS_MOVE, nullptr) == 0,
                  std::string("cannot move a mount: ") + strerror(errno));
            usleep(2000);  // past the interval of the change check
            check(VolumeOf(base + "/q") == base + "/q", "a mount moved: " + VolumeOf(base + "/q"));
            check(VolumeOf(base + "/p") == parent.mountDir, "the folder a mount left: " + VolumeOf(base + "/p"));

            const unsigned int before = Readings();
            MountTable::Instance().Invalidate();
            check(VolumeOf(base + "/q") == base + "/q", "after Invalidate: " + VolumeOf(base + "/q"));
            check(Readings() == before + 1, "Invalidate did not make the next lookup read");
        },
        skipped);
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
    EXPECT_EQ("", failures);
}

// A change of the process's mount namespace is a change of the table, for a whole-table reader
// and for a lookup alike, though the namespace left never signals one. A lookup through a mount
// that no reading here can hold (one of the namespace left, reached through a descriptor) reads
// the table once, not at each lookup.
TEST_F(MountTableTest, ANamespaceChangeIsATableChange)
{
    TempDir dir;
    const std::string base = RealPath(dir.Path());
    ASSERT_FALSE(base.empty());
    for (const char* folder : {"/n1", "/n2", "/old"}) {
        ASSERT_EQ(0, mkdir((base + folder).c_str(), 0700)) << folder;
    }

    std::string skipped;
    const std::string failures = InPrivateMountNamespace(
        [&](std::string& failed) {
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    failed += what + "\n";
                }
            };
            // Another namespace, private, with a tmpfs on `target`.
            auto enter = [&](const std::string& target) {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("none", target.c_str(), "tmpfs", 0, nullptr) != 0) {
                    failed += "cannot mount " + target + " in another namespace: " + strerror(errno) + "\n";
                    return false;
                }
                return true;
            };
            if (mount("old", (base + "/old").c_str(), "tmpfs", 0, nullptr) != 0) {
                failed += std::string("cannot mount: ") + strerror(errno) + "\n";
                return;
            }
            const int held = open((base + "/old").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ZtMntTab::Entry parent;
            check(ZtMntTab::find(base, parent), "the parent of the test folder has no mount");
            check(VolumeOf(base + "/n1") == parent.mountDir && VolumeOf(base + "/n2") == parent.mountDir,
                  "the folders are mounted before the change");
            check(Readings() == 1, "the table was read more than once");

            if (!enter(base + "/n1")) {
                return;
            }
            std::list<ZtMntTab::Entry> all;
            check(!ZtMntTab::getAll(all).IsError(), "the table cannot be read in another namespace");
            bool seen = false;
            for (const ZtMntTab::Entry& entry : all) {
                seen = seen || entry.mountDir == base + "/n1";
            }
            check(seen, "a whole-table reader gives the table of the namespace left");
            check(Readings() == 2, "the table of the new namespace was not read once");

            if (!enter(base + "/n2")) {
                return;
            }
            check(VolumeOf(base + "/n2") == base + "/n2",
                  "a lookup binds by the table of the namespace left: " + VolumeOf(base + "/n2"));
            check(Readings() == 3, "the table of the third namespace was not read once");

            const std::string throughHeld = "/proc/self/fd/" + std::to_string(held);
            VolumeOf(throughHeld);
            VolumeOf(throughHeld);
            VolumeOf(throughHeld);
            check(Readings() <= 4, "a mount outside the table makes each lookup read it: " + std::to_string(Readings()));
            close(held);
        },
        skipped);
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
    EXPECT_EQ("", failures);
}

// Real folders and links in a folder of the test's own, over a table that mounts two of them:
//   fs1/            a file system:  dir/, up -> .. (fs1's parent), other -> ../fs2/target,
//                                   chain -> other (a link to a link), gone -> ../fs2/missing,
//                                   loop -> loop
//   fs2/            another one:    target/sub/
class PathBindingTest : public MountTableTest {
protected:
    void SetUp() override
    {
        MountTableTest::SetUp();
        m_Base = RealPath(m_Dir.Path());
        ASSERT_FALSE(m_Base.empty());
        for (const char* dir : {"/fs1", "/fs1/dir", "/fs2", "/fs2/target", "/fs2/target/sub"}) {
            ASSERT_EQ(0, mkdir((m_Base + dir).c_str(), 0700)) << dir;
        }
        const std::pair<const char*, const char*> links[] = {
            {"..", "/fs1/up"},          {"../fs2/target", "/fs1/other"}, {"other", "/fs1/chain"},
            {"../fs2/missing", "/fs1/gone"}, {"loop", "/fs1/loop"},
        };
        for (const auto& link : links) {
            ASSERT_EQ(0, symlink(link.first, (m_Base + link.second).c_str())) << link.second;
        }
        InjectMounts({{"/", "ext4"}, {m_Base + "/fs1", "xfs"}, {m_Base + "/fs2", "nfs"}});
    }

    TempDir m_Dir;
    std::string m_Base;
};

TEST_F(PathBindingTest, APathIsBoundToTheFileSystemThatReallyHoldsIt)
{
    struct Case {
        const char* label;
        std::string path;
        std::string mountPoint;
        std::string fsType;
    } cases[] = {
        {"plain", m_Base + "/fs1/dir/file", m_Base + "/fs1", "xfs"},
        {"\"..\" out of a file system", m_Base + "/fs1/../fs2/target", m_Base + "/fs2", "nfs"},
        {"\"..\" through a link", m_Base + "/fs1/dir/../up/fs2", m_Base + "/fs2", "nfs"},
        {"a link into another file system", m_Base + "/fs1/other/sub", m_Base + "/fs2", "nfs"},
        {"a link to a link", m_Base + "/fs1/chain/sub/f", m_Base + "/fs2", "nfs"},
        {"a missing tail", m_Base + "/fs1/other/no/such/file", m_Base + "/fs2", "nfs"},
        {"\"..\" within a missing tail", m_Base + "/fs1/no/../../fs2/x", m_Base + "/fs2", "nfs"},
        {"a dangling link", m_Base + "/fs1/gone/x", m_Base + "/fs2", "nfs"},
        {"the mount point itself", m_Base + "/fs2/", m_Base + "/fs2", "nfs"},
        {"\"/\"", "/", "/", "ext4"},
    };
    for (const Case& c : cases) {
        std::string mountPoint;
        CYqError result = FXPath::ZTGetVolumeNameForVolumeMountPoint(c.path, mountPoint, true);
        ASSERT_FALSE(result.IsError()) << c.label << ": " << result.AsString();
        EXPECT_EQ(c.mountPoint, mountPoint) << c.label;
        ZtMntTab::Entry entry;
        ASSERT_TRUE(ZtMntTab::find(c.path, entry)) << c.label;
        EXPECT_EQ(c.mountPoint, entry.mountDir) << c.label;
        bool found = false;
        EXPECT_EQ(c.fsType, skipFS::getInstance().GetFsType(c.path, found)) << c.label;
        EXPECT_TRUE(found) << c.label;
    }
}

TEST_F(PathBindingTest, ALinkLoopIsAnErrorNotAVolume)
{
    std::string mountPoint = "unchanged";
    CYqError result = FXPath::ZTGetVolumeNameForVolumeMountPoint(m_Base + "/fs1/loop/x", mountPoint, false);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, ELOOP)) << result.AsString();
    EXPECT_EQ("unchanged", mountPoint);
    ZtMntTab::Entry entry;
    EXPECT_FALSE(ZtMntTab::find(m_Base + "/fs1/loop", entry));
    bool found = true;
    result = ZtMntTab::find(m_Base + "/fs1/loop", entry, found);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, ELOOP)) << result.AsString();
    EXPECT_FALSE(found);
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
    bool found = true;
    CYqError result = ZtMntTab::find("/x", entry, found);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EIO)) << result.AsString();
    EXPECT_NE(std::string::npos, result.AsString().find("table unreadable")) << result.AsString();
    EXPECT_FALSE(found);
}

TEST_F(MountTableTest, TheCheckedFindGivesTheWholeHolderOrTheReason)
{
    InjectMounts({{"/", "ext4"}, {"/data", "xfs"}});
    ZtMntTab::Entry entry;
    bool found = false;
    ASSERT_FALSE(ZtMntTab::find("/data/../data/x", entry, found).IsError());
    ASSERT_TRUE(found);
    EXPECT_EQ("/data", entry.mountDir);
    EXPECT_EQ("xfs", entry.fsType);
    EXPECT_EQ("/dev/test1", entry.device);
    EXPECT_EQ("device:/dev/test1", entry.Identity());

    // A table that holds nothing at "/" leaves a path outside every mount unheld: no error.
    InjectMounts({{"/data", "xfs"}});
    ZtMntTab::Entry untouched;
    untouched.mountDir = "unchanged";
    ASSERT_FALSE(ZtMntTab::find("/srv/x", untouched, found).IsError());
    EXPECT_FALSE(found);
    EXPECT_EQ("unchanged", untouched.mountDir);

    // An empty path is an error and reads nothing; a scripted failure keeps its code.
    const unsigned int readings = Calls().Count("MountTable::Read");
    EXPECT_TRUE(ZtMntTab::find("", entry, found).IsError());
    EXPECT_FALSE(found);
    EXPECT_EQ(readings, Calls().Count("MountTable::Read"));
    Calls().FailNth("ZtMntTab::find", Calls().Count("ZtMntTab::find") + 1, CallFailure{EACCES, "no table for you"});
    CYqError result = ZtMntTab::find("/data/x", entry, found);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EACCES)) << result.AsString();
    EXPECT_FALSE(found);
    EXPECT_TRUE(ZtMntTab::find("/data/x", entry));  // only the scripted call failed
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
