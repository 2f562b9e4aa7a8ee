// The data-classifier marker in the job's index metadata, and the backup paths a UNIX job sends
// to the browse index.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/TempDir.h"
#include "tests/unix/UNIXSnapTest.h"

namespace {
// Name under which the data-classifier marker is stored; the first test finds it with Mark and an
// empty first argument on the single committed session.
const char kMarker[] = "DCFreezeDoneByZTFSSnap";
// Code that the misc option recorded by indexing must carry. The option is recorded only after a
// top folder changed between the snapshot and the indexing.
const int kMiscOptionStartTimeInVersionGuid = 40;

// Misc-option records held by the job manager store. An empty result means the indexing step
// recorded no option.
std::vector<ZTJMRecord> MiscOptions()
{
    return ZTJobManagerStore::Instance().Records(ZTJMRecord::MiscOption);
}
}  // namespace

// Each test starts with the index store rooted in m_Index and a job built by NewJob with default
// arguments. Tests that loop over cases call FreshCase, then root the store again and rebuild the
// job, so every case starts the same way a new test does.
class MetadataIndexTest : public UNIXSnapTest {
protected:
    void SetUp() override
    {
        UNIXSnapTest::SetUp();
        // The store must be rooted before the job is built, so that metadata sessions opened by
        // the upload land under the temporary index directory.
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        NewJob();
    }

    // A fresh backup object for job 1234 of application 2:35, with the given data-classifier state.
    void NewJob(long long indexingVersion = 2, bool skipCatalog = true, bool dataClassifier = true, bool frozen = true)
    {
        // A new backup object replaces the old one, so tests that call NewJob again must add their
        // volumes afterwards.
        NewBackup();
        CsJobBag& bag = m_Backup->Bag();
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 1234);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 35);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoStartTime, 1700000000);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingVersion);
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, "1234:5:6:token");
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoSpoolward, "sw1");
        std::string results = m_Results.Path();
        bag.SetJobResultsDir(results);
        bag.SetSkipCatalog(skipCatalog);
        bag.SetUseDataClassifier(dataClassifier);
        // The freeze result is set on the backup object itself rather than in the bag; it stands
        // for what the snapshot step would have left.
        m_Backup->m_bDCFreezeDone = frozen;
    }

    // The caller passes an empty metadata map, so any session seen afterwards was opened by the
    // backup object itself.
    CYqError Upload()
    {
        std::map<std::string, std::string> metadata;
        return m_Backup->UploadMetadata(metadata);
    }

    // Root of the index store. The results directory below it also holds the job's own metadata
    // file in the failure test.
    TempDir m_Index;
    TempDir m_Results;
};

TEST_F(MetadataIndexTest, TheMarkerIsCommittedOnlyForASkippedCatalogJobThatFrozeTheDataClassifier)
{
    struct Case {
        const char* name;
        long long indexingVersion;
        bool skipCatalog;
        bool dataClassifier;
        bool frozen;
        bool marked;
    };
    // A marker needs all of these: a skipped catalog, the data classifier in use, a completed
    // freeze, and an indexing version other than 1. Versions 0 and 2 both write the marker.
    const std::vector<Case> cases = {
        {"frozen for this job", 2, true, true, true, true},
        {"indexing version 0 uses the store as well", 0, true, true, true, true},
        {"indexing version 1 never touches the store", 1, true, true, true, false},
        {"catalog not skipped", 2, false, true, true, false},
        {"no data classifier", 2, true, false, false, false},
        {"the data classifier in use but nothing frozen", 2, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        NewJob(c.indexingVersion, c.skipCatalog, c.dataClassifier, c.frozen);
        AddVolume("/data", 7);
        // Clearing the log first means the success-line count covers only this case's upload.
        m_Log->Clear();

        CYqError uploaded = Upload();

        ASSERT_FALSE(uploaded.IsError()) << uploaded.AsString();
        const std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
        // The job has no metadata files of its own here, so the marker's store is the only one.
        ASSERT_EQ(c.marked ? 1u : 0u, sessions.size());
        if (c.marked) {
            EXPECT_EQ(std::vector<unsigned int>{0x8}, sessions[0].flags);
            EXPECT_TRUE(sessions[0].Mark("", kMarker));
            EXPECT_TRUE(sessions[0].committed);
            EXPECT_EQ("sw1", sessions[0].commitAgent);
            EXPECT_EQ(1234u, sessions[0].jobId);
            // Exactly one success line is expected for each marked upload.
            EXPECT_EQ(1u, Lines("Successfully added DCFreeze option").size());
        }
    }
}

TEST_F(MetadataIndexTest, TheCommitNamesTheSmallestArchiveFileOfTheJob)
{
    struct Case {
        std::vector<long long> ids;
        unsigned long long committed;
    };
    // Traces: {7, 5, 9} commits 5, the smallest. {5, 0, 7} also commits 5, so a zero id is passed
    // over rather than taken as the smallest. {7, 0} commits 7. With no volumes, one session is
    // still opened and it commits 0.
    const std::vector<Case> cases = {{{7, 5, 9}, 5}, {{5, 0, 7}, 5}, {{7, 0}, 7}, {{}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        FreshCase();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        NewJob();
        // Only three paths exist, so a case may list at most three ids.
        const char* paths[] = {"/a", "/b", "/c"};
        for (size_t i = 0; i < c.ids.size(); ++i) {
            AddVolume(paths[i], c.ids[i]);
        }

        ASSERT_FALSE(Upload().IsError());

        const std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
        ASSERT_EQ(1u, sessions.size());
        EXPECT_EQ(c.committed, sessions[0].commitArchFileId);
    }
}

TEST_F(MetadataIndexTest, AMarkerThatCannotBeWrittenFailsTheStepBeforeTheCommit)
{
    struct Case {
        const char* point;
        bool win32;
        unsigned int code;
    };
    // Failures at the first two points must come back as the listed Win32 codes, which differ from
    // the injected code. A failed commit only has to return some error.
    const std::vector<Case> cases = {
        {"CJobInfoMetadataStoreFactory::GetInstance", true, 14},
        {"CJobInfoMetadataStore::GetSectionBag", true, 1168},
        {"CJobInfoMetadataStore::CommitMetadata", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        FreshCase();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        NewJob();
        AddVolume("/data", 7);
        // With a metadata file of its own the job would open a second store in the upload.
        m_Backup->m_ptrSnapBag->m_MetadataFiles[m_Results.Path() + "/filter.ztf"] = "Snap";
        // Only the first call at the chosen point fails, so calls made before that point go ahead
        // normally.
        Calls().FailNth(c.point, 1, CallFailure{33, "index unavailable"});

        CYqError uploaded = Upload();

        ASSERT_TRUE(uploaded.IsError());
        if (c.win32) {
            EXPECT_TRUE(FXErrorUtil::IsWin32(uploaded, c.code)) << uploaded.AsString();
        }
        for (const ZTIndexMetadataSession& session : ZTIndexUploadStore::Instance().MetadataSessions()) {
            EXPECT_FALSE(session.committed);
        }
        // Whichever step fails, at most the marker's session was opened, none was committed, and
        // the success line is never logged.
        EXPECT_LE(ZTIndexUploadStore::Instance().MetadataSessions().size(), 1u);
        EXPECT_TRUE(Lines("Successfully added DCFreeze option").empty());
    }
}

// The volume is a real temporary directory with a sub folder, mounted beside "/" and backed by
// archive file 7. SetUp adds it once more after the base SetUp, because NewJob there has already
// replaced the backup object.
class UNIXIndexContentTest : public MetadataIndexTest {
protected:
    void SetUp() override
    {
        MetadataIndexTest::SetUp();
        m_Volume = m_Dir.Path();
        InjectMounts({"/", m_Volume});
        Volume();
    }

    void Volume()
    {
        AddContent({m_Volume + "/sub"});
        AddVolume(m_Volume, 7);
    }

    // The pre-snapshot status, as the create step takes it.
    void TakePreSnapTimes()
    {
        // Fills m_PreSnapMountPathTimes. IndexContent compares each top folder's current status
        // against these saved entries.
        ASSERT_FALSE(m_Backup->CollectMountPathTimes(m_Backup->m_PreSnapMountPathTimes).IsError());
    }

    TempDir m_Dir;
    std::string m_Volume;
};

TEST_F(UNIXIndexContentTest, AJobThatDoesNotIndexSendsNothing)
{
    // The catalog is not skipped and no data classifier is used. Volume is added again because
    // NewJob built a fresh backup object.
    NewJob(2, false, false, false);
    Volume();
    // The journal is cleared so the lstat check below covers only IndexContent.
    Calls().ClearJournal();

    ASSERT_FALSE(m_Backup->IndexContent().IsError());

    EXPECT_TRUE(ZTIndexUploadStore::Instance().BackupInfoSends().empty());
    EXPECT_TRUE(MiscOptions().empty());
    // A job that does not index does not even take the status of its top folders.
    EXPECT_TRUE(Calls().Journal("lstat_utf").empty());
}

TEST_F(UNIXIndexContentTest, SendsTheRecordsAndRecordsTheStartTimeOptionOnlyWhenATopFolderChanged)
{
    // Saving the times just before indexing makes them match, so the first send carries the stat
    // and no option is recorded.
    TakePreSnapTimes();

    ASSERT_FALSE(m_Backup->IndexContent().IsError());

    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_EQ("CJobInfoIndexGlancepathFileSystem", sends[0].sender);
    EXPECT_FALSE(sends[0].useJobStartTimeForVersionGUID);
    EXPECT_EQ(1700000000, sends[0].jobStartTime);
    EXPECT_EQ(29, sends[0].appTypeId);
    EXPECT_EQ("sw1", sends[0].spoolward);
    ASSERT_EQ(1u, sends[0].records.size());
    EXPECT_TRUE(sends[0].records[0].HasStat());
    EXPECT_EQ(1u, sends[0].volSnapInfo.numOfVolumes());
    EXPECT_TRUE(MiscOptions().empty());

    // The top folder changes between the snapshot and the indexing.
    struct stat before = m_Backup->m_PreSnapMountPathTimes.begin()->second.m_stat;
    // Both access and modification times are set 100 seconds earlier than the saved modification
    // time, so the second IndexContent sees the folder as changed.
    struct timespec times[2] = {{before.st_mtime - 100, 0}, {before.st_mtime - 100, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, m_Volume.c_str(), times, 0));

    ASSERT_FALSE(m_Backup->IndexContent().IsError());

    // Sends accumulate across calls, so the send after the change is at index 1. It flags the
    // start time for the version GUID, drops the stat, and records the option for job 1234.
    sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(2u, sends.size());
    EXPECT_TRUE(sends[1].useJobStartTimeForVersionGUID);
    ASSERT_EQ(1u, sends[1].records.size());
    EXPECT_FALSE(sends[1].records[0].HasStat());
    const std::vector<ZTJMRecord> options = MiscOptions();
    ASSERT_EQ(1u, options.size());
    EXPECT_EQ(kMiscOptionStartTimeInVersionGuid, options[0].code);
    EXPECT_EQ(1234, options[0].jobId);
}

TEST_F(UNIXIndexContentTest, ASkippedCatalogJobUnderIndexingVersionOneIndexesItsContent)
{
    // Indexing version 1 with a skipped catalog still sends the content records with their stat,
    // unlike the marker, which version 1 never writes.
    NewJob(1, true, false, false);
    Volume();
    TakePreSnapTimes();

    CYqError indexed = m_Backup->IndexContent();

    ASSERT_FALSE(indexed.IsError()) << indexed.AsString();
    ASSERT_EQ(1u, ZTIndexUploadStore::Instance().BackupInfoSends().size());
    EXPECT_TRUE(ZTIndexUploadStore::Instance().BackupInfoSends()[0].records.at(0).HasStat());
}

TEST_F(UNIXIndexContentTest, AFailedStepSendsNothingFurther)
{
    struct Case {
        const char* name;
        const char* point;
        size_t sends;
    };
    const std::vector<Case> cases = {
        {"the status after the snapshot cannot be taken", "lstat_utf", 0},
        {"the index refuses the records", "CJobInfoIndexGlancepathFileSystem::SendBackupInfo", 0},
        {"the job manager refuses the option", "App_MiscOptions::setMiscOption", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        InjectMounts({"/", m_Volume});
        NewJob();
        Volume();
        // A changed top folder, so that the option is due.
        m_Backup->m_PreSnapMountPathTimes.insert(std::make_pair(m_Volume, CFileStat(m_Volume)));
        m_Log->Clear();
        // Counting earlier calls and adding one makes the first call made by IndexContent fail,
        // leaving calls from setup untouched.
        Calls().FailNth(c.point, Calls().Count(c.point) + 1, CallFailure{5, "refused"});

        CYqError indexed = m_Backup->IndexContent();

        ASSERT_TRUE(indexed.IsError());
        // A failed status or a refused send leaves no sends, while a refused option fails only
        // after the records were sent. No option is recorded in any case, and the send error line
        // appears only when the send itself fails.
        EXPECT_EQ(c.sends, ZTIndexUploadStore::Instance().BackupInfoSends().size());
        EXPECT_TRUE(MiscOptions().empty());
        EXPECT_EQ(std::string(c.point) == "CJobInfoIndexGlancepathFileSystem::SendBackupInfo" ? 1u : 0u,
                  Lines("Couldn't send backup path info to index").size());
    }
}
