// Real mounts through the stand-in mount program: each share is a local folder bind-mounted on
// its auto-mount folder, so the mount table of the machine shows what the job mounted. Skipped
// with the reason where no bind mount can be made.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/os/ZtProcess.h"
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"
#include "tests/StandInTest.h"
#include "tests/unix/NasAutoMountHarness.h"
#include "unix/CsFileSystemNASShareAutoMount.h"
#include "unix/CsFileSystemNASShareAutoMountRecord.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string StandInProgram() { return std::string(ZT_BUILD_DIR) + "/fixtures/nfsmount/ztnfsmount"; }

// Why no bind mount can be made here, "" when one can: tried once on two folders of `temp`.
std::string WhyNoBindMount(const std::string& temp)
{
    if (geteuid() != 0) {
        return "bind mounts need root";
    }
    std::string from = temp + "/probe-from";
    std::string to = temp + "/probe-to";
    mkdir(from.c_str(), 0700);
    mkdir(to.c_str(), 0700);
    std::string why;
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = std::string("no bind mount possible: ") + strerror(errno);
    } else {
        umount2(to.c_str(), UMOUNT_NOFOLLOW);
    }
    rmdir(from.c_str());
    rmdir(to.c_str());
    return why;
}

// The share text and option checks, which need no mount.
class NasShareMountRequest : public StandInTest {};

TEST_F(NasShareMountRequest, RefusesBadSharesBeforeAnythingRuns)
{
    const char* bad[] = {":/vol/data",      "-oremount:/vol/data", "filer1\n:/vol/data", "filer1/vol/data",
                         "filer1:vol/data", "filer/1:/vol",        "",                   "[fd00::1:/vol",
                         "[]:/vol",         "[fd00::zz]:/vol",     "[fd00::1]x:/vol",    "[fd00::1]:vol",
                         "fd00::1:/vol"};
    ZTSnapOSUtilNASShare osUtil;
    for (const char* share : bad) {
        CYqError result = osUtil.MountNASShare(share, "/nonexistent/AutoMnt_2_1_1_1", "vers=3", "");
        EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EINVAL)) << share;
        EXPECT_TRUE(Says(result, "NAS share [")) << result.AsString();
    }
    EXPECT_TRUE(Says(osUtil.MountNASShare(":/vol", "/x", "", ""), "empty host part"));
    EXPECT_TRUE(Says(osUtil.MountNASShare("-o:/vol", "/x", "", ""), "starting with \"-\""));
    EXPECT_TRUE(Says(osUtil.MountNASShare("a\tb:/vol", "/x", "", ""), "control character"));
    // Options the mount program reads specially (a quote would run over the commas after it and
    // swallow ",nosuid,nodev") are refused without showing them.
    for (const char* options : {"mode=\"0755", "a='b'", "x\\y", "vers=3\r"}) {
        CYqError refused = osUtil.MountNASShare("filer1:/vol/data", "/x", options, "");
        EXPECT_TRUE(FXErrorUtil::IsErrNo(refused, EINVAL)) << options;
        EXPECT_TRUE(Says(refused, "Mount options for NAS share [filer1:/vol/data] are refused")) << refused.AsString();
        EXPECT_EQ(std::string::npos, refused.AsString().find(options)) << refused.AsString();
    }
    EXPECT_EQ(0u, Calls().Count("ZtProcess::Start"));
    for (const char* good : {"filer1:/vol/data", "[fd00::1]:/vol/a", "[::ffff:10.0.0.1]:/v", "10.0.0.1:/vol"}) {
        EXPECT_FALSE(ZTSnapOSUtilNASShare::ValidateShare(good).IsError()) << good;
    }
}

TEST_F(NasShareMountRequest, SafetyOptionsAlwaysComeLast)
{
    struct Row {
        const char* options;
        const char* expected;
    } rows[] = {{"", "nosuid,nodev"}, {"vers=3", "vers=3,nosuid,nodev"}, {"suid,dev", "suid,dev,nosuid,nodev"}};
    for (const Row& row : rows) {
        std::vector<std::string> expected = {"-t", "nfs", "-o", row.expected, "--", "-host:/x", "/mnt/a"};
        EXPECT_EQ(expected, ZTSnapOSUtilNASShare::MountArguments("-host:/x", "/mnt/a", row.options));
    }
}

// A failed mount keeps the program's status and error output; the options are never logged.
TEST_F(NasShareMountRequest, AFailedMountKeepsTheProgramsAnswer)
{
    TempDir temp;
    std::string folder = temp.Path() + "/AutoMnt_2_1_1_1";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ZTConfigStore::Instance().SetString("FileSystemAgent", "sNASShareMountProgram", StandInProgram());
    unsetenv("ZTPYMSNAP_NFS_SHARE_MAP");
    ZTSnapOSUtilNASShare osUtil;
    CYqError result = osUtil.MountNASShare("filer1:/vol/data", folder, "sec=secret-option", "");
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << result.AsString();
    EXPECT_TRUE(Says(result, "no share map")) << result.AsString();
    EXPECT_TRUE(Says(result, "Could not mount NAS share [filer1:/vol/data]")) << result.AsString();
    EXPECT_TRUE(Lines("secret-option").empty());
    EXPECT_FALSE(Lines("Mounting NAS share [filer1:/vol/data] on [" + folder + "]", LOG_INFO).empty());

    // A link as the folder is refused: the mount would land wherever it points.
    std::string link = temp.Path() + "/AutoMnt_2_1_1_2";
    ASSERT_EQ(0, symlink(folder.c_str(), link.c_str()));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(osUtil.MountNASShare("filer1:/vol/data", link, "", ""), ELOOP));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(osUtil.UnMountNASShare("", link), ELOOP));
}

class NasAutoMountBind : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        std::string why = WhyNoBindMount(m_Base.Temp());
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        m_Base.Apply();
        m_Root = getSnapAutoMountPath();
        ASSERT_FALSE(m_Root.empty());
        ZTConfigStore::Instance().SetString("FileSystemAgent", "sNASShareMountProgram", StandInProgram());
        m_Map = m_Base.Temp() + "/shares.map";
        std::ofstream map(m_Map);
        for (const char* name : {"data", "logs"}) {
            std::string local = m_Base.Temp() + "/filer1-" + name;
            mkdir(local.c_str(), 0700);
            std::ofstream(local + "/file") << name;
            map << "filer1:/vol/" << name << " " << local << "\n";
        }
        std::string v6 = m_Base.Temp() + "/v6";
        mkdir(v6.c_str(), 0700);
        std::ofstream(v6 + "/file") << "v6";
        map << "[fd00::1]:/vol/a " << v6 << "\n";
        setenv("ZTPYMSNAP_NFS_SHARE_MAP", m_Map.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZTPYMSNAP_NFS_SHARE_MAP");
        StandInTest::TearDown();
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    }
    NasAutoMountBase m_Base;
    std::string m_Root;
    std::string m_Map;
};

// Mounted for real, with nosuid and nodev, and taken down again: nothing left in the mount table,
// no folder and no lock file left in the root.
TEST_F(NasAutoMountBind, MountsAndUnmountsForReal)
{
    CsFileSystemNASShareAutoMountRecord record;
    ASSERT_FALSE(record.Begin(m_Root, 45, 1203).IsError());
    std::string data = record.FolderFor(889);
    std::string logs = record.FolderFor(890);
    EXPECT_EQ(m_Root + "/AutoMnt_2_45_1203_889", data);

    ASSERT_FALSE(record.Mount("filer1:/vol/data", data, "vers=3").IsError());
    ASSERT_FALSE(record.Mount("filer1:/vol/logs", logs, "").IsError());
    // A second item of the same share uses the mount as it is.
    ASSERT_FALSE(record.Mount("filer1:/vol/data", data, "vers=3").IsError());
    EXPECT_EQ(2u, Calls().Count("ZTSnapOSUtilNASShare::MountNASShare"));

    EXPECT_EQ("data", Read(data + "/file"));
    EXPECT_EQ("logs", Read(logs + "/file"));
    EXPECT_EQ(1, ZTSnapOSUtilNASShare::IsMountPoint(data));
    std::string options = MountOptionsOf(data);
    EXPECT_NE(std::string::npos, options.find("nosuid")) << options;
    EXPECT_NE(std::string::npos, options.find("nodev")) << options;
    EXPECT_EQ(2u, MountsBelow(m_Root).size());
    ASSERT_EQ(2u, record.Mounts().size());
    EXPECT_EQ("filer1:/vol/data", record.Mounts()[0].share);
    EXPECT_EQ(data, record.Mounts()[0].folder);

    // The platform's clean-up, meanwhile, leaves the running job's shares mounted.
    EXPECT_TRUE(NFSSnapAutoMountPathUnmount());
    EXPECT_EQ(2u, MountsBelow(m_Root).size());

    ASSERT_FALSE(record.UnmountAll().IsError());
    EXPECT_TRUE(MountsBelow(m_Root).empty());
    EXPECT_FALSE(Exists(data));
    EXPECT_FALSE(Exists(logs));
    EXPECT_TRUE(record.Mounts().empty());
    record.End();
    EXPECT_FALSE(Exists(m_Root + "/AutoMnt_2_45_1203.lock"));
    EXPECT_EQ("data", Read(m_Base.Temp() + "/filer1-data/file"));
}

// A host given as a bracketed IPv6 literal is mounted for real, the stand-in's share map
// finding it by its whole text.
TEST_F(NasAutoMountBind, MountsAShareOfAnIPv6Host)
{
    CsFileSystemNASShareAutoMountRecord record;
    ASSERT_FALSE(record.Begin(m_Root, 45, 1203).IsError());
    std::string folder = record.FolderFor(1);
    CYqError mounted = record.Mount("[fd00::1]:/vol/a", folder, "vers=3");
    ASSERT_FALSE(mounted.IsError()) << mounted.AsString();
    EXPECT_EQ("v6", Read(folder + "/file"));
    EXPECT_NE(std::string::npos, MountOptionsOf(folder).find("nosuid")) << MountOptionsOf(folder);
    EXPECT_FALSE(record.UnmountAll().IsError());
    EXPECT_TRUE(MountsBelow(m_Root).empty());
}

// A share the server does not know fails with the program's status and output; the folder made
// for it is still the job's to remove.
TEST_F(NasAutoMountBind, AFailedMountLeavesItsFolderToTheRecord)
{
    CsFileSystemNASShareAutoMountRecord record;
    ASSERT_FALSE(record.Begin(m_Root, 45, 1203).IsError());
    std::string folder = record.FolderFor(5);
    CYqError result = record.Mount("filer1:/vol/missing", folder, "");
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 32)) << result.AsString();
    EXPECT_TRUE(Says(result, "share not known")) << result.AsString();
    ASSERT_EQ(1u, record.Mounts().size());
    EXPECT_FALSE(record.Mounts()[0].mounted);
    EXPECT_TRUE(Exists(folder));
    EXPECT_FALSE(record.Unmount(folder).IsError());
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(record.Mounts().empty());

    // One folder taken down while the others stay, as a job does with a share that failed.
    std::string data = record.FolderFor(6);
    std::string logs = record.FolderFor(7);
    ASSERT_FALSE(record.Mount("filer1:/vol/data", data, "").IsError());
    ASSERT_FALSE(record.Mount("filer1:/vol/logs", logs, "").IsError());
    EXPECT_FALSE(record.Unmount(data).IsError());
    EXPECT_FALSE(Exists(data));
    EXPECT_EQ(std::vector<std::string>{logs}, MountsBelow(m_Root));
    EXPECT_FALSE(record.UnmountAll().IsError());
    EXPECT_TRUE(MountsBelow(m_Root).empty());
}

// An unmount that fails stays recorded, so the abort that follows retries exactly that one.
TEST_F(NasAutoMountBind, AFailedUnmountStaysForTheRetry)
{
    CsFileSystemNASShareAutoMountRecord record;
    ASSERT_FALSE(record.Begin(m_Root, 45, 1203).IsError());
    std::string data = record.FolderFor(1);
    std::string logs = record.FolderFor(2);
    ASSERT_FALSE(record.Mount("filer1:/vol/data", data, "").IsError());
    ASSERT_FALSE(record.Mount("filer1:/vol/logs", logs, "").IsError());
    Calls().FailNth("ZTSnapOSUtilNASShare::UnMountNASShare", 1, CallFailure{EBUSY, "busy"});
    CYqError result = record.UnmountAll();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EBUSY)) << result.AsString();
    ASSERT_EQ(1u, record.Mounts().size());
    EXPECT_EQ(logs, record.Mounts()[0].folder);  // the reverse order: the last mount went first
    EXPECT_EQ(std::vector<std::string>{logs}, MountsBelow(m_Root));
    EXPECT_FALSE(record.UnmountAll().IsError());
    EXPECT_TRUE(MountsBelow(m_Root).empty());
    EXPECT_FALSE(Exists(logs));
}

// A folder an earlier run left mounted is mounted afresh with the share asked for, never taken as
// it stands; the clean-up unmounts and removes what a job that ended without unmounting left.
TEST_F(NasAutoMountBind, LeftOverMountsAreMountedAfreshOrCleanedUp)
{
    std::string folder;
    {
        CsFileSystemNASShareAutoMountRecord earlier;
        ASSERT_FALSE(earlier.Begin(m_Root, 45, 1203).IsError());
        folder = earlier.FolderFor(889);
        ASSERT_FALSE(earlier.Mount("filer1:/vol/logs", folder, "").IsError());
        earlier.End();  // as if the process ended: the lock goes, the mount stays
        ASSERT_EQ("logs", Read(folder + "/file"));

        CsFileSystemNASShareAutoMountRecord again;
        ASSERT_FALSE(again.Begin(m_Root, 45, 1203).IsError());
        ASSERT_FALSE(again.Mount("filer1:/vol/data", folder, "").IsError());
        EXPECT_EQ("data", Read(folder + "/file"));
        EXPECT_EQ(1u, MountsBelow(m_Root).size());
    }
    // Each record's end took down what it holds as mounted; nothing is mounted twice.
    EXPECT_TRUE(MountsBelow(m_Root).empty());

    // A crashed job's mount: made by the program, no lock held.
    std::string crashed = m_Root + "/AutoMnt_2_45_1204_1";
    ASSERT_EQ(0, mkdir(crashed.c_str(), 0700));
    ZTSnapOSUtilNASShare osUtil;
    ASSERT_FALSE(osUtil.MountNASShare("filer1:/vol/data", crashed, "", "").IsError());
    ASSERT_EQ(1u, MountsBelow(m_Root).size());

    EXPECT_TRUE(NFSSnapAutoMountPathUnmount(45));
    EXPECT_TRUE(MountsBelow(m_Root).empty());
    EXPECT_FALSE(Exists(crashed));
    EXPECT_EQ("data", Read(m_Base.Temp() + "/filer1-data/file"));
}

// The stand-in program's own unmount, as a person would use it to take a mount down by hand.
TEST_F(NasAutoMountBind, TheStandInProgramUnmountsWithoutFollowingALink)
{
    std::string folder = m_Root + "/AutoMnt_2_45_1_1";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ZTSnapOSUtilNASShare osUtil;
    ASSERT_FALSE(osUtil.MountNASShare("filer1:/vol/data", folder, "", "").IsError());
    std::string link = m_Base.Temp() + "/link";
    ASSERT_EQ(0, symlink(folder.c_str(), link.c_str()));
    std::string output, error;
    EXPECT_EQ(32, ZtProcess::system(StandInProgram(), {"-u", "--", link}, output, error));
    EXPECT_EQ(1u, MountsBelow(m_Root).size());
    EXPECT_EQ(0, ZtProcess::system(StandInProgram(), {"-u", "--", folder}, output, error)) << error;
    EXPECT_TRUE(MountsBelow(m_Root).empty());
}

}  // namespace
