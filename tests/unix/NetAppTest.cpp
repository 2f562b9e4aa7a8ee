// The NFS kind on storage arrays: which content counts as NFS, what the indexing hands the job
// manager and the index, and the check that the snapshot's array belongs to the client.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "content/CsSnapContentFactory.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/NASSnapUtil.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/messages/IdxMetadataMountSnapInfo.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tests/plugins/MountTableFixture.h"
#include "unix/CsFileSystemUNIXNetAppSnapshotBackup.h"

namespace {
// Code of the job-manager misc-option record that the indexing step writes for NFS content. The
// cases compare record codes against it, and its text holds the serialized mount-snapshot
// information.
const int kMiscOption40 = 40;
// Pending-cause code that a failed array-to-client check records through the job client. The cases
// compare it exactly and never interpret it.
const int kPendingControlHostMismatch = 0x39000150;

// Exposes the backup's protected flags, bags and pre-snapshot mount times so cases can set the NFS
// and NAS-client flags directly. They can also feed the indexing step without running the whole
// job.
class TestNetAppBackup : public CsFileSystemUNIXNetAppSnapshotBackup {
public:
    using CsFileSystemUNIXNetAppSnapshotBackup::m_bNasClient;
    using CsFileSystemUNIXNetAppSnapshotBackup::m_bNfsContent;
    using CsFileSystemUNIXNetAppSnapshotBackup::m_PreSnapMountPathTimes;
    using CsFileSystemUNIXNetAppSnapshotBackup::m_ptrJobBag;
    using CsFileSystemUNIXNetAppSnapshotBackup::m_ptrSnapBag;

    // Dereferences the job bag with no check. The fixture calls it only on an object it has just
    // created in NewJob.
    CsJobBag& Bag() { return *m_ptrJobBag; }
    // Reaches the volume snapshot record through the snap bag. BackupItem adds volumes here, and
    // the array check reads and replaces the control host id here.
    SMVolSnapInfo& Record() { return *m_ptrSnapBag->m_ptrVolSnapInfo; }
};

// Every misc-option record the job-manager store holds. Cases expect at most one per indexing run,
// and only under code 40.
std::vector<ZTJMRecord> MiscOptions()
{
    return ZTJobManagerStore::Instance().Records(ZTJMRecord::MiscOption);
}

// Every pending-cause record in the job-manager store. It is empty unless a control-host mismatch
// was reported through a job client.
std::vector<ZTJMRecord> PendingCauses()
{
    return ZTJobManagerStore::Instance().Records(ZTJMRecord::PendingCause);
}
}  // namespace

// Each case starts with a mount table holding only an ext4 root and a fresh job object. Helpers
// then mount folders of the temporary directory under chosen file-system types and fill either
// content list.
class NetAppTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // The root entry lets any path below "/" be resolved to some mount. The "no mount holds
        // the path" case drops it on purpose.
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        NewJob();
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of SetUp: the backup object first, then the mount table,
        // then the base fixture.
        m_Backup.reset();
        m_Mounts.reset();
        StandInTest::TearDown();
    }

    // A fresh object for job 1234 of application 2:35 under the engine, with empty content.
    void NewJob(long long engine = 3, bool skipCatalog = false, long long indexingVersion = 2)
    {
        // Replaces the previous object entirely, so flags set by an earlier case (NFS, NAS client)
        // start again from the class defaults.
        m_Backup.reset(new TestNetAppBackup);
        CsJobBag& bag = m_Backup->Bag();
        // Subclient content is the plain snap-content kind that ValidateSubclientContent walks.
        // Backup content is the UNIX kind that IndexContent reads.
        bag.m_ptrSubclientContent = CsSnapContentFactory().GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
        bag.m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 1234);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 35);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoStartTime, 1700000000);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingVersion);
        // The NAS sender case expects 900 to come back as the previous job id of the sent backup
        // info.
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoPrevCatlogSnapJobID, 900);
        // Backup type 2 reappears as backupLevel 2 in the backup info handed to the index.
        bag.SetBackupType(2);
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, "1234:5:6:token");
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoSpoolward, "sw1");
        bag.SetSnapEngineType(engine);
        bag.SetSkipCatalog(skipCatalog);
    }

    // A folder of the test mounted with the file-system type.
    std::string Mounted(const std::string& name, const std::string& fsType)
    {
        // The result of mkdir is ignored, so a folder left by an earlier case with the same name
        // is simply reused. Each case rebuilds the mount table anyway.
        const std::string path = m_Folders.Path() + "/" + name;
        mkdir(path.c_str(), 0700);
        // The mount source is "server:/" plus the name. Only the type given here decides whether
        // the path counts as NFS.
        m_Mounts->Add("server:/" + name, path, fsType);
        return path;
    }

    void SubclientContent(const std::vector<std::string>& paths)
    {
        // An ASSERT inside this helper returns only from the helper. The calling case goes on
        // unless it checks for a fatal failure itself.
        for (std::string path : paths) {
            CYqError added = m_Backup->Bag().m_ptrSubclientContent->AddItem(path);
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
    }

    // A backup content item for the path (given as the subclient named it) and its volume.
    void BackupItem(const std::string& path, const std::string& volume)
    {
        std::string text = path;
        CYqError added = m_Backup->Bag().m_ptrBackupContent->AddItem(text);
        ASSERT_FALSE(added.IsError()) << added.AsString();
        SMVolumeInfo info;
        // Each item gets its own volume entry with archive file id 7, added to the snapshot record
        // so IndexContent finds a volume for the path.
        info.setSourcePath(volume);
        info.setArchFileId(7);
        m_Backup->Record().addVolume(info, true);
    }

    // Root for every folder Mounted creates. It is shared by all cases of a test, so case loops
    // reuse folder names across iterations.
    TempDir m_Folders;
    std::unique_ptr<MountTableFixture> m_Mounts;
    std::unique_ptr<TestNetAppBackup> m_Backup;
};

// ---------------------------------------------------------------------------------------------
// What counts as NFS

TEST_F(NetAppTest, ContentIsNfsOnlyWhenTheMountOfEveryPathIsOfAnNfsType)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> mounts;  // folder, type
        bool nfs;
    };
    // A client not flagged as NAS validates mixed or empty content without error, and only the NFS
    // flag differs. One non-NFS path anywhere clears it, and an empty list counts as not NFS.
    // Types are matched by name, so "fuse.sshfs" is not NFS.
    const std::vector<Case> cases = {
        {"one nfs mount", {{"a", "nfs"}}, true},
        {"nfs4 and nfs3 types", {{"a", "nfs4"}, {"b", "nfs3"}}, true},
        {"one non-NFS path among NFS paths", {{"a", "nfs"}, {"b", "ext4"}, {"c", "nfs"}}, false},
        {"the first path not NFS", {{"a", "xfs"}, {"b", "nfs"}}, false},
        {"a type that only resembles", {{"a", "fuse.sshfs"}}, false},
        {"no content", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Call counters, log, mount table and job are rebuilt per case so counts and flags from
        // the previous case cannot leak in.
        CallPoints::Instance().Reset();
        m_Log->Clear();
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        NewJob();
        std::vector<std::string> paths;
        for (const auto& mount : c.mounts) {
            // Folder names start with the first three letters of the case name, e.g. "onea" for
            // "one nfs mount". The "/sub" below it is never created, so the lookup must find the
            // mount that holds a path rather than need the path to exist.
            paths.push_back(Mounted(std::string(c.name).substr(0, 3) + mount.first, mount.second) + "/sub");
        }
        SubclientContent(paths);

        CYqError validated = m_Backup->ValidateSubclientContent();

        ASSERT_FALSE(validated.IsError()) << validated.AsString();
        EXPECT_EQ(c.nfs, m_Backup->m_bNfsContent);
        if (c.nfs) {
            // In NFS cases the file-system type is looked up exactly once per path, e.g. twice for
            // the "nfs4 and nfs3" case. Counts for non-NFS cases are left unchecked.
            EXPECT_EQ(paths.size(), Calls().Count("skipFS::GetFsType"));
        }
    }
}

// The error names why the file system cannot be told, with the lookup's own reason beneath.
TEST_F(NetAppTest, AContentPathWhoseFileSystemCannotBeToldFailsTheValidationWithItsCause)
{
    // Two cases inject a failure at a call point; the third injects none and instead leaves the
    // path outside every mount.
    const struct {
        const char* name;
        const char* failedPoint;  // nullptr: the table has no mount that holds the path
        std::vector<std::string> says;
    } cases[] = {
        {"the lookup fails", "skipFS::GetFsType", {"its mount could not be looked up", "injected failure"}},
        {"the mount table cannot be read", "MountTable::Read",
         {"its mount could not be looked up", "the mount table could not be read", "Failed to read the mount table"}},
        {"no mount holds the path", nullptr, {"no mount in the mount table holds it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls().Reset();
        m_Mounts.reset(new MountTableFixture);
        std::string path = m_Folders.Path() + "/a";
        // With a failure injected, the root is present and the path is an NFS mount itself, so
        // only the injected failure can break the lookup.
        if (c.failedPoint != nullptr) {
            m_Mounts->Add("/dev/sda1", "/", "ext4");
            path = Mounted("a", "nfs");
            Calls().FailNth(c.failedPoint, 1);
        } else {
            // With no root entry, only ".../b" is in the table, and its sibling ".../a" lies under
            // no mount.
            Mounted("b", "nfs");  // the table's only mount, beside the path
        }
        NewJob();
        SubclientContent({path});

        CYqError validated = m_Backup->ValidateSubclientContent();

        ASSERT_TRUE(validated.IsError());
        // The outer message names the path. Each expected cause must also appear somewhere in the
        // error text; their order is not checked.
        EXPECT_TRUE(Says(validated, "Cannot tell the file system of content path [" + path + "]"))
            << validated.AsString();
        for (const std::string& text : c.says) {
            EXPECT_TRUE(Says(validated, text)) << text << " in " << validated.AsString();
        }
        // An absent mount gives its own reason, so the lookup-failure wording must not show up in
        // that case.
        if (c.failedPoint == nullptr) {
            EXPECT_FALSE(Says(validated, "could not be looked up")) << validated.AsString();
        }
        // A failed validation leaves the NFS flag at its default false.
        EXPECT_FALSE(m_Backup->m_bNfsContent);
    }
}

TEST_F(NetAppTest, ANasClientStillRefusesNonNfsContentThroughTheUnixValidation)
{
    // Setting the NAS-client flag turns the mixed content that other clients accept into a hard
    // error.
    m_Backup->m_bNasClient = true;
    SubclientContent({Mounted("a", "nfs"), Mounted("b", "ext4")});

    CYqError validated = m_Backup->ValidateSubclientContent();

    ASSERT_TRUE(validated.IsError());
    EXPECT_TRUE(Says(validated, "does not support backups of non-NFS paths")) << validated.AsString();
}

// ---------------------------------------------------------------------------------------------
// Indexing

TEST_F(NetAppTest, IndexContentRecordsTheExportPathsAndPicksTheSenderByEngineNfsAndCatalog)
{
    // In these cases option 40 is written only for NFS content under engine 3 or 39. A send is
    // made only when skip-catalog or index-content is set. The NAS sender is used where option 40
    // was written, and the plain file-system sender everywhere else, e.g. NFS under engine 1.
    struct Case {
        long long engine;
        bool nfs;
        bool skipCatalog;
        bool indexContent;
        bool option40;
        const char* sender;  // "" none
    };
    const std::vector<Case> cases = {
        {3, true, false, false, true, ""},
        {3, true, true, false, true, "CJobInfoIndexNasFs"},
        {3, true, false, true, true, "CJobInfoIndexNasFs"},
        {39, true, false, false, true, ""},
        {39, true, true, false, true, "CJobInfoIndexNasFs"},
        {3, false, false, false, false, ""},
        {3, false, true, false, false, "CJobInfoIndexGlancepathFileSystem"},
        {39, false, true, false, false, "CJobInfoIndexGlancepathFileSystem"},
        {1, true, false, false, false, ""},
        {1, true, true, false, false, "CJobInfoIndexGlancepathFileSystem"},
        {0x30, true, true, false, false, "CJobInfoIndexGlancepathFileSystem"},
    };
    // The exports folder is created once. Each case re-adds its NFS mount after rebuilding the
    // table so the folder stays NFS.
    const std::string volume = Mounted("exports", "nfs");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "engine " << c.engine << " nfs " << c.nfs << " skip " << c.skipCatalog
                                        << " index " << c.indexContent);
        CallPoints::Instance().Reset();
        m_Log->Clear();
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        m_Mounts->Add("server:/exports", volume, "nfs");
        NewJob(c.engine, c.skipCatalog);
        m_Backup->Bag().SetIndexContent(c.indexContent);
        m_Backup->m_bNfsContent = c.nfs;
        // The item carries a trailing "/", while the recorded backup path is expected without it.
        BackupItem(volume + "/", volume);
        // The pre-snapshot mount times are filled first, as the create step does before indexing.
        // The NAS branch sends records built from them.
        ASSERT_FALSE(m_Backup->CollectMountPathTimes(m_Backup->m_PreSnapMountPathTimes).IsError());

        CYqError indexed = m_Backup->IndexContent();

        ASSERT_FALSE(indexed.IsError()) << indexed.AsString();
        const std::vector<ZTJMRecord> options = MiscOptions();
        ASSERT_EQ(c.option40 ? 1u : 0u, options.size());
        if (c.option40) {
            EXPECT_EQ(kMiscOption40, options[0].code);
            IdxMetadata::MountSnapInfo message;
            // deserialize returns 0 on success. The option's text must be a complete
            // mount-snapshot message, not a bare path list.
            ASSERT_EQ(0, message.deserialize(options[0].text)) << options[0].text;
            std::vector<std::string> paths;
            ASSERT_EQ(0, message.getBackupPaths(paths));
            // The raw text of the item, without its trailing "/".
            EXPECT_EQ(std::vector<std::string>{volume}, paths);
            // The recorded paths are also logged once, under the "Backup path info [" prefix.
            EXPECT_EQ(1u, Lines("Backup path info [").size());
        }
        const std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
        // The first character decides it: a sender of "" expects no send at all, and any other
        // name expects exactly one send by that sender.
        ASSERT_EQ(*c.sender ? 1u : 0u, sends.size());
        if (*c.sender) {
            EXPECT_EQ(c.sender, sends[0].sender);
        }
    }
}

TEST_F(NetAppTest, TheNasSenderIsGivenTheJobAndThePreviousCatalogedJob)
{
    const std::string volume = Mounted("exports", "nfs");
    // Engine 3 with skip-catalog set takes the NAS branch. The remaining values come from NewJob's
    // defaults.
    NewJob(3, true);
    m_Backup->m_bNfsContent = true;
    BackupItem(volume, volume);
    ASSERT_FALSE(m_Backup->CollectMountPathTimes(m_Backup->m_PreSnapMountPathTimes).IsError());

    ASSERT_FALSE(m_Backup->IndexContent().IsError());

    const std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    const ZTIndexBackupInfo& sent = sends[0];
    EXPECT_TRUE(sent.hasPrevJobId);
    // The previous job id is the bag's previous cataloged snap job, 900, and hasPrevJobId is set
    // alongside it.
    EXPECT_EQ(900, sent.prevJobId);
    EXPECT_EQ(2u, sent.tarnholdId);
    EXPECT_EQ(35u, sent.appId);
    EXPECT_EQ(2, sent.backupLevel);
    EXPECT_TRUE(sent.skipCatalog);
    EXPECT_EQ(1700000000, sent.jobStartTime);
    // Array snapshots take their version identifiers from the job start time, even unchanged.
    EXPECT_TRUE(sent.useJobStartTimeForVersionGUID);
    EXPECT_EQ(29, sent.appTypeId);
    EXPECT_EQ("sw1", sent.spoolward);
    EXPECT_EQ("1234:5:6:token", sent.jobToken);
    // The single backup item yields a single record carrying its file status. A failed lstat fails
    // the whole step instead.
    ASSERT_EQ(1u, sent.records.size());
    EXPECT_TRUE(sent.records[0].HasStat());
    // Option 40 carries the paths once; the NAS branch records nothing more.
    EXPECT_EQ(1u, MiscOptions().size());
}

TEST_F(NetAppTest, ASkippedCatalogJobUnderIndexingVersionOneSendsItsPathsThroughTheNasSender)
{
    const std::string volume = Mounted("exports", "nfs");
    // Indexing version 1 is passed explicitly. The NAS sender is still chosen, so the version does
    // not gate this branch.
    NewJob(3, true, 1);
    m_Backup->m_bNfsContent = true;
    BackupItem(volume, volume);
    // The create step takes the pre-snapshot status whenever the job indexes, version 1 included.
    ASSERT_FALSE(m_Backup->CollectMountPathTimes(m_Backup->m_PreSnapMountPathTimes).IsError());
    ASSERT_EQ(1u, m_Backup->m_PreSnapMountPathTimes.size());

    CYqError indexed = m_Backup->IndexContent();

    ASSERT_FALSE(indexed.IsError()) << indexed.AsString();
    const std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_EQ("CJobInfoIndexNasFs", sends[0].sender);
}

// No backup items at all: option 40 is still written, with an empty text, and no path line is
// logged. Without skip-catalog or index-content nothing is sent.
TEST_F(NetAppTest, AnEmptyBackupContentRecordsOptionFortyWithoutAValue)
{
    m_Backup->m_bNfsContent = true;

    ASSERT_FALSE(m_Backup->IndexContent().IsError());

    const std::vector<ZTJMRecord> options = MiscOptions();
    ASSERT_EQ(1u, options.size());
    EXPECT_EQ(kMiscOption40, options[0].code);
    EXPECT_EQ("", options[0].text);
    EXPECT_TRUE(Lines("Backup path info [").empty());
}

TEST_F(NetAppTest, IndexContentFailsWithTheReasonOfTheStepThatFailed)
{
    struct Case {
        const char* point;
        bool skipCatalog;
        const char* says;
    };
    // The first three cases fail while option 40 is being built or written (skip-catalog off). The
    // last two fail in the NAS send branch (skip-catalog on).
    const std::vector<Case> cases = {
        {"QMMessageBase::setstringlist", false, "Failed to build the mount-snapshot information of 1 paths"},
        {"QMMessageBase::serialize", false, "Failed to build the mount-snapshot information of 1 paths"},
        {"App_MiscOptions::setMiscOption", false, "JM_UNIXPYM_JOB_STARTTIME_IN_VERSIONGUID"},
        {"lstat_utf", true, "lstat failed for"},
        {"CJobInfoIndexNasFs::SendBackupInfo", true, "sender down"},
    };
    const std::string volume = Mounted("exports", "nfs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        CallPoints::Instance().Reset();
        m_Log->Clear();
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        m_Mounts->Add("server:/exports", volume, "nfs");
        NewJob(3, c.skipCatalog);
        m_Backup->m_bNfsContent = true;
        BackupItem(volume, volume);
        // The target is the next call to the point after those already counted, so calls made
        // while arranging the case are not hit. Each failure carries code 61 and the text "sender
        // down".
        Calls().FailNth(c.point, Calls().Count(c.point) + 1, CallFailure{61, "sender down"});

        CYqError indexed = m_Backup->IndexContent();

        ASSERT_TRUE(indexed.IsError());
        EXPECT_TRUE(Says(indexed, c.says)) << indexed.AsString();
        // Whatever step fails, the index store ends with no recorded send, even when the failing
        // call is the send itself.
        EXPECT_TRUE(ZTIndexUploadStore::Instance().BackupInfoSends().empty());
    }
    // The log is cleared per case, so this counts only the last case's lines. The failed send logs
    // exactly one error.
    EXPECT_EQ(1u, Lines("Couldn't send backup path info to index", LOG_ERROR).size());
}

// Each of these values, read as its default after a failed read, takes the way that skips the
// kind's work: no engine is no array engine (no option 40, the plain index), no skip-catalog and
// no index-content is no index at all. The read's own failure fails the step instead.
TEST_F(NetAppTest, AValueTheIndexingChoosesByThatCannotBeReadFailsItWithTheBagsReason)
{
    // The engine type is read at least twice in a skip-catalog run. A failure on its first read
    // comes before option 40 is written, and a failure on its second read comes after.
    struct Case {
        const char* key;
        unsigned int occurrence;  // which read of the key in the step fails
        bool skipCatalog;
        bool option40;  // recorded before the failing read
        const char* says;
    };
    const std::vector<Case> cases = {
        {ZTPYMSnapJobConfig::idJobInfoSnapEngineType, 1, true, false,
         "Failed to read the snap engine type of the job [JobInfoSnapEngineType]"},
        {ZTPYMSnapJobConfig::idJobOptionSkipCatalog, 1, true, true,
         "Failed to read the skip-catalog option of the job [JobOptionSkipCatalog]"},
        {ZTPYMSnapJobConfig::idJobOptionIndexContent, 1, false, true,
         "Failed to read the index-content option of the job [JobOptionIndexContent]"},
        {ZTPYMSnapJobConfig::idJobInfoSnapEngineType, 2, true, true,
         "Failed to read the snap engine type of the job [JobInfoSnapEngineType]"},
    };
    const std::string volume = Mounted("exports", "nfs");
    // Rebuilds the same starting state for both runs of a case, so they make the same sequence of
    // bag reads up to the failure.
    const auto arrange = [&](bool skipCatalog) {
        CallPoints::Instance().Reset();
        m_Log->Clear();
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        m_Mounts->Add("server:/exports", volume, "nfs");
        NewJob(3, skipCatalog);
        m_Backup->m_bNfsContent = true;
        BackupItem(volume, volume);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " read " << c.occurrence);
        // The call to fail, counted from the step's first read of the bag, from a run without failures.
        arrange(c.skipCatalog);
        // Bag reads made before the step, while arranging, are counted so the journal's absolute
        // numbers can be turned into positions within the step.
        const unsigned int before = Calls().Count("CBag::Read");
        ASSERT_FALSE(m_Backup->IndexContent().IsError());
        unsigned int nth = 0;
        unsigned int seen = 0;
        for (const CallRecord& read : Calls().Journal("CBag::Read")) {
            if (read.point == "CBag::Read" && read.detail == c.key && ++seen == c.occurrence) {
                // Converts the chosen read into its position inside the step. For example, with 5
                // reads before the step and the key's read at absolute 8, nth is 3.
                nth = read.nth - before;
            }
        }
        // A zero means the key was read fewer times than the case's occurrence, so the failure
        // could not be aimed.
        ASSERT_NE(0u, nth) << "the step reads the key fewer times";

        arrange(c.skipCatalog);
        // The second run fails the read at the same position. With the earlier example it fails
        // read 5+3 when 5 reads precede the step again.
        Calls().FailNth("CBag::Read", Calls().Count("CBag::Read") + nth, CallFailure{5, "bag busy"});
        CYqError indexed = m_Backup->IndexContent();

        ASSERT_TRUE(indexed.IsError());
        EXPECT_TRUE(Says(indexed, c.says)) << indexed.AsString();
        EXPECT_TRUE(Says(indexed, "bag busy")) << indexed.AsString();
        // The outer wording tells whether the failure came after option 40 was written (indexing
        // the paths) or before it (handing the export paths over).
        EXPECT_TRUE(Says(indexed, c.option40 ? "The backup paths cannot be indexed"
                                             : "The export paths cannot be given to the job manager"))
            << indexed.AsString();
        EXPECT_EQ(c.option40 ? 1u : 0u, MiscOptions().size());
        EXPECT_TRUE(ZTIndexUploadStore::Instance().BackupInfoSends().empty()) << "no index, NAS or plain";
        // Exactly one error line for the failed read, not one per layer the error passed through.
        EXPECT_EQ(1u, Lines("Failed to read the", LOG_ERROR).size());
    }
}

// ---------------------------------------------------------------------------------------------
// The array of the snapshot and the client

class ArrayCheckTest : public NetAppTest {
protected:
    void SetUp() override
    {
        NetAppTest::SetUp();
        // Every ArrayCheckTest case starts from a NAS-client job whose snapshot control host 41
        // equals the client's own.
        Arrange();
    }

    // Client "nas1" (id 7, host "filer1-ctl") runs application 2:35 as a NAS client under engine
    // 3, with multi-site NAS on; the snapshot's control host is 41.
    void Arrange(bool withJobClient = true)
    {
        // NewJob replaces the backup object, so Arrange can be called again within a loop to reset
        // the flags and record a case changed.
        NewJob(3);
        ZTManagementStore& store = ZTManagementStore::Instance();
        ZTClientRecord client;
        client.name = "nas1";
        client.clientId = 7;
        client.networkHostName = std::string("filer1-ctl");
        store.PutClient(client);
        ZTSubclientRecord subclient;
        subclient.tarnholdId = 2;
        subclient.appId = 35;
        subclient.clientId = 7ul;
        // Ties tarnhold 2 and application 35 to client 7, the route by which the check finds the
        // job's client and its host name.
        store.PutSubclient(subclient);
        m_Backup->Bag().m_ptrApplicationId.reset(new ApplicationId(2, 35));
        if (withJobClient) {
            // Without a job client the job is treated as offline, and a mismatch records no
            // pending cause.
            m_Backup->Bag().m_ptrBkpJobClient.reset(new ZTBkpJobClient);
        }
        m_Backup->m_bNasClient = true;
        m_Backup->Record().setControlHostId(41);
        NASSnapUtil::SetMultiSite(true);
    }

    // The cases read status bit 0x2 as deconfigured: 0x2 and 0x7 lead to a correction, 0x1 does
    // not.
    static void OtherClient(const char* name, unsigned long id, unsigned long status)
    {
        ZTClientRecord client;
        client.name = name;
        client.clientId = id;
        client.status = status;
        ZTManagementStore::Instance().PutClient(client);
    }

    // Registers an array under the control host id for the given client. The optional tunnel host
    // and id link it to another control host, and controlHost is the host name matched against the
    // client's network host name.
    static void Array(const char* name, int controlHostId, int clientId, const char* tunnelHost = "",
                      int tunnelControlHostId = 0, const char* controlHost = "")
    {
        NASSnapUtil::PutArray(NASArrayConfig{name, controlHost, controlHostId, tunnelHost, tunnelControlHostId,
                                             clientId, "snapadmin", "s3cret-pw"});
    }
};

TEST_F(ArrayCheckTest, TheCheckIsSkippedWhereItDoesNotApply)
{
    struct Case {
        const char* name;
        bool nasClient;
        long long engine;
        bool multiSite;
        bool initializes;
    };
    // Not being a NAS client or running under engine 39 skips the check before the array service
    // is touched. Multi-site off skips it only after the service has been initialized once.
    const std::vector<Case> cases = {
        {"not a NAS client", false, 3, true, false},
        {"engine 39", true, 39, true, false},
        {"multi-site off", true, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        m_Log->Clear();
        Arrange();
        // An array that would not match: a check that ran would fail.
        Array("filer9", 99, 7);
        m_Backup->m_bNasClient = c.nasClient;
        m_Backup->Bag().SetSnapEngineType(c.engine);
        NASSnapUtil::SetMultiSite(c.multiSite);

        CYqError checked = m_Backup->ValidateArrayToClientAssociation();

        ASSERT_FALSE(checked.IsError()) << checked.AsString();
        EXPECT_EQ(1u, Lines("Skipping ValidateArrayToClientAssociation", LOG_TRACE).size());
        EXPECT_EQ(c.initializes ? 1u : 0u, Calls().Count("NASSnapUtil::Initialize"));
        // Initialize is the only call into the array service that these runs may make.
        EXPECT_EQ(std::vector<std::string>(c.initializes ? 1 : 0, "NASSnapUtil::Initialize"),
                  Calls().Points("NASSnapUtil::"));
    }
}

TEST_F(ArrayCheckTest, AnEngineThatCannotBeReadFailsTheCheckInsteadOfSkippingIt)
{
    // Read as its default, no engine would skip the check of the snapshot's array.
    Array("filer9", 99, 7);
    // Every read of the engine key fails. Read as its default, the engine would take the skip
    // path, so the error must surface instead.
    Calls().FailWhere("CBag::Read", ZTPYMSnapJobConfig::idJobInfoSnapEngineType, CallFailure{5, "bag busy"});

    CYqError checked = m_Backup->ValidateArrayToClientAssociation();

    ASSERT_TRUE(checked.IsError());
    EXPECT_TRUE(Says(checked, "Failed to read the snap engine type of the job [JobInfoSnapEngineType]"))
        << checked.AsString();
    EXPECT_TRUE(Says(checked, "The array of the snapshot cannot be checked")) << checked.AsString();
    EXPECT_TRUE(Says(checked, "bag busy")) << checked.AsString();
    EXPECT_TRUE(Lines("Skipping ValidateArrayToClientAssociation").empty());
    // The engine is read before the service is initialized, so the failed read stops the check
    // earlier.
    EXPECT_EQ(0u, Calls().Count("NASSnapUtil::Initialize"));
}

TEST_F(ArrayCheckTest, AnArrayServiceThatCannotBeInitializedFailsTheCheck)
{
    Array("filer1", 41, 7);
    Calls().FailNth("NASSnapUtil::Initialize", 1, CallFailure{12, "config unreadable"});

    CYqError checked = m_Backup->ValidateArrayToClientAssociation();

    ASSERT_TRUE(checked.IsError());
    // The error carries code 774 with the service's own status, 12, in its text. No further
    // array-service call follows the failed initialization.
    EXPECT_TRUE(FXErrorUtil::IsWin32(checked, 774)) << checked.AsString();
    EXPECT_TRUE(Says(checked, "Failed to initialize the NAS array service, status [12]")) << checked.AsString();
    EXPECT_EQ(std::vector<std::string>{"NASSnapUtil::Initialize"}, Calls().Points("NASSnapUtil::"));
}

TEST_F(ArrayCheckTest, TheSnapshotsControlHostMustBeTheClientsOwnOrTunnelledToIt)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int snapControlHost;
        bool passes;
        bool tunnelLookup;
    };
    // Host 41 equals the client's control host and passes without a tunnel lookup. For host 50,
    // one lookup by control host id is made. It passes only when that array names tunnel host
    // "filer1-ctl" with tunnel id 41. An empty tunnel host fails even with id 41.
    const std::vector<Case> cases = {
        {"equal hosts", [] { Array("filer1", 41, 7); }, 41, true, false},
        {"tunnelled to the client's host",
         [] { Array("filer1", 41, 7); Array("filer2", 50, 8, "filer1-ctl", 41); }, 50, true, true},
        {"tunnelled, but without a tunnel host",
         [] { Array("filer1", 41, 7); Array("filer2", 50, 8, "", 41); }, 50, false, true},
        {"tunnelled to another host",
         [] { Array("filer1", 41, 7); Array("filer2", 50, 8, "filer3-ctl", 43); }, 50, false, true},
        {"the snapshot's host unknown", [] { Array("filer1", 41, 7); }, 50, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        m_Log->Clear();
        Arrange();
        c.arrange();
        m_Backup->Record().setControlHostId(c.snapControlHost);

        CYqError checked = m_Backup->ValidateArrayToClientAssociation();

        // The tunnel lookup is made exactly once when the hosts differ, and never when they are
        // equal.
        EXPECT_EQ(c.tunnelLookup, Calls().Count("NASSnapUtil::GetArrayNameAndCredentialsByControlHostId") == 1);
        if (c.passes) {
            ASSERT_FALSE(checked.IsError()) << checked.AsString();
            EXPECT_FALSE(m_Backup->Bag().IsFailJob());
            EXPECT_TRUE(PendingCauses().empty());
            continue;
        }
        ASSERT_TRUE(checked.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(checked, 774)) << checked.AsString();
        EXPECT_TRUE(Says(checked, "Control host-id [" + std::to_string(c.snapControlHost) +
                                      "] associated with the snap does not match with control hostid [41] of client "
                                      "[nas1]"))
            << checked.AsString();
        // A mismatch also marks the job to fail and records one pending cause naming client
        // "nas1", of kind 0.
        EXPECT_TRUE(m_Backup->Bag().IsFailJob());
        const std::vector<ZTJMRecord> causes = PendingCauses();
        ASSERT_EQ(1u, causes.size());
        EXPECT_EQ(kPendingControlHostMismatch, causes[0].code);
        EXPECT_EQ(std::vector<std::string>{"nas1"}, causes[0].args);
        EXPECT_EQ(0, causes[0].kind);
    }
}

TEST_F(ArrayCheckTest, AnOfflineJobFailsAMismatchWithoutReachingForAJobClient)
{
    CallPoints::Instance().Reset();
    // No job client: the mismatch still fails the check and the job. No pending cause is recorded,
    // and no job-client or event call is made.
    Arrange(false);
    Array("filer1", 41, 7);
    m_Backup->Record().setControlHostId(50);

    CYqError checked = m_Backup->ValidateArrayToClientAssociation();

    ASSERT_TRUE(checked.IsError());
    EXPECT_TRUE(Says(checked, "does not match with control hostid [41] of client [nas1]")) << checked.AsString();
    EXPECT_TRUE(m_Backup->Bag().IsFailJob());
    EXPECT_TRUE(PendingCauses().empty());
    EXPECT_TRUE(Calls().Journal("ZTJobClient::").empty());
    EXPECT_TRUE(Calls().Journal("EvEvent::").empty());
}

TEST_F(ArrayCheckTest, TheClientsControlHostIsFoundByIdThenByHostNameAndMustNotBeZero)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* says;  // nullptr: the check passes
        bool failJob;
    };
    // The client's control host is found by client id, then by the client's network host name
    // against an array's host name or its array name. A zero control host found by client id fails
    // the job. Found by host name, it only fails the check.
    const std::vector<Case> cases = {
        {"found by the client id", [] { Array("filer1", 41, 7); }, nullptr, false},
        {"found by the host name", [] { Array("filer1", 41, 5, "", 0, "filer1-ctl"); }, nullptr, false},
        {"found by the array name", [] { Array("filer1-ctl", 41, 5); }, nullptr, false},
        {"by the client id with control host 0", [] { Array("filer1", 0, 7); },
         "Failed to get control host info for clientId[7]", true},
        {"by the host name with control host 0", [] { Array("filer1", 0, 5, "", 0, "filer1-ctl"); },
         "Failed to get control host info for client name[filer1-ctl]", false},
        {"found neither way", [] { Array("filer1", 41, 5, "", 0, "other-ctl"); },
         "Failed to get control host info for client name[filer1-ctl]", false},
        {"no network host name",
         [] {
             // Client 7 is put again without a network host name. The array with client id 5 can
             // then only be found by name, and the name is missing.
             ZTClientRecord plain;
             plain.name = "nas1";
             plain.clientId = 7;
             ZTManagementStore::Instance().PutClient(plain);
             Array("filer1", 41, 5);
         },
         "Failed to get network host name for client[7]", false},
        {"the client id unreadable",
         [] { CallPoints::Instance().FailNth("ZTClient::getClientId", 1, CallFailure{5, "db down"}); },
         "Error getting Client id", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        m_Log->Clear();
        Arrange();
        c.arrange();

        CYqError checked = m_Backup->ValidateArrayToClientAssociation();

        EXPECT_EQ(c.failJob, m_Backup->Bag().IsFailJob());
        if (c.says == nullptr) {
            EXPECT_FALSE(checked.IsError()) << checked.AsString();
            continue;
        }
        ASSERT_TRUE(checked.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(checked, 774)) << checked.AsString();
        EXPECT_TRUE(Says(checked, c.says)) << checked.AsString();
        // None of these failures records a pending cause, including the one that fails the job.
        EXPECT_TRUE(PendingCauses().empty());
    }
}

TEST_F(ArrayCheckTest, WithoutAClientObjectTheCheckFailsWithCodeFourteen)
{
    // Without the application id the client cannot be resolved. The check fails with code 14
    // before any control host is compared.
    m_Backup->Bag().m_ptrApplicationId.reset();

    CYqError checked = m_Backup->ValidateArrayToClientAssociation();

    ASSERT_TRUE(checked.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(checked, 14)) << checked.AsString();
}

TEST_F(ArrayCheckTest, TheControlHostIsGivenToTheJobsClientOnlyWhenTheOneRecordedWasDeconfigured)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int snapControlHost;
        int correctedFrom;  // -1: no correction
        int correctedHost;
        const char* array;
    };
    // Case fields: the snapshot host, the client id expected to be corrected from (-1: none), the
    // control host the correction is made for, and the array name passed. A correction needs the
    // recorded client to be another client with status bit 0x2. Unknown clients, client 0,
    // configured clients and the job's own client 7 are left alone.
    const std::vector<Case> cases = {
        {"recorded for a deconfigured client",
         [] { OtherClient("old", 5, 0x2); Array("filer1", 41, 5, "", 0, "filer1-ctl"); }, 41, 5, 41, "filer1"},
        {"deconfigured among other status bits",
         [] { OtherClient("old", 5, 0x7); Array("filer1", 41, 5, "", 0, "filer1-ctl"); }, 41, 5, 41, "filer1"},
        {"recorded for a configured client",
         [] { OtherClient("old", 5, 0x1); Array("filer1", 41, 5, "", 0, "filer1-ctl"); }, 41, -1, 0, ""},
        {"recorded for an unknown client", [] { Array("filer1", 41, 5, "", 0, "filer1-ctl"); }, 41, -1, 0, ""},
        {"recorded for no client (0)", [] { Array("filer1", 41, 0, "", 0, "filer1-ctl"); }, 41, -1, 0, ""},
        {"recorded for the job's own client", [] { OtherClient("old", 5, 0x2); Array("filer1", 41, 7); }, 41, -1,
         0, ""},
        // The tunnel lookup refilled the record: the tunnelled control host's client is judged,
        // and the correction is made for the client's own control host with that array's name.
        {"the tunnelled host's record",
         [] {
             OtherClient("old", 6, 0x2);
             Array("filer1", 41, 7);
             Array("filer2", 50, 6, "filer1-ctl", 41);
         },
         50, 6, 41, "filer2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        m_Log->Clear();
        Arrange();
        c.arrange();
        m_Backup->Record().setControlHostId(c.snapControlHost);

        CYqError checked = m_Backup->ValidateArrayToClientAssociation();

        // A correction never fails the check: the hosts already matched, directly or through the
        // tunnel.
        ASSERT_FALSE(checked.IsError()) << checked.AsString();
        const std::vector<NASClientIdCorrection> corrections = NASSnapUtil::Corrections();
        if (c.correctedFrom < 0) {
            EXPECT_TRUE(corrections.empty());
            EXPECT_TRUE(Calls().Journal("NASSnapUtil::UpdateClientIdForControlHost").empty());
            continue;
        }
        // A correction the service could not apply (no array of that name on that host) is
        // still only logged.
        if (std::string(c.array) == "filer1") {
            // For filer1, the correction moves the array on host 41 from the recorded client to
            // client 7 and is logged as successful.
            ASSERT_EQ(1u, corrections.size());
            EXPECT_EQ(c.correctedFrom, corrections[0].fromClientId);
            EXPECT_EQ(7u, corrections[0].toClientId);
            EXPECT_EQ(c.correctedHost, corrections[0].controlHostId);
            EXPECT_EQ(1u, Lines("Successfully updated the clientId from ID [" + std::to_string(c.correctedFrom) +
                                "] to [7] for the control host [41]")
                              .size());
        } else {
            // For filer2, only the call is checked. It asks for client 7 on the client's own host
            // 41 under the tunnelled array's name, and the service has no such array there.
            const std::vector<CallRecord> calls = Calls().Journal("NASSnapUtil::UpdateClientIdForControlHost");
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ("client=7 controlHost=41 array=filer2", calls[0].detail);
        }
    }
}

TEST_F(ArrayCheckTest, AFailedCorrectionIsLoggedAndTheCheckHolds)
{
    OtherClient("old", 5, 0x2);
    Array("filer1", 41, 5, "", 0, "filer1-ctl");
    // The update fails once with status 9. The check must pass anyway, with the failure reported
    // only as an error line.
    Calls().FailNth("NASSnapUtil::UpdateClientIdForControlHost", 1, CallFailure{9, "read-only"});

    CYqError checked = m_Backup->ValidateArrayToClientAssociation();

    ASSERT_FALSE(checked.IsError()) << checked.AsString();
    EXPECT_TRUE(NASSnapUtil::Corrections().empty());
    EXPECT_EQ(1u, Lines("Could not update the clientId from ID [5] to [7] for the control host [41]", LOG_ERROR).size());
}

TEST_F(ArrayCheckTest, TheArraysCredentialsReachNoLogLineAndNoCallDetail)
{
    // Captures every log level and replaces the global writer so debug and trace lines are
    // inspected too.
    m_Log.reset(new CCaptureLogWriter(LOG_DEBUG_ALL));
    g_ptrLogWriter = m_Log;
    OtherClient("old", 5, 0x2);
    Array("filer1", 41, 5, "", 0, "filer1-ctl");
    Array("filer2", 50, 8, "filer1-ctl", 41);
    // Host 41 matches directly, 50 goes through the tunnel lookup, and 60 fails as unknown. The
    // results are ignored because only the logs and call details matter here.
    for (int snapHost : {41, 50, 60}) {
        m_Backup->Record().setControlHostId(snapHost);
        m_Backup->ValidateArrayToClientAssociation();
    }

    // A non-empty capture shows that lines did arrive, so the absence checks below are not passing
    // on an empty log.
    EXPECT_FALSE(m_Log->Lines().empty());
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        EXPECT_EQ(std::string::npos, line.text.find("s3cret-pw")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find("snapadmin")) << line.text;
    }
    // Call details are searched only for the password string. Log lines are searched for both the
    // user name and the password.
    for (const CallRecord& call : Calls().Journal()) {
        EXPECT_EQ(std::string::npos, call.detail.find("s3cret-pw")) << call.point;
    }
}
