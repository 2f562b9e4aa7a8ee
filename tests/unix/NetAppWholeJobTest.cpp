// The NFS-on-array job from start to end, as the factory builds it for the sample world
// tools/worlds/netapp-nfs.json and as the host runs it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/ZtPYMSnapEntry.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/management/NASSnapUtil.h"
#include "tests/engine/JobFixture.h"

// Each test starts from the sample world parsed into World(), with the index store rooted in the
// fixture's own temporary directory (m_Index), so what the job indexes lands where this test can
// inspect it.
class NetAppWholeJobTest : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        std::ifstream file(Sample());
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        ASSERT_TRUE(ParseWorld(text.str(), World(), error)) << error;
        // The run folder is the data volume with its trailing "/data" cut off: a data volume
        // "/x/y/data" expands the run folder as "/x/y".
        const std::string data = DataVolume();
        ExpandRunFolder(World(), data.substr(0, data.size() - std::string("/data").size()));
    }

    static std::string Sample() { return std::string(ZT_SOURCE_DIR) + "/tools/worlds/netapp-nfs.json"; }

    // True when any line the job manager saw starts with the given text, so callers match a prefix
    // and ignore the rest of the line.
    bool Saw(const std::string& line) const
    {
        for (const std::string& seen : JobManagerSaw()) {
            if (seen.compare(0, line.size(), line) == 0) {
                return true;
            }
        }
        return false;
    }

    TempDir m_Index;
};

TEST_F(NetAppWholeJobTest, TheSampleWorldIndexesThroughTheNasSenderAndCorrectsTheArraysClient)
{
    JobRun run = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    ASSERT_TRUE(run.Succeeded()) << ReportText(run);
    // Only the 0x80000 bit is checked; the other bits of the backup type may take any value.
    EXPECT_EQ(0x80000u, run.backupType & 0x80000u);
    EXPECT_EQ(std::vector<std::string>{DataVolume()}, Snapshots());
    EXPECT_TRUE(Saw("option 40 <")) << testing::PrintToString(JobManagerSaw());
    const std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_EQ("CJobInfoIndexNasFs", sends[0].sender);
    const std::vector<NASClientIdCorrection> corrections = NASSnapUtil::Corrections();
    ASSERT_EQ(1u, corrections.size());
    EXPECT_EQ(5, corrections[0].fromClientId);
    EXPECT_EQ(7u, corrections[0].toClientId);
}

TEST_F(NetAppWholeJobTest, AnotherClientsArrayFailsTheJobWithItsPendingCauseOnlineAndWithoutOneOffline)
{
    // A snap control host id other than the client's makes the array look like another client's;
    // the error still names the client's own control host id, 41.
    World().snapControlHostId = 99;
    JobRun online = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    EXPECT_FALSE(online.Succeeded());
    EXPECT_NE(std::string::npos, online.error.find("does not match with control hostid [41] of client [nfsclient]"))
        << online.error;
    EXPECT_TRUE(Saw("pending cause 0x39000150 [nfsclient]")) << testing::PrintToString(JobManagerSaw());
    EXPECT_TRUE(Snapshots().empty());

    // State from the online run is cleared first, so the offline run's checks see neither its
    // pending cause nor its snapshots.
    ResetStandIns();
    // With "-njm" added, the same mismatch still fails, now in the "Run" step, but no pending
    // cause reaches the job manager store.
    World().extraArguments.push_back("-njm");
    JobRun offline = RunJobThrough(&ZtPYMSnapGetSnapshotBackup);

    EXPECT_EQ("Run", offline.failedStep);
    EXPECT_NE(std::string::npos, offline.error.find("does not match with control hostid [41]")) << offline.error;
    EXPECT_TRUE(ZTJobManagerStore::Instance().Records(ZTJMRecord::PendingCause).empty());
    EXPECT_TRUE(Snapshots().empty());
}
