// The job driver's metadata steps: change-journal download, the metadata upload in both indexing
// versions, and the backup paths sent to the browse index.
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "context/ZTPYMSnapInfo.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/os/FXPath.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tests/content/NothrowAllocation.h"
#include "tests/plugins/MountTableFixture.h"

namespace {

// Job token used by most tests; its leading field matches kJob, and it contains kSecret, which
// TearDown and the token tests look for in every log line and call record.
const char* const kToken = "1234:5:6:s3cr3t-part";
const char* const kSecret = "s3cr3t";
// Job id placed in the bag by UseBackup; the replacement token for an unparseable one is built
// from it as "1234:0:0".
const unsigned long long kJob = 1234;

// The driver with its bags in reach, and the two file steps this Part calls that a test may make
// fail or succeed without the framework's set-up.
class MetadataBackup : public CsFileSystemSnapshotBackup {
public:
    using CsFileSystemSnapshotBackup::GetCommitArchFileId;
    using CsFileSystemSnapshotBackup::m_IndexExtendedParameters;
    using CsFileSystemSnapshotBackup::m_ptrJobBag;
    using CsFileSystemSnapshotBackup::m_ptrSnapBag;

    // Counts each call and succeeds unless m_FailVolumeResources is set, so a test can see whether
    // an upload asked for the volume resource file at all and what happens when it cannot be made.
    CYqError CreateVolumeResourceFile() override
    {
        ++m_VolumeResourceCalls;
        return m_FailVolumeResources ? FXErrorUtil::ErrorInt(FXLOC, 1, "no volume resources") : CYqError::Success();
    }
    // Runs the base class step unless m_FailProperties is set; the failing branch still fills
    // path, so the caller's error log can name the file it could not create.
    CYqError CreateSubclientPropertiesFile(std::string& path) override
    {
        if (!m_FailProperties) {
            return CsFileSystemSnapshotBackup::CreateSubclientPropertiesFile(path);
        }
        // Same name the base step writes in the job results directory, which
        // StoreHoldsTheJobsFilesByteForByte expects under the "File System" kind.
        path = m_ptrJobBag->GetJobResultsDir() + "/SubclientProperties.ztf";
        return FXErrorUtil::ErrorInt(FXLOC, 28, "disk full");
    }

    int m_VolumeResourceCalls = 0;
    bool m_FailVolumeResources = false;
    bool m_FailProperties = false;
};

class MetadataTest : public StandInTest {
protected:
    // Points the index store at a fresh temporary root before the backup is built, so every store
    // write lands under m_Index and JobFolder can find it.
    void SetUp() override
    {
        StandInTest::SetUp();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        UseBackup(new MetadataBackup);
    }
    // Runs after every test, so each one also proves the job token never leaked, whatever path the
    // driver took.
    void TearDown() override
    {
        // Whatever a test did, the job token never reached a log line.
        for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
            EXPECT_EQ(std::string::npos, line.text.find(kSecret)) << line.text;
        }
        // The driver is destroyed before the base teardown, while the base class state it was
        // built with is still in place.
        m_Backup.reset();
        StandInTest::TearDown();
    }

    // Takes the backup object and gives its job bag job 1234 of application 2:35.
    void UseBackup(MetadataBackup* backup)
    {
        // Takes ownership of the raw pointer; the previous backup, if any, is destroyed here, so
        // later Bag and SnapBag calls reach the new one.
        m_Backup.reset(backup);
        CsJobBag& bag = Bag();
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, kJob);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 35);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
        // Backup type 2 is the value the index-cache dir change reports as backupType.
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoBackupType, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoStartTime, 1700000000);
        // The token is stored verbatim; the upload may replace it in the bag when it cannot be
        // parsed.
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, kToken);
        // Spoolward name that shows up as commitAgent, as the dir change's spoolward and as the
        // first folder under the index root.
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoSpoolward, "sw1");
        std::string results = m_Results.Path();
        // Every results file the tests write goes to this directory, so the driver reads them from
        // where the tests put them.
        bag.SetJobResultsDir(results);
    }

    CsJobBag& Bag() { return *m_Backup->m_ptrJobBag; }
    CsSnapBag& SnapBag() { return *m_Backup->m_ptrSnapBag; }

    // Version 1 sends files to the index cache through sendDirChange; 0 and 2 go through a
    // metadata store session, as EachIndexingVersionUsesItsIndex checks.
    void SetVersion(long long version) { Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, version); }
    void SetFlag(const char* key, bool value = true) { Bag().SetBool(key, value); }

    // Writes a file in the job results directory and returns its path.
    std::string ResultsFile(const std::string& name, const std::string& content)
    {
        std::string path = m_Results.Path() + "/" + name;
        // Binary and truncating, so embedded NUL and CR bytes reach the file unchanged and a
        // second write replaces earlier content rather than adding to it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    // A file of the snap bag's metadata map.
    std::string SnapMetadata(const std::string& name, const std::string& content, const std::string& kind = "Snap")
    {
        std::string path = ResultsFile(name, content);
        // Registers the file with its kind; the kind decides the subfolder the store copies it
        // into, for example "Snap" gives JobFolder()/Snap/name.
        SnapBag().m_MetadataFiles[path] = kind;
        return path;
    }

    static std::string Read(const std::string& path)
    {
        // Read in binary and whole, so comparisons with embedded NULs are byte for byte.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Built from the bag values set in UseBackup: spoolward sw1, id 2, application 35, job 1234.
    std::string JobFolder() const { return m_Index.Path() + "/sw1/2/35/1234"; }

    void AddVolumes(const std::vector<long long>& archFileIds)
    {
        for (long long id : archFileIds) {
            SMVolumeInfo volume;
            volume.setArchFileId(id);
            // Each id becomes one volume of the snap bag's record, the same record
            // GetCommitArchFileId and IndexContent read.
            SnapBag().m_ptrVolSnapInfo->addVolume(volume, true);
        }
    }

    TempDir m_Index;
    TempDir m_Results;
    std::unique_ptr<MetadataBackup> m_Backup;
};

// ---------------------------------------------------------------------------------------------
// The archive file id of the commit

TEST_F(MetadataTest, CommitNamesTheSmallestNonZeroArchiveFileId)
{
    // Each case lists the archive file ids of a record's volumes and the id the commit must carry.
    struct Case {
        std::vector<long long> ids;
        unsigned long long expected;
    } cases[] = {
        {{}, 0},
        {{7, 5, 9}, 5},
        {{5, 0, 7}, 5},
        {{7, 0}, 7},
        {{0, 7}, 7},
        {{0, 0}, 0},
        {{9}, 9},
        // Compared as unsigned numbers: an id above the signed range is the larger one.
        {{-1, 3}, 3},
        {{-1}, 0xffffffffffffffffULL},
    };
    // A fresh record per case, so ids from one case never reach the next.
    for (const Case& c : cases) {
        SMVolSnapInfo record;
        for (long long id : c.ids) {
            SMVolumeInfo volume;
            volume.setArchFileId(id);
            record.addVolume(volume, true);
        }
        // Traced on {5, 0, 7}: the zero is passed over and 5 is smaller than 7, giving 5; an empty
        // or all-zero list gives 0.
        EXPECT_EQ(c.expected, MetadataBackup::GetCommitArchFileId(record)) << ::testing::PrintToString(c.ids);
    }
}

TEST_F(MetadataTest, UploadCommitsWithTheSnapBagsArchiveFileId)
{
    SetVersion(2);
    // The zero id is passed over and 5 is the smallest of the rest, so the commit must carry 5.
    AddVolumes({5, 0, 7});
    // One metadata file, since an upload with nothing to send opens no session at all.
    SnapMetadata("volumes.ztf", "v");

    CYqError result = m_Backup->UploadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
    ASSERT_EQ(1u, sessions.size());
    EXPECT_TRUE(sessions[0].committed);
    // Commit fields must come from the volume record and the job bag, not from the metadata file.
    EXPECT_EQ(5u, sessions[0].commitArchFileId);
    EXPECT_EQ("sw1", sessions[0].commitAgent);
    EXPECT_EQ(kToken, sessions[0].commitJobToken);
    EXPECT_EQ(kJob, sessions[0].jobId);
    EXPECT_EQ(2u, sessions[0].tarnholdId);
    EXPECT_EQ(35u, sessions[0].appId);
}

// ---------------------------------------------------------------------------------------------
// Store flags

TEST_F(MetadataTest, StoreFlagsFollowTheJobsOptions)
{
    // Expected store flags per option set; read off the table, 0x1 is always present, glancepath
    // adds 0x8, catalog adds 0x10, block level adds 0x20 with its metadata collected and 0x40
    // without, and collected metadata alone adds nothing.
    struct Case {
        bool glancepath, catalog, blockLevel, blockMetadata;
        unsigned int expected;
    } cases[] = {
        {false, false, false, false, 0x1},  {true, false, false, false, 0x9},  {false, true, false, false, 0x11},
        {false, false, true, true, 0x21},   {false, false, true, false, 0x41}, {true, false, true, false, 0x49},
        {false, false, false, true, 0x1},   {true, true, true, true, 0x39},
    };
    SetVersion(2);
    SnapMetadata("volumes.ztf", "v");
    for (const Case& c : cases) {
        // The reset clears what the previous iteration recorded, which the one-session assertion
        // below relies on, and the store root is set again after it.
        CallPoints::Instance().Reset();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        SetFlag(ZTPYMSnapJobConfig::idJobOptionGlancepath, c.glancepath);
        SetFlag(ZTPYMSnapJobConfig::idJobOptionApplicationCatalog, c.catalog);
        SetFlag(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel, c.blockLevel);
        SetFlag(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected, c.blockMetadata);

        CYqError result = m_Backup->UploadMetadata();

        ASSERT_FALSE(result.IsError()) << result.AsString();
        std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
        ASSERT_EQ(1u, sessions.size());
        // Flags go to the session as a list holding exactly one value.
        EXPECT_EQ(std::vector<unsigned int>{c.expected}, sessions[0].flags)
            << c.glancepath << c.catalog << c.blockLevel << c.blockMetadata;
    }
}

// ---------------------------------------------------------------------------------------------
// Which index each indexing version uses

TEST_F(MetadataTest, EachIndexingVersionUsesItsIndex)
{
    struct Case {
        long long version;
        bool store;
    } cases[] = {{0, true}, {2, true}, {1, false}};
    SnapMetadata("volumes.ztf", "v");
    for (const Case& c : cases) {
        // Cleared per version, so each count below covers only this iteration's upload.
        CallPoints::Instance().Reset();
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        SetVersion(c.version);

        CYqError result = m_Backup->UploadMetadata();

        ASSERT_FALSE(result.IsError()) << c.version << ": " << result.AsString();
        EXPECT_EQ(c.store ? 1u : 0u, ZTIndexUploadStore::Instance().MetadataSessions().size()) << c.version;
        EXPECT_EQ(c.store ? 0u : 1u, ZTIndexUploadStore::Instance().DirChanges().size()) << c.version;
    }
}

// With no metadata file registered, neither version opens a session, sends a dir change or even
// reaches the sendDirChange call.
TEST_F(MetadataTest, NothingToUploadSendsNothingUnderEitherVersion)
{
    for (long long version : {1, 2}) {
        SetVersion(version);
        CYqError result = m_Backup->UploadMetadata();
        ASSERT_FALSE(result.IsError()) << result.AsString();
    }
    EXPECT_TRUE(ZTIndexUploadStore::Instance().MetadataSessions().empty());
    EXPECT_TRUE(ZTIndexUploadStore::Instance().DirChanges().empty());
    EXPECT_TRUE(CallPoints::Instance().Points("sendDirChange").empty());
}

// Skipping the catalog stops the version 1 metadata upload, but the later IndexContent step still
// sends the backup paths once.
TEST_F(MetadataTest, VersionOneWithCatalogSkippedSendsNoMetadataButIndexesThePaths)
{
    SetVersion(1);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionSkipCatalog);
    SnapMetadata("volumes.ztf", "v");

    CYqError result = m_Backup->UploadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_TRUE(m_Log->Contains("Skip creating index.", LOG_INFO));
    EXPECT_TRUE(CallPoints::Instance().Points("sendDirChange").empty());
    EXPECT_TRUE(ZTIndexUploadStore::Instance().MetadataSessions().empty());

    result = m_Backup->IndexContent();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ(1u, ZTIndexUploadStore::Instance().BackupInfoSends().size());
}

// ---------------------------------------------------------------------------------------------
// What the index holds after an upload

TEST_F(MetadataTest, StoreHoldsTheJobsFilesByteForByte)
{
    SetVersion(2);
    // Length given explicitly so the string keeps its bytes after the embedded NUL.
    const std::string binary("cj\0\xff\n\r\x01 end", 11);
    std::string journal = ResultsFile("cjInfoInc.ztf", binary);
    // A bare name, resolved against the job results directory by the upload.
    Bag().SetString(ZTPYMSnapJobConfig::idJobInfoChangeJournalInfoFile, "cjInfoInc.ztf");
    // The change-journal file is only uploaded when this option is set.
    SetFlag(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile);
    std::string volumes = SnapMetadata("volumes.ztf", "volume list\n");
    // Makes the upload create the subclient properties file through the base step and add it.
    SetFlag(ZTPYMSnapJobConfig::idJobOptionSubclientPropertiesCollected);

    CYqError result = m_Backup->UploadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
    ASSERT_EQ(1u, sessions.size());
    std::vector<std::pair<std::string, std::string>> added;
    for (const ZTIndexMetadataFile& file : sessions[0].files) {
        added.emplace_back(file.kind, file.path);
    }
    // In path order: the job results directory's files sorted by name.
    std::string properties = m_Results.Path() + "/SubclientProperties.ztf";
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"File System", properties},
                                                                {"Windows File System", journal},
                                                                {"Snap", volumes}}),
              added);
    // The store copy sits under the file's kind, here the change-journal file under "Windows File
    // System".
    EXPECT_EQ(binary, Read(JobFolder() + "/Windows File System/cjInfoInc.ztf"));
    EXPECT_EQ("volume list\n", Read(JobFolder() + "/Snap/volumes.ztf"));
    EXPECT_EQ(Read(properties), Read(JobFolder() + "/File System/SubclientProperties.ztf"));
    // Guards the previous comparison, which would also pass if both sides were missing.
    EXPECT_FALSE(Read(properties).empty());
}

TEST_F(MetadataTest, IndexCacheHoldsTheJobsFilesByteForByte)
{
    SetVersion(1);
    // Shows up as the dir change's incrementalImage field.
    SetFlag(ZTPYMSnapJobConfig::idJobOptionIncrementalImageMode);
    // Explicit length of 8 keeps the leading NUL and the bytes after it.
    const std::string binary("\0\x7f\x80 data", 8);
    std::string first = SnapMetadata("a.ztf", binary);
    std::string second = SnapMetadata("b.ztf", "second\n", "Windows File System");

    CYqError result = m_Backup->UploadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    // The index cache keeps the files flat in the job folder, with no kind subfolder as the store
    // uses.
    EXPECT_EQ(binary, Read(JobFolder() + "/a.ztf"));
    EXPECT_EQ("second\n", Read(JobFolder() + "/b.ztf"));
    std::vector<ZTIndexDirChange> changes = ZTIndexUploadStore::Instance().DirChanges();
    ASSERT_EQ(1u, changes.size());
    const ZTIndexDirChange& change = changes[0];
    EXPECT_EQ(2u, change.tarnholdId);
    EXPECT_EQ(35u, change.appId);
    EXPECT_EQ(2, change.backupType);
    EXPECT_EQ(kToken, change.jobToken);
    EXPECT_EQ("sw1", change.spoolward);
    EXPECT_TRUE(change.reserved6Null);
    EXPECT_EQ('\\', change.delimiter);
    EXPECT_TRUE(change.incrementalImage);
    EXPECT_FALSE(change.option9 || change.option10 || change.option11 || change.option13 || change.option19);
    EXPECT_TRUE(change.quitCheckNull);
    EXPECT_EQ(0xf0u, change.mask14);
    EXPECT_EQ(2, change.number15);
    // Both files travel in one dir change, in the order of the snap bag's metadata map.
    EXPECT_EQ((std::vector<std::string>{first, second}), change.paths);
    EXPECT_TRUE(change.reserved17Null);
    EXPECT_EQ(0, change.number18);
    // Compared by address: the dir change must carry the driver's own extended parameters object.
    EXPECT_EQ(static_cast<const void*>(&m_Backup->m_IndexExtendedParameters), change.extendedParameters);
    EXPECT_EQ(0, change.result);
}

// ---------------------------------------------------------------------------------------------
// Failures of the upload

TEST_F(MetadataTest, SendDirChangeFailureCarriesItsCode)
{
    struct Case {
        long long code;
        const char* brackets;
    } cases[] = {{-1, "[]"}, {-3, "[ (fail job)]"}, {-2, "[ (fail job)]"}};
    SetVersion(1);
    SnapMetadata("a.ztf", "a");
    for (const Case& c : cases) {
        CallPoints::Instance().Reset();
        // Only the first sendDirChange fails, with the case's code.
        CallPoints::Instance().FailNth("sendDirChange", 1, CallFailure{c.code, "refused"});

        CYqError result = m_Backup->UploadMetadata();

        ASSERT_TRUE(result.IsError());
        // The returned error keeps the code sendDirChange failed with.
        EXPECT_TRUE(FXErrorUtil::IsInt(result, static_cast<int>(c.code))) << result.AsString();
        EXPECT_TRUE(Says(result, std::string("Error during initialize sendDirChange ") + c.brackets + "."))
            << result.AsString();
        EXPECT_TRUE(Says(result, "Failed to send metadata to Spoolward")) << result.AsString();
    }
}

TEST_F(MetadataTest, StoreFailuresStopTheUploadBeforeTheCommit)
{
    SetVersion(2);
    SnapMetadata("a.ztf", "a");
    std::string second = SnapMetadata("b.ztf", "b");

    // A failure to get a store instance surfaces as Win32 error 14.
    CallPoints::Instance().FailNth("CJobInfoMetadataStoreFactory::GetInstance", 1);
    CYqError result = m_Backup->UploadMetadata();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(result, 14)) << result.AsString();
    EXPECT_TRUE(Says(result, "Failed to send metadata to Spoolward"));

    CallPoints::Instance().Reset();
    ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
    // The first file is added, the second is refused with code 5.
    CallPoints::Instance().FailNth("CJobInfoMetadataStore::AddMetadataFile", 2, CallFailure{5, "denied"});
    result = m_Backup->UploadMetadata();
    ASSERT_TRUE(result.IsError());
    // The error names the file that was refused, here the second one.
    EXPECT_TRUE(Says(result, "Failed to add content for file [" + second + "].")) << result.AsString();
    // No commit after a failed add, so a half-filled session is never published.
    EXPECT_EQ(0u, CallPoints::Instance().Count("CJobInfoMetadataStore::CommitMetadata"));
    ASSERT_EQ(1u, ZTIndexUploadStore::Instance().MetadataSessions().size());
    // The session was opened before the failure and stays uncommitted.
    EXPECT_FALSE(ZTIndexUploadStore::Instance().MetadataSessions()[0].committed);
    // The file added before the failure was never published, and its staged copy is gone.
    EXPECT_FALSE(FXPath::DoesPathExist(JobFolder() + "/Snap"));
    // Neither the kind folder nor any staged file is left in the job folder.
    EXPECT_EQ(std::vector<std::string>{}, ZTIndexStore::RegularFiles(JobFolder()));

    CallPoints::Instance().Reset();
    ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
    // The adds succeed and only the commit fails; its message reaches the returned error.
    CallPoints::Instance().FailNth("CJobInfoMetadataStore::CommitMetadata", 1, CallFailure{1, "index offline"});
    result = m_Backup->UploadMetadata();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "index offline")) << result.AsString();
}

TEST_F(MetadataTest, FailedSubclientPropertiesFileDoesNotFailTheUpload)
{
    SetVersion(2);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionSubclientPropertiesCollected);
    SnapMetadata("a.ztf", "a");
    // The properties step now fails with "disk full" after naming its file.
    m_Backup->m_FailProperties = true;

    CYqError result = m_Backup->UploadMetadata();

    // A failed properties file is logged, not returned, and the upload carries on without it.
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_TRUE(
        m_Log->Contains("Failed to create " + m_Results.Path() + "/SubclientProperties.ztf, error=", LOG_ERROR));
    // Logged as the consequence of the missing properties file.
    EXPECT_TRUE(m_Log->Contains("All extent eligible files will be backed up as regular files.", LOG_ERROR));
    std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
    ASSERT_EQ(1u, sessions.size());
    // Only the Snap file was added, and the session is still committed.
    ASSERT_EQ(1u, sessions[0].files.size());
    EXPECT_EQ("Snap", sessions[0].files[0].kind);
    EXPECT_TRUE(sessions[0].committed);
}

TEST_F(MetadataTest, VolumeResourceFileGoesOnlyToTheIndexCache)
{
    // Not registered as snap metadata; the upload finds it through the snap bag value and the
    // collected option.
    std::string volumes = ResultsFile("VolumeResources.ztf", "vr");
    SnapBag().SetString(ZTPYMSnapInfo::idSnapInfoVolumeResourceFile, volumes);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionVolumeResourcesCollected);

    SetVersion(2);
    ASSERT_FALSE(m_Backup->UploadMetadata().IsError());
    // Under version 2 the volume resource file is never even asked for.
    EXPECT_EQ(0, m_Backup->m_VolumeResourceCalls);

    SetVersion(1);
    ASSERT_FALSE(m_Backup->UploadMetadata().IsError());
    ASSERT_EQ(1u, ZTIndexUploadStore::Instance().DirChanges().size());
    // Under version 1 the volume resource file is the only path sent.
    EXPECT_EQ(std::vector<std::string>{volumes}, ZTIndexUploadStore::Instance().DirChanges()[0].paths);

    // A volume resource file that cannot be made is left out; with nothing else there is
    // nothing to send.
    m_Backup->m_FailVolumeResources = true;
    ASSERT_FALSE(m_Backup->UploadMetadata().IsError());
    EXPECT_TRUE(m_Log->Contains("Error creating volume resources file", LOG_ERROR));
    // Still one dir change, the earlier one: the failed file is logged and left out, and with
    // nothing else to send none is sent.
    EXPECT_EQ(1u, ZTIndexUploadStore::Instance().DirChanges().size());
}

TEST_F(MetadataTest, UnresolvedJobResultsDirectoryFailsTheChangeJournalUpload)
{
    // No job results directory is cached and no management server knows the client.
    std::string none;
    // An empty directory makes the upload try to resolve it, which fails here.
    Bag().SetJobResultsDir(none);
    SetVersion(2);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile);
    Bag().SetString(ZTPYMSnapJobConfig::idJobInfoChangeJournalInfoFile, "cjInfoInc.ztf");

    CYqError result = m_Backup->UploadMetadata();

    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Failed to resolve the job results directory of the change journal info file"))
        << result.AsString();
    // The failure comes before any store instance is requested.
    EXPECT_EQ(0u, CallPoints::Instance().Count("CJobInfoMetadataStoreFactory::GetInstance"));
}

// ---------------------------------------------------------------------------------------------
// The job token

TEST_F(MetadataTest, UnparseableJobTokenIsReplacedWithoutBeingLogged)
{
    SetVersion(1);
    // This token does not parse, yet it still contains kSecret, so TearDown also checks it is
    // never logged.
    Bag().SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, "s3cr3t-t0ken");
    SnapMetadata("a.ztf", "a");
    // Most detailed logging, so even debug lines are checked for the token below.
    m_Log->SetLogLevel(LOG_DEBUG_ALL);

    CYqError result = m_Backup->UploadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    // The replacement is written back to the bag, built from job id 1234 with zero fields.
    EXPECT_EQ("1234:0:0", Bag().GetJobToken());
    std::vector<ZTIndexDirChange> changes = ZTIndexUploadStore::Instance().DirChanges();
    ASSERT_EQ(1u, changes.size());
    // The dir change carries the replacement, not the unparseable token.
    EXPECT_EQ("1234:0:0", changes[0].jobToken);
    EXPECT_TRUE(
        m_Log->Contains("Failed to parse jobToken '********'. Fake jobToken '********' will be used.", LOG_INFO));
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        EXPECT_EQ(std::string::npos, line.text.find("1234:0:0")) << line.text;
    }
    // Details recorded at every call point must hold neither token either.
    for (const CallRecord& call : CallPoints::Instance().Journal()) {
        EXPECT_EQ(std::string::npos, call.detail.find(kSecret)) << call.point;
        EXPECT_EQ(std::string::npos, call.detail.find("1234:0:0")) << call.point;
    }

    // An empty token is named as such.
    CallPoints::Instance().Reset();
    ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
    // An empty token is also unparseable, and is named as NULL in the log.
    Bag().SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, "");
    ASSERT_FALSE(m_Backup->UploadMetadata().IsError());
    EXPECT_TRUE(m_Log->Contains("Failed to parse jobToken 'NULL'.", LOG_INFO));
}

TEST_F(MetadataTest, WellFormedJobTokenIsUsedAsItIs)
{
    SetVersion(1);
    SnapMetadata("a.ztf", "a");
    ASSERT_FALSE(m_Backup->UploadMetadata().IsError());
    // A token that parses is left unchanged in the bag.
    EXPECT_EQ(kToken, Bag().GetJobToken());
    EXPECT_FALSE(m_Log->Contains("Failed to parse jobToken"));
}

// ---------------------------------------------------------------------------------------------
// Change-journal download

TEST_F(MetadataTest, NonFullJobWithoutReferenceJobsRunsAsFull)
{
    // For each case: change-journal option, backup type, the three reference job ids, and the type
    // and conversion flag expected after the download.
    struct Case {
        bool changeJournal;
        long long type, lastFull, lastInc, lastSynth;
        long long expectedType;
        bool converted;
    } cases[] = {
        {true, 2, 0, 0, 0, 1, true},   {true, 4, 0, 0, 0, 1, true},   {true, 2, 10, 0, 0, 2, false},
        {true, 2, 0, 11, 0, 2, false}, {true, 2, 0, 0, 12, 2, false}, {true, 1, 0, 0, 0, 1, false},
        {false, 2, 0, 0, 0, 2, false},
    };
    for (const Case& c : cases) {
        CsJobBag& bag = Bag();
        SetFlag(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile, c.changeJournal);
        bag.SetBackupType(c.type);
        // Cleared per case, so the conversion flag read after the download reflects only this
        // case.
        bag.SetConvertToFull(false);
        bag.SetLastFullJobId(c.lastFull);
        bag.SetLastIncJobId(c.lastInc);
        bag.SetLastSynthFullJobId(c.lastSynth);
        // Count taken before the call, so each case adds exactly one log line when converted and
        // none otherwise.
        size_t logged = m_Log->Count("Running job as full");

        CYqError result = m_Backup->DownloadMetadata();

        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(c.expectedType, bag.GetBackupType()) << c.type << " " << c.lastFull << c.lastInc << c.lastSynth;
        EXPECT_EQ(c.converted, bag.IsConvertToFull()) << c.type;
        EXPECT_EQ(logged + (c.converted ? 1 : 0), m_Log->Count("Running job as full"));
    }
    EXPECT_TRUE(
        m_Log->Contains("This is a non-full backup with no reference job ids; Running job as full", LOG_INFO));
}

TEST_F(MetadataTest, AfterSynthCopiesTheIncrementalChangeJournalOntoTheTotal)
{
    SetFlag(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionAfterSynth);
    Bag().SetLastFullJobId(10);
    // Explicit length of 11 keeps the bytes after the NUL.
    const std::string content("inc\0journal", 11);
    ResultsFile("cjInfoInc.ztf", content);
    // Longer than the new content, so an exact match below shows the total file was replaced, not
    // partly overwritten.
    ResultsFile("cjInfoTot.ztf", "an older and longer total journal");

    CYqError result = m_Backup->DownloadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    // After the copy the total file holds exactly the incremental journal.
    EXPECT_EQ(content, Read(m_Results.Path() + "/cjInfoTot.ztf"));
    EXPECT_TRUE(m_Log->Contains("On -afterSynth option, copying " + m_Results.Path() + "/cjInfoInc.ztf to " +
                                    m_Results.Path() + "/cjInfoTot.ztf",
                                LOG_INFO));
}

TEST_F(MetadataTest, AfterSynthCopyFailureIsOnlyLogged)
{
    SetFlag(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionAfterSynth);

    // The source is missing.
    CYqError result = m_Backup->DownloadMetadata();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_TRUE(m_Log->Contains("Failed to copy " + m_Results.Path() + "/cjInfoInc.ztf to ", LOG_ERROR));
    // The failed copy leaves no total file behind.
    EXPECT_FALSE(FXPath::DoesPathExist(m_Results.Path() + "/cjInfoTot.ztf"));

    // No job results directory: nothing is copied to or from the working directory.
    std::string none;
    Bag().SetJobResultsDir(none);
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    TempDir working;
    // A stray file in the working directory would be copied if the empty directory were taken as
    // the current one.
    ASSERT_EQ(0, chdir(working.Path().c_str()));
    std::ofstream(working.Path() + "/cjInfoInc.ztf") << "stray";
    // Count of copy calls before the download, compared with the count after it below.
    unsigned int copies = CallPoints::Instance().Count("FXFile::ZTCopyFile");
    result = m_Backup->DownloadMetadata();
    // The old directory is restored before any ASSERT can return from the test, so a failure never
    // leaves the process in the temporary directory.
    ASSERT_EQ(0, chdir(cwd));
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_FALSE(FXPath::DoesPathExist(working.Path() + "/cjInfoTot.ztf"));
    // No copy was even attempted.
    EXPECT_EQ(copies, CallPoints::Instance().Count("FXFile::ZTCopyFile"));
}

// A class whose previous change-journal file belongs to another job: the file is fetched again
// and checked once more.
class MismatchBackup : public MetadataBackup {
public:
    // Always names cjInfoPrev.ztf with reference job 77, and fails with code 9 when m_FailName is
    // set.
    CYqError FormPrevChangeJournalInfoFileName(std::string& name, long long& refJobId) override
    {
        name = "cjInfoPrev.ztf";
        refJobId = 77;
        return m_FailName ? FXErrorUtil::ErrorInt(FXLOC, 9, "no name") : CYqError::Success();
    }
    // Records each check and always reports that the file belongs to another job.
    CYqError DoesPrevBackupStateFileBelongToJobId(const std::string& file, long long jobId) override
    {
        m_Checks.push_back(file + "@" + std::to_string(jobId));
        return FXErrorUtil::ErrorInt(FXLOC, 2, "belongs to job 76");
    }
    // Records the requested files and target folder, then reports that they could not be fetched.
    CYqError GetFilesFromIndexCache(std::list<std::string>& files, const std::string&,
                                    const std::string& targetFolder) override
    {
        m_Fetched.assign(files.begin(), files.end());
        m_Target = targetFolder;
        return FXErrorUtil::ErrorInt(FXLOC, 2, "not in the index cache");
    }

    bool m_FailName = false;
    std::vector<std::string> m_Checks;
    std::vector<std::string> m_Fetched;
    // Initial text tells a call with an empty target folder apart from no call at all.
    std::string m_Target = "(not called)";
};

TEST_F(MetadataTest, MismatchedChangeJournalIsFetchedAndCheckedAgain)
{
    MismatchBackup* backup = new MismatchBackup;
    // Replaces the fixture's backup, so the bag values are set again on this one.
    UseBackup(backup);
    SetFlag(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile);
    // A non-zero reference job keeps the download from converting the job to full.
    Bag().SetLastFullJobId(10);

    CYqError result = backup->DownloadMetadata();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    // The bag keeps the previous file's name even though every check and the fetch failed.
    EXPECT_EQ("cjInfoPrev.ztf", Bag().GetPrevChangeJournalInfoFile());
    EXPECT_EQ(std::vector<std::string>{"cjInfoPrev.ztf"}, backup->m_Fetched);
    // The fetch was called, with an empty target folder.
    EXPECT_EQ("", backup->m_Target);
    // One check before the fetch and one after it, both for job 77.
    EXPECT_EQ((std::vector<std::string>{"cjInfoPrev.ztf@77", "cjInfoPrev.ztf@77"}), backup->m_Checks);
    EXPECT_TRUE(m_Log->Contains("Job id mismatch found in the previous change journal file, RefJobId=[77]", LOG_INFO));
    // The failed fetch is logged; the download still returns success.
    EXPECT_TRUE(m_Log->Contains("Failed to download files from index cache, error=", LOG_ERROR));
    EXPECT_TRUE(
        m_Log->Contains("Job id mismatch found in the change journal file after download, RefJobId=[77]", LOG_INFO));

    backup->m_FailName = true;
    result = backup->DownloadMetadata();
    ASSERT_TRUE(result.IsError());
    // A failure to name the previous file is returned with its own code.
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 9)) << result.AsString();
}

// ---------------------------------------------------------------------------------------------
// Backup paths for the browse index

class IndexContentTest : public MetadataTest {
protected:
    void SetUp() override
    {
        MetadataTest::SetUp();
        // Two mounts, so content under /data resolves to the /data mount rather than to the root.
        m_Mounts.Add("/dev/sda1", "/", "ext4");
        m_Mounts.Add("/dev/sdb1", "/data", "xfs");
        // Content items are added through this object and read back when the paths are sent.
        Bag().m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
        // One volume, so the record sent with the paths is not empty.
        AddVolumes({3});
    }
    void AddContent(std::string text)
    {
        CYqError added = Bag().m_ptrBackupContent->AddItem(text);
        ASSERT_FALSE(added.IsError()) << added.AsString();
    }

    MountTableFixture m_Mounts;
};

TEST_F(IndexContentTest, SendsNothingUnlessCatalogIsSkippedOrContentIndexed)
{
    AddContent("/data/projects");
    ASSERT_FALSE(m_Backup->IndexContent().IsError());
    EXPECT_TRUE(ZTIndexUploadStore::Instance().BackupInfoSends().empty());
    // Without either option IndexContent returns success but sends nothing.
    EXPECT_EQ(0u, CallPoints::Instance().Count("CJobInfoIndexGlancepathFileSystem::SendBackupInfo"));

    for (const char* option :
         {ZTPYMSnapJobConfig::idJobOptionSkipCatalog, ZTPYMSnapJobConfig::idJobOptionIndexContent}) {
        // Clears only the call journal, so each option is counted on its own.
        CallPoints::Instance().ClearJournal();
        SetFlag(ZTPYMSnapJobConfig::idJobOptionSkipCatalog, false);
        SetFlag(ZTPYMSnapJobConfig::idJobOptionIndexContent, false);
        // Exactly one of the two options is set per pass, and each alone is enough to send.
        SetFlag(option);
        ASSERT_FALSE(m_Backup->IndexContent().IsError());
        EXPECT_EQ(1u, CallPoints::Instance().Points("CJobInfoIndexGlancepathFileSystem::SendBackupInfo").size())
            << option;
    }
}

TEST_F(IndexContentTest, SendsOneRecordPerContentItemInOrder)
{
    SetFlag(ZTPYMSnapJobConfig::idJobOptionSkipCatalog);
    // Raw text with a doubled and a trailing slash, to show the raw form is sent as given.
    AddContent("/data//projects/");
    AddContent("/etc");

    CYqError result = m_Backup->IndexContent();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    const ZTIndexBackupInfo& sent = sends[0];
    EXPECT_EQ("CJobInfoIndexGlancepathFileSystem", sent.sender);
    // One record per content item, in the order the items were added.
    ASSERT_EQ(2u, sent.records.size());
    std::vector<std::string> texts;
    for (const CBackupPathInfo& record : sent.records) {
        texts.push_back(record.GetRawPath() + "|" + record.GetIntermediatePath() + "|" + record.GetContentPath());
    }
    std::vector<std::string> expected;
    for (auto item = Bag().m_ptrBackupContent->ItemListBegin(); item != Bag().m_ptrBackupContent->ItemListEnd();
         ++item) {
        expected.push_back((*item)->AsRawString() + "|" + (*item)->AsIntermediateString() + "|" + (*item)->AsString());
    }
    // Each record's three paths match the item's raw, intermediate and plain forms.
    EXPECT_EQ(expected, texts);
    EXPECT_EQ("/data//projects/", sent.records[0].GetRawPath());
    // The content path is the mount point the item lies under, here /data.
    EXPECT_EQ("/data", sent.records[0].GetContentPath());
    EXPECT_EQ(*SnapBag().m_ptrVolSnapInfo, sent.volSnapInfo);
    EXPECT_EQ(29, sent.appTypeId);
    EXPECT_EQ(kToken, sent.jobToken);
    EXPECT_EQ("sw1", sent.spoolward);
    // The remaining fields come from the snap bag and the job bag set in UseBackup.
    EXPECT_EQ(1700000000, sent.jobStartTime);
}

TEST_F(IndexContentTest, EmptyContentStillSendsAnEmptyList)
{
    SetFlag(ZTPYMSnapJobConfig::idJobOptionSkipCatalog);
    ASSERT_FALSE(m_Backup->IndexContent().IsError());
    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_TRUE(sends[0].records.empty());
    // An empty content list is sent as an empty list, not as a null one.
    EXPECT_FALSE(sends[0].recordsNull);
}

TEST_F(IndexContentTest, FailuresSendNothing)
{
    SetFlag(ZTPYMSnapJobConfig::idJobOptionSkipCatalog);
    AddContent("/data/projects");
    AddContent("/etc");

    // Makes the first nothrow allocation during IndexContent fail, which is returned as Win32
    // error 14 before anything is sent.
    NothrowAllocation::FailNext(1);
    CYqError result = m_Backup->IndexContent();
    // Cleared right after the call, so later allocations are not affected.
    NothrowAllocation::Clear();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(result, 14)) << result.AsString();
    EXPECT_EQ(0u, CallPoints::Instance().Count("CJobInfoIndexGlancepathFileSystem::SendBackupInfo"));

    // The allocation now succeeds and the send itself fails with code 7.
    CallPoints::Instance().FailNth("CJobInfoIndexGlancepathFileSystem::SendBackupInfo", 1, CallFailure{7, "offline"});
    result = m_Backup->IndexContent();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Couldn't send backup path info to index")) << result.AsString();
    EXPECT_TRUE(m_Log->Contains("Couldn't send backup path info to index", LOG_ERROR));
    // The failed send is both returned and logged, and the upload store records nothing.
    EXPECT_TRUE(ZTIndexUploadStore::Instance().BackupInfoSends().empty());
}

}  // namespace
