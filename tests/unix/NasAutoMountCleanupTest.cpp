// The clean-up over a fixture root: what it unmounts and removes, what it leaves alone (links,
// files, other applications, a running job's folders), and where it stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // A file in the root as a job makes its lock file (mode 0600 unless told).
    std::string LockFile(const std::string& name, mode_t mode = 0600)
    {
        std::string path = m_Base.Root() + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        EXPECT_LE(0, fd) << path;
        if (fd >= 0) {
            EXPECT_EQ(0, fchmod(fd, mode));
            close(fd);
        }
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
    LockFile("AutoMnt_2_45_78.lock");
    LockFile("AutoMnt_2_46_78.lock");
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

// Only a file of exactly the record's lock form, of the clean-up's prefix, is a lock file it
// removes; one of another prefix is another job's. A name that only looks like a lock, or a lock
// another user could open, is foreign content: reported and left in place.
TEST_F(NasAutoMountCleanup, RemovesOnlyExactLockFilesOfItsPrefix)
{
    struct Row {
        const char* name;
        mode_t mode;
        bool removed;
        bool reported;
    } rows[] = {
        {"AutoMnt_2_45_78.lock", 0600, true, false},   {"AutoMnt_2_3_78.lock", 0600, true, false},
        {"AutoMnt_3_45_78.lock", 0600, false, false},  {"AutoMnt_2_report.lock", 0600, false, true},
        {"AutoMnt_2_45.lock", 0600, false, true},      {"AutoMnt_2_45_78_1.lock", 0600, false, true},
        {"AutoMnt_2_45_78.lock.lock", 0600, false, true}, {"AutoMnt_2_45_79.lock", 0644, false, true},
    };
    for (const Row& row : rows) {
        LockFile(row.name, row.mode);
    }

    EXPECT_FALSE(NFSSnapAutoMountPathUnmount());  // the clean-up of every application of domain 2

    for (const Row& row : rows) {
        EXPECT_EQ(row.removed, !Exists(m_Base.Root() + "/" + row.name)) << row.name;
        EXPECT_EQ(row.reported ? 1u : 0u,
                  Lines(std::string("Found non-automount snap content [") + row.name + "]", LOG_ERROR).size())
            << row.name;
    }
    EXPECT_EQ(1u, Lines("Found non-automount snap content [AutoMnt_2_45_79.lock]", LOG_ERROR).size());
    EXPECT_FALSE(Lines("may be opened, and so locked, by others (mode 0644)", LOG_ERROR).empty());
}

// The clean-up holds the job's lock from before it unmounts until it has removed the folder and
// the lock file, whether the job had a lock file or not: a job starting meanwhile cannot take its
// lock, so it cannot mount into a folder the clean-up is about to take away. Afterwards the job
// takes its lock as usual.
TEST_F(NasAutoMountCleanup, HoldsTheJobsLockWhileItCleansWithOrWithoutALockFile)
{
    for (bool lockFileThere : {false, true}) {
        SCOPED_TRACE(lockFileThere ? "with a lock file" : "without a lock file");
        std::string folder = Folder("AutoMnt_2_45_77_5");
        std::string lockPath = m_Base.Root() + "/AutoMnt_2_45_77.lock";
        if (lockFileThere) {
            LockFile("AutoMnt_2_45_77.lock");
        }
        bool checked = false;
        Calls().AfterCall("ZTSnapOSUtilNASShare::UnMountNASShare", 1, [&] {
            checked = true;
            struct stat st;
            ASSERT_EQ(0, lstat(lockPath.c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(0600u, st.st_mode & 07777);
            CsFileSystemNASShareAutoMountRecord starting;
            starting.SetLockWait(std::chrono::milliseconds(0));
            CYqError refused = starting.Begin(m_Base.Root(), 45, 77);
            EXPECT_TRUE(FXErrorUtil::IsErrNo(refused, EWOULDBLOCK)) << refused.AsString();
            EXPECT_TRUE(Says(refused, "Could not take the auto-mount lock [" + lockPath + "]")) << refused.AsString();
        });

        EXPECT_TRUE(NFSSnapAutoMountPathUnmount(45));

        EXPECT_TRUE(checked);
        EXPECT_FALSE(Exists(folder));
        EXPECT_FALSE(Exists(lockPath));
        CsFileSystemNASShareAutoMountRecord later;
        later.SetLockWait(std::chrono::milliseconds(0));
        EXPECT_FALSE(later.Begin(m_Base.Root(), 45, 77).IsError());
        later.End();
        EXPECT_FALSE(Exists(lockPath));
        Calls().Reset();
        m_Base.Apply();
    }
}

// Begin never blocks on a lock another process holds: it tries again, asks the stop poll between
// tries, and gives up naming the lock once its bound has passed.
TEST_F(NasAutoMountCleanup, TheJobNeverWaitsWithoutBoundForItsLock)
{
    enum Poll { Nothing, Stop, Release };
    struct Row {
        const char* name;
        long long boundMs;
        Poll poll;
        bool succeeds;
        int code;  // errno of the failure, or 1: the stop poll's own
    } rows[] = {
        {"no wait at all", 0, Nothing, false, EWOULDBLOCK},
        {"a short wait that runs out", 250, Nothing, false, EWOULDBLOCK},
        {"a stop request ends the wait", 60000, Stop, false, 1},
        {"the holder lets go while the job waits", 60000, Release, true, 0},
    };
    const std::string lockPath = m_Base.Root() + "/AutoMnt_2_45_77.lock";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int holder = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_LE(0, holder);
        ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
        unsigned int polls = 0;
        CsFileSystemNASShareAutoMountRecord job;
        job.SetLockWait(std::chrono::milliseconds(row.boundMs), [&]() -> CYqError {
            ++polls;
            if (row.poll == Stop) {
                return FXErrorUtil::ErrorInt(FXLOC, 1, "Snap backup interrupted");
            }
            if (row.poll == Release && holder >= 0) {
                close(holder);
                holder = -1;
            }
            return CYqError::Success();
        });
        CYqError result = job.Begin(m_Base.Root(), 45, 77);
        EXPECT_EQ(row.succeeds, !result.IsError()) << result.AsString();
        EXPECT_EQ(row.succeeds, job.HoldsLock());
        if (row.code == EWOULDBLOCK) {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EWOULDBLOCK)) << result.AsString();
            EXPECT_TRUE(Says(result, "Could not take the auto-mount lock [" + lockPath + "] within"))
                << result.AsString();
            EXPECT_EQ(row.boundMs > 0, polls > 0) << polls;  // a wait asks the stop poll between tries
        } else if (row.code == 1) {
            EXPECT_TRUE(FXErrorUtil::IsInt(result, 1)) << result.AsString();
            EXPECT_TRUE(Says(result, "Stopped while waiting for the auto-mount lock [" + lockPath + "]"))
                << result.AsString();
            EXPECT_EQ(1u, polls);
        }
        job.End();
        if (holder >= 0) {
            close(holder);
        }
        unlink(lockPath.c_str());
    }
}

// The root, the job folders and the lock files count only when they belong to root (the user the
// job runs as) and no other user may write them; a lock file no other user may even open. The
// job fails naming the path; the clean-up leaves what it cannot trust alone and says so.
TEST_F(NasAutoMountCleanup, TrustsOnlyWhatNoOtherUserCanChange)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "handing a file to another user needs root";
    }
    const uid_t other = 65534;
    struct Row {
        const char* name;
        std::function<std::string(const std::string& root)> plant;  // the path the error names
        bool jobBegins;     // the job still takes its lock (the folder is what fails)
        const char* why;
    } rows[] = {
        {"a root others may write", [](const std::string& root) { chmod(root.c_str(), 0777); return root; }, false,
         "may be written by others (mode 0777)"},
        {"a sticky root others may write", [](const std::string& root) { chmod(root.c_str(), 01777); return root; },
         false, "may be written by others (mode 1777)"},
        {"a root of another user", [&](const std::string& root) { (void)chown(root.c_str(), other, 0); return root; },
         false, "belongs to user 65534"},
        {"a folder above the root others may write",
         [](const std::string& root) {
             std::string above = root.substr(0, root.find_last_of('/'));
             chmod(above.c_str(), 0777);
             return above;
         },
         false, "may be written by others (mode 0777)"},
        {"a lock file of another user",
         [&](const std::string& root) {
             std::string lock = root + "/AutoMnt_2_45_77.lock";
             int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             close(fd);
             (void)chown(lock.c_str(), other, 0);
             return lock;
         },
         false, "belongs to user 65534"},
        {"a lock file others may open",
         [&](const std::string& root) {
             std::string lock = root + "/AutoMnt_2_45_77.lock";
             int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             fchmod(fd, 0644);
             close(fd);
             return lock;
         },
         false, "may be opened, and so locked, by others (mode 0644)"},
        {"a job folder of another user",
         [&](const std::string& root) {
             std::string folder = root + "/AutoMnt_2_45_77_5";
             mkdir(folder.c_str(), 0700);
             (void)chown(folder.c_str(), other, 0);
             return folder;
         },
         true, "belongs to user 65534"},
        {"a job folder others may write",
         [&](const std::string& root) {
             std::string folder = root + "/AutoMnt_2_45_77_5";
             mkdir(folder.c_str(), 0700);
             chmod(folder.c_str(), 0777);
             return folder;
         },
         true, "may be written by others (mode 0777)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string stale = Folder("AutoMnt_2_46_1_1");  // a folder the clean-up would take
        const std::string planted = row.plant(m_Base.Root());
        Calls().ClearJournal();

        EXPECT_FALSE(NFSSnapAutoMountPathUnmount());
        std::vector<std::string> reasons = Lines(row.why, LOG_ERROR);
        ASSERT_FALSE(reasons.empty()) << row.why;
        EXPECT_NE(std::string::npos, reasons[0].find(planted.substr(planted.find_last_of('/') + 1))) << reasons[0];
        if (!row.jobBegins && planted.find(".lock") == std::string::npos) {
            // Nothing in an untrusted root is touched.
            EXPECT_TRUE(Exists(stale));
            EXPECT_EQ(0u, Calls().Count("ZTSnapOSUtilNASShare::UnMountNASShare"));
        } else {
            EXPECT_FALSE(Exists(stale));
            EXPECT_TRUE(Exists(planted));
        }

        CsFileSystemNASShareAutoMountRecord job;
        job.SetLockWait(std::chrono::milliseconds(0));
        CYqError begun = job.Begin(m_Base.Root(), 45, 77);
        if (row.jobBegins) {
            ASSERT_FALSE(begun.IsError()) << begun.AsString();
            bool mountRan = true;
            CYqError mounted = job.Mount("filer1:/vol/a", job.FolderFor(5), "", mountRan);
            EXPECT_TRUE(FXErrorUtil::IsErrNo(mounted, EPERM)) << mounted.AsString();
            EXPECT_FALSE(mountRan);
            EXPECT_TRUE(Says(mounted, "Auto-mount folder [" + planted + "] cannot be trusted: it " + row.why))
                << mounted.AsString();
        } else {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(begun, EPERM)) << begun.AsString();
            EXPECT_TRUE(Says(begun, "[" + planted + "]")) << begun.AsString();
            EXPECT_TRUE(Says(begun, row.why)) << begun.AsString();
        }
        EXPECT_EQ(0u, Calls().Count("ZTSnapOSUtilNASShare::MountNASShare"));
        job.End();

        // Back to a trusted, empty root for the next row.
        const std::string root = m_Base.Root();
        chmod(root.substr(0, root.find_last_of('/')).c_str(), 0700);
        chmod(root.c_str(), 0700);
        (void)chown(root.c_str(), 0, 0);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        m_Log->Clear();
    }
}

}  // namespace
