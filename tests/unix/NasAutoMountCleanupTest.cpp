// The clean-up over a fixture root: what it unmounts and removes, what it leaves alone (links,
// files, other applications, a running job's folders), and where it stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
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

class NasAutoMountCleanup : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        m_Base.Apply();
        ASSERT_EQ(m_Base.Root(), getSnapAutoMountPath());
        Calls().ClearJournal();
    }
    std::string Folder(const std::string& name)
    {
        std::string path = m_Base.Root() + "/" + name;
        EXPECT_EQ(0, mkdir(path.c_str(), 0700)) << path;
        return path;
    }
    NasAutoMountBase m_Base;
};

TEST_F(NasAutoMountCleanup, AnEmptyRootIsClean)
{
    EXPECT_TRUE(NFSSnapAutoMountPathUnmount(45));
    EXPECT_TRUE(NFSSnapAutoMountPathUnmount());
}

// Left-over folders of the application are removed; everything else is reported and left alone,
// a link above all: neither followed nor removed, and nothing behind it touched.
TEST_F(NasAutoMountCleanup, CleansTheApplicationsFoldersAndLeavesEverythingElse)
{
    std::string stale = Folder("AutoMnt_2_45_1203_889");
    std::string other = Folder("AutoMnt_2_451_1203_889");
    std::string sibling = Folder("AutoMnt_2_46_1_1");
    std::string domain = Folder("AutoMnt_3_45_1_1");
    std::string outside = m_Base.Temp() + "/outside";
    ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
    std::ofstream(outside + "/data") << "keep";
    std::string link = m_Base.Root() + "/AutoMnt_2_45_1_1";
    ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
    std::string file = m_Base.Root() + "/AutoMnt_2_45_x";
    std::ofstream(file) << "";

    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(45));

    EXPECT_FALSE(Exists(stale));
    for (const std::string& kept : {other, sibling, domain, link, file, outside + "/data"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
    }
    for (const char* name : {"AutoMnt_2_451_1203_889", "AutoMnt_2_46_1_1", "AutoMnt_3_45_1_1", "AutoMnt_2_45_1_1",
                             "AutoMnt_2_45_x"}) {
        EXPECT_EQ(1u, Lines(std::string("Found non-automount snap content [") + name + "]", LOG_ERROR).size()) << name;
    }
    // Only the stale folder was unmounted.
    std::vector<CallRecord> unmounts = Calls().Journal("ZTSnapOSUtilNASShare::UnMountNASShare");
    ASSERT_EQ(1u, unmounts.size());
    EXPECT_EQ(stale, unmounts[0].detail);

    // Without an application every folder of the domain's Tarnhold goes; the link still stays.
    EXPECT_FALSE(NFSSnapAutoMountPathUnmount());
    EXPECT_FALSE(Exists(other));
    EXPECT_FALSE(Exists(sibling));
    EXPECT_TRUE(Exists(domain));
    EXPECT_TRUE(Exists(link));
    EXPECT_TRUE(Exists(outside + "/data"));
}

// A running job holds the lock on its folders: the clean-up leaves them, and takes them once the
// job is gone. The job's lock file is neither reported nor removed.
TEST_F(NasAutoMountCleanup, LeavesTheFoldersOfARunningJob)
{
    std::string stale = Folder("AutoMnt_2_45_1203_889");
    {
        CsFileSystemNASShareAutoMountRecord running;
        ASSERT_FALSE(running.Begin(m_Base.Root(), 45, 77).IsError());
        std::string held = Folder("AutoMnt_2_45_77_5");

        EXPECT_TRUE(NFSSnapAutoMountPathUnmount(45));
        EXPECT_TRUE(NFSSnapAutoMountPathUnmount());
        EXPECT_TRUE(Exists(held));
        EXPECT_TRUE(Exists(m_Base.Root() + "/AutoMnt_2_45_77.lock"));
        EXPECT_FALSE(Exists(stale));
        EXPECT_EQ(2u, Lines("Leaving [" + held + "] alone: its job is running", LOG_INFO).size());
        EXPECT_TRUE(Lines("non-automount").empty());
    }
    // The job ended (its lock file is gone with it); its folder, left as a crashed job would, goes.
    EXPECT_FALSE(Exists(m_Base.Root() + "/AutoMnt_2_45_77.lock"));
    EXPECT_TRUE(NFSSnapAutoMountPathUnmount(45));
    EXPECT_FALSE(Exists(m_Base.Root() + "/AutoMnt_2_45_77_5"));

    // A lock file no job holds is removed; one of another application is not this clean-up's.
    std::ofstream(m_Base.Root() + "/AutoMnt_2_45_78.lock") << "";
    std::ofstream(m_Base.Root() + "/AutoMnt_2_46_78.lock") << "";
    EXPECT_TRUE(NFSSnapAutoMountPathUnmount(45));
    EXPECT_FALSE(Exists(m_Base.Root() + "/AutoMnt_2_45_78.lock"));
    EXPECT_TRUE(Exists(m_Base.Root() + "/AutoMnt_2_46_78.lock"));
}

// The job names its folders with the domain's Tarnhold id, which is what the clean-up looks for;
// it mounts only on folders of its own job, and a folder of its own that an earlier run left is
// its to remove.
TEST_F(NasAutoMountCleanup, TheJobsFoldersAreTheOnesTheCleanupFinds)
{
    ZTConfigStore::Instance().SetNumber("Installation", "nTarnholdId", 7);
    std::string leftOver = Folder("AutoMnt_7_45_1203_890");
    std::string foreign = Folder("AutoMnt_2_45_1203_889");
    {
        CsFileSystemNASShareAutoMountRecord job;
        ASSERT_FALSE(job.Begin(m_Base.Root(), 45, 1203).IsError());
        EXPECT_EQ(m_Base.Root() + "/AutoMnt_7_45_1203_889", job.FolderFor(889));
        for (const std::string& notOurs : {foreign, m_Base.Root() + "/AutoMnt_7_45_1204_1", m_Base.Temp() + "/AutoMnt_7_45_1203_1"}) {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(job.Mount("filer1:/vol/a", notOurs, ""), EINVAL)) << notOurs;
        }
        EXPECT_TRUE(FXErrorUtil::IsErrNo(job.Mount(":/vol/a", job.FolderFor(1), ""), EINVAL));
        EXPECT_EQ(0u, Calls().Count("ZTSnapOSUtilNASShare::MountNASShare"));

        Calls().FailNth("ZTSnapOSUtilNASShare::MountNASShare", 1, CallFailure{EIO, "no server"});
        EXPECT_TRUE(FXErrorUtil::IsErrNo(job.Mount("filer1:/vol/a", leftOver, ""), EIO));
        ASSERT_EQ(1u, job.Mounts().size());
        EXPECT_FALSE(job.Mounts()[0].mounted);
        EXPECT_FALSE(job.UnmountAll().IsError());
        EXPECT_FALSE(Exists(leftOver));
        EXPECT_EQ(0, mkdir(job.FolderFor(889).c_str(), 0700));  // left as a crashed job would
    }
    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(45));  // the other domain's folder is not ours
    EXPECT_FALSE(Exists(m_Base.Root() + "/AutoMnt_7_45_1203_889"));
    EXPECT_TRUE(Exists(foreign));
}

// A failed read ends the walk: the entry read before it is not examined a second time and no
// entry after it is read.
TEST_F(NasAutoMountCleanup, StopsAtAFailedDirectoryRead)
{
    std::string first = Folder("AutoMnt_2_45_1_1");
    std::string second = Folder("AutoMnt_2_45_2_2");
    Calls().FailNth("CYqDirReader::Next", 2, CallFailure{EIO, "read error"});

    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(45));

    EXPECT_EQ(2u, Calls().Count("CYqDirReader::Next"));
    EXPECT_EQ(1u, Calls().Count("ZTSnapOSUtilNASShare::UnMountNASShare"));
    EXPECT_EQ(1, int(Exists(first)) + int(Exists(second)));
    EXPECT_EQ(1u, Lines("Could not get directory entry within [" + m_Base.Root() + "]", LOG_ERROR).size());
}

// A folder that cannot be unmounted stays and fails the result; the walk goes on with the rest.
TEST_F(NasAutoMountCleanup, AFailedUnmountKeepsTheFolderAndGoesOn)
{
    Folder("AutoMnt_2_45_1_1");
    Folder("AutoMnt_2_45_2_2");
    Calls().FailNth("ZTSnapOSUtilNASShare::UnMountNASShare", 1, CallFailure{EBUSY, "busy"});

    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(45));

    std::vector<CallRecord> unmounts = Calls().Journal("ZTSnapOSUtilNASShare::UnMountNASShare");
    ASSERT_EQ(2u, unmounts.size());
    EXPECT_TRUE(Exists(unmounts[0].detail));
    EXPECT_FALSE(Exists(unmounts[1].detail));
}

// A folder with data in it that is no mount point is not the job's to delete.
TEST_F(NasAutoMountCleanup, NeverRemovesAFolderWithData)
{
    std::string folder = Folder("AutoMnt_2_45_1_1");
    std::ofstream(folder + "/data") << "keep";
    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(45));
    EXPECT_TRUE(Exists(folder + "/data"));
}

}  // namespace
