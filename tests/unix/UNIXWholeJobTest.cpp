// A UNIX file-system job from start to end, as the host runs it, against the stand-ins.
#include <gtest/gtest.h>

#include "platform/index/ZTIndexStore.h"
#include "tests/engine/JobFixture.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

class UNIXWholeJobTest : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
    }

    TempDir m_Index;
};

TEST_F(UNIXWholeJobTest, SnapsItsVolumeAndHandsTheNextPhaseItsOptions)
{
    JobRun run = RunJob([] { return new CsFileSystemUNIXSnapshotBackup(); });

    ASSERT_EQ("", run.failedStep) << run.error;
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(1, run.filesToTransfer);
    EXPECT_EQ(std::vector<std::string>{DataVolume()}, Snapshots());
    EXPECT_TRUE(Deleted().empty());
    // The job does not follow mount points, has a start time and froze no data classifier.
    EXPECT_EQ(0u, run.nextPhase.find(" -skipMountPath  --snapRefTime ")) << run.nextPhase;
    EXPECT_EQ(std::string::npos, run.nextPhase.find("--dcfreezed")) << run.nextPhase;
}
