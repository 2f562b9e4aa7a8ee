// Change detection of the volumes' top folders across the snapshot, and the backup path records
// built from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/TempDir.h"
#include "tests/content/NothrowAllocation.h"
#include "tests/unix/UNIXSnapTest.h"

namespace {
// Builds a status for the comparison cases: the whole seconds go into st_mtime and st_ctime, and
// the same nanoseconds go into both st_mtim.tv_nsec and st_ctim.tv_nsec, so one argument shifts
// both times below the second.
CFileStat Status(const std::string& path, time_t mtime, time_t ctime, off_t size, long nanoseconds = 0)
{
    CFileStat status(path);
    status.m_stat.st_mtime = mtime;
    status.m_stat.st_ctime = ctime;
    status.m_stat.st_size = size;
    status.m_stat.st_mtim.tv_nsec = nanoseconds;
    status.m_stat.st_ctim.tv_nsec = nanoseconds;
    return status;
}

// Keys each status by its m_path; std::map::insert keeps the first entry for a repeated path and
// ignores the later ones.
std::map<std::string, CFileStat> Times(const std::vector<CFileStat>& statuses)
{
    std::map<std::string, CFileStat> times;
    for (const CFileStat& status : statuses) {
        times.insert(std::make_pair(status.m_path, status));
    }
    return times;
}
}  // namespace

class MountPathChangeTest : public UNIXSnapTest {
protected:
    void SetUp() override
    {
        UNIXSnapTest::SetUp();
        // The volume is a folder of the test, mounted (in the injected table) on its own.
        m_Volume = m_Dir.Path() + "/vol";
        ASSERT_EQ(0, mkdir(m_Volume.c_str(), 0700));
        // "/" and the volume are both mount points in the injected table, so the volume's top
        // folder is the volume itself and is the path whose status is taken.
        InjectMounts({"/", m_Volume});
        AddVolume(m_Volume);
        // By default the job skips the catalog at indexing version 1, which is one of the settings
        // under which CollectMountPathTimes takes statuses.
        IndexedJob(true, false, 1);
    }

    void IndexedJob(bool skipCatalog, bool indexContent, long long indexingVersion)
    {
        CsJobBag& bag = m_Backup->Bag();
        bag.SetSkipCatalog(skipCatalog);
        bag.SetIndexContent(indexContent);
        // Calls the CBag base version of Write explicitly rather than any Write that CsJobBag
        // declares.
        bag.CBag::Write(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingVersion);
    }

    // What the snapshot step records just before the snapshots are created.
    void TakePreSnapTimes()
    {
        // Fills the backup's own pre-snap map, the one ComparePrePostSnapMountPathTimes later
        // reads.
        CYqError collected = m_Backup->CollectMountPathTimes(m_Backup->m_PreSnapMountPathTimes);
        ASSERT_FALSE(collected.IsError()) << collected.AsString();
    }

    void SetModificationTime(time_t seconds)
    {
        struct timespec times[2];
        times[0].tv_sec = seconds;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        // Sets the access and modification times to the same whole second; utimensat also moves
        // ctime to now.
        ASSERT_EQ(0, utimensat(AT_FDCWD, m_Volume.c_str(), times, 0));
    }

    TempDir m_Dir;
    std::string m_Volume;
};

TEST_F(MountPathChangeTest, ComparesWholeSecondsAndSizeOfEveryPathBeforeTheSnapshot)
{
    struct Case {
        const char* name;
        std::vector<CFileStat> before;
        std::vector<CFileStat> after;
        bool changed;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {Status("/a", 10, 20, 4096)}, {Status("/a", 10, 20, 4096)}, false, nullptr},
        {"modification time", {Status("/a", 10, 20, 4096)}, {Status("/a", 11, 20, 4096)}, true, nullptr},
        {"status-change time", {Status("/a", 10, 20, 4096)}, {Status("/a", 10, 21, 4096)}, true, nullptr},
        {"size", {Status("/a", 10, 20, 4096)}, {Status("/a", 10, 20, 8192)}, true, nullptr},
        {"a change below one second is not seen", {Status("/a", 10, 20, 4096, 1)},
         {Status("/a", 10, 20, 4096, 999999999)}, false, nullptr},
        {"a path only after the snapshot is ignored", {Status("/a", 10, 20, 4096)},
         {Status("/a", 10, 20, 4096), Status("/b", 1, 1, 1)}, false, nullptr},
        {"a path missing after the snapshot", {Status("/a", 10, 20, 4096), Status("/b", 1, 1, 1)},
         {Status("/b", 1, 1, 1)}, false, "Couldn't find post snap stat for path[/a]"},
        {"the first change ends the walk before a missing path", {Status("/a", 10, 20, 4096), Status("/b", 1, 1, 1)},
         {Status("/a", 12, 20, 4096)}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Backup->m_PreSnapMountPathTimes = Times(c.before);
        std::map<std::string, CFileStat> after = Times(c.after);
        // Starts `changed` at the opposite of the expected answer, so a method that never writes
        // it fails the check.
        bool changed = !c.changed;

        CYqError compared = m_Backup->ComparePrePostSnapMountPathTimes(after, changed);

        EXPECT_EQ(c.changed, changed);
        if (c.error == nullptr) {
            EXPECT_FALSE(compared.IsError()) << compared.AsString();
        } else {
            ASSERT_TRUE(compared.IsError());
            EXPECT_TRUE(Says(compared, c.error)) << compared.AsString();
        }
    }
}

TEST_F(MountPathChangeTest, RecordsCarryTheStatusOnlyWhenTheTopFolderStayedTheSame)
{
    AddContent({m_Volume + "/sub"});
    struct stat real;
    ASSERT_EQ(0, lstat(m_Volume.c_str(), &real));
    // Backdates the folder by 100 seconds to a known value that a later step can tell apart from
    // the post-snapshot status.
    SetModificationTime(real.st_mtime - 100);
    TakePreSnapTimes();

    // Unchanged: every record carries the status taken after the snapshot.
    CBackupPathInfoArray records;
    bool useJobStartTime = true;
    ASSERT_FALSE(m_Backup->GenerateBackupPathInfo(records, useJobStartTime).IsError());
    EXPECT_FALSE(useJobStartTime);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(m_Volume + "/sub", records[0]->GetRawPath());
    EXPECT_EQ(m_Volume, records[0]->GetContentPath());
    ASSERT_TRUE(records[0]->HasStat());
    // The record holds the backdated time, which shows the post-snapshot lstat reached the record.
    EXPECT_EQ(real.st_mtime - 100, records[0]->GetStat().m_stat.st_mtime);

    // Changed across the snapshot: the job start time decides, and no record carries a status.
    SetModificationTime(real.st_mtime - 50);
    // Moving the time to 50 seconds back makes the post-snapshot status differ from the pre-snap
    // map, taken at 100 seconds back.
    records.clear();
    ASSERT_FALSE(m_Backup->GenerateBackupPathInfo(records, useJobStartTime).IsError());
    EXPECT_TRUE(useJobStartTime);
    ASSERT_EQ(1u, records.size());
    EXPECT_FALSE(records[0]->HasStat());

    // Removed: the status after the snapshot cannot be taken, and nothing is built.
    ASSERT_EQ(0, rmdir(m_Volume.c_str()));
    records.clear();
    // With the folder removed, lstat reports errno 2, and the check below shows that no partial
    // record is left.
    CYqError generated = m_Backup->GenerateBackupPathInfo(records, useJobStartTime);
    ASSERT_TRUE(generated.IsError());
    EXPECT_TRUE(Says(generated, "lstat failed for [" + m_Volume + "] errno=[2]")) << generated.AsString();
    EXPECT_TRUE(records.empty());
}

TEST_F(MountPathChangeTest, StatusesAreTakenWheneverThePathsWillBeIndexed)
{
    struct Case {
        const char* name;
        bool skipCatalog;
        bool indexContent;
        long long indexingVersion;
        bool collected;
    };
    const std::vector<Case> cases = {
        {"skipped catalog, indexing version 1", true, false, 1, true},
        {"skipped catalog, indexing version 2", true, false, 2, true},
        {"content indexing without skipped catalog", false, true, 2, true},
        {"a job that does not index", false, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedJob(c.skipCatalog, c.indexContent, c.indexingVersion);
        std::map<std::string, CFileStat> times;
        // Clears the journal so that the lstat_utf count covers only this case.
        Calls().ClearJournal();

        ASSERT_FALSE(m_Backup->CollectMountPathTimes(times).IsError());

        EXPECT_EQ(c.collected ? 1u : 0u, times.size());
        // There is one lstat_utf per indexed volume, and none at all when the job neither skips
        // the catalog nor indexes content.
        EXPECT_EQ(c.collected ? 1u : 0u, Calls().Journal("lstat_utf").size());
    }
}

TEST_F(MountPathChangeTest, ASkippedCatalogJobUnderIndexingVersionOneIndexesItsContent)
{
    IndexedJob(true, false, 1);
    AddContent({m_Volume + "/sub"});
    TakePreSnapTimes();

    CBackupPathInfoArray records;
    bool useJobStartTime = true;
    CYqError generated = m_Backup->GenerateBackupPathInfo(records, useJobStartTime);

    ASSERT_FALSE(generated.IsError()) << generated.AsString();
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(records[0]->HasStat());
    // Shows that the post-snapshot statuses were found, because no such message was logged.
    EXPECT_TRUE(Lines("Couldn't find post snap stat").empty());
}

TEST_F(MountPathChangeTest, TheFirstStatusOfAPathWins)
{
    // Lists the same volume a second time, so two statuses are taken for one path.
    AddVolume(m_Volume);
    std::map<std::string, CFileStat> times;
    times.insert(std::make_pair(m_Volume, Status(m_Volume, 1, 2, 3)));

    ASSERT_FALSE(m_Backup->CollectMountPathTimes(times).IsError());

    ASSERT_EQ(1u, times.size());
    // The pre-inserted status (mtime 1) survives, because insert does not replace an existing key.
    EXPECT_EQ(1, times[m_Volume].m_stat.st_mtime);
    // Both listings are still examined with lstat, even though only the first status is kept.
    EXPECT_EQ(2u, Calls().Journal("lstat_utf").size());
}

TEST_F(MountPathChangeTest, AFailedComparisonFallsBackToTheJobStartTime)
{
    AddContent({m_Volume + "/sub"});
    TakePreSnapTimes();
    // "/gone" has no post-snapshot status, so the comparison fails; the generation logs that it is
    // ignoring the error and treats the case as a change.
    m_Backup->m_PreSnapMountPathTimes.insert(std::make_pair("/gone", Status("/gone", 1, 1, 1)));

    CBackupPathInfoArray records;
    // Starts false, so the true result below must come from the fallback.
    bool useJobStartTime = false;
    ASSERT_FALSE(m_Backup->GenerateBackupPathInfo(records, useJobStartTime).IsError());

    EXPECT_TRUE(useJobStartTime);
    ASSERT_EQ(1u, records.size());
    EXPECT_FALSE(records[0]->HasStat());
    EXPECT_EQ(1u, Lines("Ignore stat compare error, use backup reference time for generating version GUID").size());
}

TEST_F(MountPathChangeTest, ARecordNamesTheIntermediatePathWhenItDiffersFromTheRawText)
{
    // A text without the leading "/" is made absolute; the record then names the absolute path
    // twice, and the text as configured is not kept.
    const std::string relative = m_Volume.substr(1) + "/sub";
    // Skipped-catalog jobs keep every item of a volume.
    m_Backup->Bag().m_ptrBackupContent->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    AddContent({relative, m_Volume + "/other"});
    TakePreSnapTimes();

    CBackupPathInfoArray records;
    bool useJobStartTime = false;
    ASSERT_FALSE(m_Backup->GenerateBackupPathInfo(records, useJobStartTime).IsError());

    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(m_Volume + "/sub", records[0]->GetRawPath());
    EXPECT_EQ(m_Volume + "/sub", records[0]->GetIntermediatePath());
    EXPECT_EQ(m_Volume + "/other", records[1]->GetRawPath());
    // Only the relative item logs the switch to its intermediate path; the absolute item does not.
    EXPECT_EQ(1u, Lines("Using Intermediate instead of Raw Item").size());
}

TEST_F(MountPathChangeTest, FailuresWhileBuildingKeepWhatWasBuilt)
{
    // "/elsewhere" falls under the "/" mount, which was never added as a volume, so the generation
    // has no post-snapshot status for "/".
    AddContent({m_Volume + "/sub", "/elsewhere"});
    TakePreSnapTimes();

    // The second item's volume was never snapped, so it has no status.
    CBackupPathInfoArray records;
    bool useJobStartTime = false;
    CYqError generated = m_Backup->GenerateBackupPathInfo(records, useJobStartTime);
    ASSERT_TRUE(generated.IsError());
    EXPECT_TRUE(Says(generated, "Couldn't find post snap stat for path[/]")) << generated.AsString();
    // The record built for the first item is still there after the failure.
    EXPECT_EQ(1u, records.size());

    records.clear();
    // Fails the next nothrow allocation. Clear runs before the assertions, so a failed check
    // cannot leave the failure armed for later tests.
    NothrowAllocation::FailNext(1);
    generated = m_Backup->GenerateBackupPathInfo(records, useJobStartTime);
    NothrowAllocation::Clear();
    ASSERT_TRUE(generated.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(generated, ZT_WIN32_OUTOFMEMORY)) << generated.AsString();
    // Unlike the missing-status case, an allocation failure leaves no records.
    EXPECT_TRUE(records.empty());
}

TEST_F(MountPathChangeTest, AnUnreadableTopFolderFailsTheCollection)
{
    AddVolume(m_Dir.Path() + "/second");
    // The first lstat_utf call is for m_Volume, the first volume added, and it fails with errno
    // 13.
    Calls().FailNth("lstat_utf", 1, CallFailure{13, "denied"});
    std::map<std::string, CFileStat> times;

    CYqError collected = m_Backup->CollectMountPathTimes(times);

    ASSERT_TRUE(collected.IsError());
    EXPECT_TRUE(Says(collected, "lstat failed for [" + m_Volume + "] errno=[13]")) << collected.AsString();
    // A failed status ends the collection with nothing inserted, so the second volume's status is
    // never recorded either.
    EXPECT_TRUE(times.empty());
}
