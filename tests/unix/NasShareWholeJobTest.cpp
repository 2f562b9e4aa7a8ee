// The NAS share job from start to end, as the factory builds it for the sample world
// tools/worlds/nas-shares.json and as the host runs it: the share texts it refuses before
// anything is mounted, and a share of an IPv6 host mounted for real by the stand-in program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/ZtPYMSnapEntry.h"
#include "tests/engine/JobFixture.h"
#include "tests/unix/NasAutoMountHarness.h"

class NasShareWholeJobTest : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        std::ifstream file(std::string(ZT_SOURCE_DIR) + "/tools/worlds/nas-shares.json");
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        ASSERT_TRUE(ParseWorld(text.str(), World(), error)) << error;
        const std::string data = DataVolume();
        m_RunFolder = data.substr(0, data.size() - std::string("/data").size());
        ExpandRunFolder(World(), m_RunFolder);
        World().baseFolder = m_RunFolder + "/base";
        ASSERT_EQ(0, mkdir(World().baseFolder.c_str(), 0700));
        World().nasShareMountProgram = std::string(ZT_BUILD_DIR) + "/fixtures/nfsmount/ztnfsmount";
    }
    void TearDown() override
    {
        unsetenv("ZTPYMSNAP_NFS_SHARE_MAP");
        // A failing job must not leave a mount in the folder the fixture removes.
        std::vector<std::string> left = MountsBelow(m_RunFolder);
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            umount2(it->c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        }
        JobFixture::TearDown();
    }
    // The world's shares become `shares`, each served from a local folder of the run folder.
    void Shares(const std::vector<std::string>& shares)
    {
        World().content = shares;
        World().nasShares.clear();
        for (size_t i = 0; i < shares.size(); ++i) {
            ZtWorldNasShare share;
            share.share = shares[i];
            share.localFolder = m_RunFolder + "/share" + std::to_string(i);
            World().nasShares.push_back(share);
        }
        std::string error;
        ASSERT_TRUE(WriteNasShareMap(World(), m_RunFolder + "/shares.map", error)) << error;
        setenv("ZTPYMSNAP_NFS_SHARE_MAP", (m_RunFolder + "/shares.map").c_str(), 1);
    }
    bool Saw(const std::string& line) const
    {
        for (const std::string& seen : JobManagerSaw()) {
            if (seen.compare(0, line.size(), line) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string m_RunFolder;
};

// A share that the share item would turn into an option of the mount program ("+" keeps the
// rest as written) or into an empty host fails Initialize with the content's pending cause,
// before the good shares are mounted.
TEST_F(NasShareWholeJobTest, ShareTextsAreRefusedInInitializeAsTheShareItemWillHoldThem)
{
    for (const char* bad : {"+-o/vol", "+//vol/x"}) {
        SCOPED_TRACE(bad);
        FreshCase();
        World().content = {"/filer1/vol/data", bad};
        JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

        EXPECT_EQ("Initialize", run.failedStep) << run.error;
        EXPECT_NE(std::string::npos, run.error.find(std::string("NAS share [") + bad + "]")) << run.error;
        EXPECT_TRUE(Saw("pending cause 0x3900011d")) << testing::PrintToString(JobManagerSaw());
        EXPECT_EQ(0u, Calls().Count("ZTSnapOSUtilNASShare::MountNASShare"));
    }
}

// A host given as a bracketed IPv6 literal is a share like any other: the job mounts it through
// the mount program, snapshots it and unmounts it again.
TEST_F(NasShareWholeJobTest, AShareOfAnIPv6HostIsBackedUp)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the stand-in mount program bind-mounts the shares, which needs root";
    }
    Shares({"/[fd00::1]/vol/a", "/filer1/vol/data"});
    JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    ASSERT_TRUE(run.Succeeded()) << ReportText(run);
    std::vector<std::string> mounted;
    for (const CallRecord& call : Calls().Journal("ZTSnapOSUtilNASShare::MountNASShare")) {
        mounted.push_back(call.detail.substr(0, call.detail.find(' ')));
    }
    EXPECT_EQ((std::vector<std::string>{"[fd00::1]:/vol/a", "filer1:/vol/data"}), mounted);
    EXPECT_EQ((std::vector<std::string>{"/[fd00::1]/vol/a", "/filer1/vol/data"}), Snapshots());
    EXPECT_TRUE(MountsBelow(m_RunFolder).empty());
}
