// The NAS share kind: content through the share expander, the snapshot flags, the auto-mount of
// the shares with its record, the per-share snapshot statuses, the invalidation of the failed
// shares' archive files, and the unmount and abort.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <sys/mount.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "content/CsSnapContentFactory.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/archive/ZTArchiveManagerStore.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/jobmanager/ZTJobCtrlClient.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/NASShareContentExpansion.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/os/FXPath.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tests/unix/NasAutoMountHarness.h"
#include "unix/CsFileSystemNASShareAutoMount.h"
#include "unix/CsFileSystemNASShareSnapshotBackup.h"

namespace {
// Job manager message codes that the tests look for by equality among the recorded events and
// pending causes.
const int kEventMountFailed = 0x39000134;
const int kPendingInvalidContent = 0x3900014b;
const int kEventPartialSnapFailure = 0x27000178;
const int kEventSnapVolumeOffline = 0x270001a1;

// The operating system's part replaced by a record of calls: a share in `failMount` fails to
// mount, a folder in `failUnmount` fails to unmount; `mounted` is what is mounted where.
class FakeOSUtil : public ZTSnapOSUtilNASShare {
public:
    // Shares appear here in mount-source form, "host:/path", as getMountPathFromNASShare builds
    // them; for example "filer1:/vol/b".
    std::set<std::string> failMount;
    std::set<std::string> failUnmount;
    // Keyed by folder because unmounting goes by folder only; an empty map at the end of a test
    // means every mount was undone.
    std::map<std::string, std::string> mounted;  // folder -> share
    // Kept in call order. Tests compare the whole list, so an extra or reordered call fails them.
    std::vector<std::string> calls;              // "mount share folder", "unmount folder"
    std::string options;

    // The call is recorded before the failure check, so a refused mount still shows in `calls`,
    // while only a successful one enters `mounted`.
    CYqError MountNASShare(const std::string& share, const std::string& folder, const std::string& opts,
                           const std::string&) override
    {
        calls.push_back("mount " + share + " " + folder);
        options = opts;
        if (failMount.count(share)) {
            return FXErrorUtil::ErrorInt(FXLOC, 32, "mount refused");
        }
        mounted[folder] = share;
        return CYqError::Success();
    }
    // The share argument is ignored. A failing folder stays in `mounted`, as a busy mount would.
    CYqError UnMountNASShare(const std::string&, const std::string& folder) override
    {
        calls.push_back("unmount " + folder);
        if (failUnmount.count(folder)) {
            return FXErrorUtil::ErrorInt(FXLOC, 16, "busy");
        }
        mounted.erase(folder);
        return CYqError::Success();
    }
};

// Widens the protected members the tests set or read, and redirects the auto-mount root.
class TestNASBackup : public CsFileSystemNASShareSnapshotBackup {
public:
    using CsFileSystemNASShareSnapshotBackup::m_AutoMountLockWait;
    using CsFileSystemNASShareSnapshotBackup::m_bAutoUnmounted;
    using CsFileSystemNASShareSnapshotBackup::m_bContentExpanded;
    using CsFileSystemNASShareSnapshotBackup::m_bNasClient;
    using CsFileSystemNASShareSnapshotBackup::m_bNfsContent;
    using CsFileSystemNASShareSnapshotBackup::m_ptrJobBag;
    using CsFileSystemNASShareSnapshotBackup::m_ptrOSUtil;
    using CsFileSystemNASShareSnapshotBackup::m_ptrSnapBag;
    using CsFileSystemNASShareSnapshotBackup::m_strAutoMountRoot;

    CsJobBag& Bag() { return *m_ptrJobBag; }
    // The volume snapshot record in the snap bag, where Share adds volumes and Snapshot adds
    // snapshots.
    SMVolSnapInfo& Record() { return *m_ptrSnapBag->m_ptrVolSnapInfo; }

protected:
    // Returning the field lets each test put its folders and lock files below its own temporary
    // root; the bind-mount tests set it to the registered root instead.
    std::string AutoMountRoot() override { return m_strAutoMountRoot; }
};

std::vector<ZTJMRecord> Records(ZTJMRecord::What what) { return ZTJobManagerStore::Instance().Records(what); }

bool HasCode(const std::vector<ZTJMRecord>& records, int code)
{
    for (const ZTJMRecord& r : records) {
        if (r.code == code) {
            return true;
        }
    }
    return false;
}
// Names come in the order readdir gives them, without "." and "..". An unreadable or missing
// folder gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}
}  // namespace

class NasShareTest : public StandInTest {
protected:
    // Several table tests call SetUp again after TearDown, so everything is rebuilt here: a new
    // backup, a new FakeOSUtil and fresh store records.
    void SetUp() override
    {
        StandInTest::SetUp();
        m_Backup.reset(new TestNASBackup);
        CsJobBag& bag = m_Backup->Bag();
        ASSERT_FALSE(m_Backup->CreateSnapContentObject().IsError());
        // Job 1203, Tarnhold 2 and application 45 are the ids that every folder name, lock name
        // and invalidation request below is checked against.
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 1203);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 45);
        ZTClientRecord client;
        client.name = "nas1";
        client.clientId = 7;
        client.nasClient = true;
        ZTManagementStore::Instance().PutClient(client);
        // The subclient of application 45 carries the mount options "vers=3,sec=sys". Mount tests
        // read it back through GetSubclient(45), and FakeOSUtil records the options as passed.
        ZTSubclientRecord subclient;
        subclient.tarnholdId = 2;
        subclient.appId = 45;
        subclient.clientId = 7ul;
        subclient.nasShareMountOptions = std::string("vers=3,sec=sys");
        ZTManagementStore::Instance().PutSubclient(subclient);
        bag.m_ptrApplicationId.reset(new ApplicationId(2, 45));
        bag.m_ptrBkpJobClient.reset(new ZTBkpJobClient);
        m_Backup->m_bNasClient = true;
        m_Backup->m_strAutoMountRoot = m_Root.Path();
        // The raw pointer is kept only for checks. m_ptrOSUtil owns the object, so it is deleted
        // with the backup and must not be used after that.
        m_Os = new FakeOSUtil;
        m_Backup->m_ptrOSUtil.reset(m_Os);
        // The archive manager needs job 1203 before archive files of that job can be added and
        // invalidated.
        ZTArchiveManagerStore::Job job;
        job.jobId = 1203;
        job.appId = 45;
        job.tarnholdId = 2;
        ASSERT_FALSE(ZTArchiveManagerStore::Instance().AddJob(job).IsError());
    }
    void TearDown() override
    {
        m_Backup.reset();
        StandInTest::TearDown();
    }

    void SubclientContent(const std::vector<std::string>& shares)
    {
        for (std::string share : shares) {
            ASSERT_FALSE(m_Backup->Bag().m_ptrSubclientContent->AddItem(share).IsError()) << share;
        }
    }

    std::vector<std::string> BackupContent()
    {
        std::vector<std::string> items;
        CsSnapContent& content = *m_Backup->Bag().m_ptrBackupContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            items.push_back((*it)->AsString());
        }
        return items;
    }

    // A share in the backup content with its volume and an archive file of the job.
    int Share(const std::string& path)
    {
        std::string text = path;
        EXPECT_FALSE(m_Backup->Bag().m_ptrBackupContent->AddItem(text).IsError());
        ZTArchiveManagerStore::ArchiveFile file;
        file.jobId = 1203;
        unsigned long id = 0;
        EXPECT_FALSE(ZTArchiveManagerStore::Instance().AddArchiveFile(file, &id).IsError());
        SMVolumeInfo volume;
        volume.setSourcePath(text);
        volume.setArchFileId(static_cast<long long>(id));
        volume.setJobId(1203);
        volume.setTarnholdId(2);
        return m_Backup->Record().addVolume(volume, true);
    }

    // A snapshot for the volume with the status, error code and text the snapshot manager gave.
    void Snapshot(int volumeId, int snapStatus, int errorCode = 0, const std::string& errorText = "")
    {
        SMSnapInfo snap;
        // The snapshot id is the volume id plus 100, and the map entry ties the two. A volume
        // never passed here has no snapshot in the record at all.
        snap.setSMSnapId(volumeId + 100);
        snap.setSnapStatus(snapStatus);
        snap.setErrorCode(errorCode);
        snap.setErrorText(errorText);
        m_Backup->Record().addSnap(snap);
        SMVolSnapMapInfo entry;
        entry.setSMVolumeId(volumeId);
        entry.setSMSnapId(volumeId + 100);
        m_Backup->Record().addVolSnapMap(entry);
    }

    std::string Folder(long long archFileId)
    {
        // For archive file 5 this gives "<root>/AutoMnt_<domain Tarnhold>_45_1203_5".
        return CsFileSystemNASShareAutoMount::DirectoryName(
            m_Root.Path(), CsFileSystemNASShareAutoMount::DomainTarnholdId(), 45, 1203, archFileId);
    }

    // Joins the archive file ids of every invalidation request, checking that each request was
    // made for job 1203 and Tarnhold 2.
    std::vector<long> Invalidated()
    {
        std::vector<long> ids;
        for (const auto& request : ZTArchiveManagerStore::Instance().Invalidations()) {
            EXPECT_EQ(request.jobId, 1203);
            EXPECT_EQ(request.tarnholdId, 2u);
            ids.insert(ids.end(), request.archFileIds.begin(), request.archFileIds.end());
        }
        return ids;
    }

    // Declared before m_Backup, so the backup is destroyed first and the root folder is removed
    // only after it.
    TempDir m_Root;
    std::unique_ptr<TestNASBackup> m_Backup;
    FakeOSUtil* m_Os = nullptr;  // owned by the backup
};

// ---------------------------------------------------------------------------------------------
// Content

TEST_F(NasShareTest, ExpandsSharesSkippingEmptyPathsAndBacksUpWhatCannotBeExpanded)
{
    // Share a expands to x, an empty path and y; b fails to expand; d expands to nothing.
    NASShareContentExpansion::SetExpansion("/filer1/vol/a", {"/filer1/vol/a/x", "", "/filer1/vol/a/y"}, true);
    NASShareContentExpansion::SetExpansionError("/filer1/vol/b", 5, "no such export");
    NASShareContentExpansion::SetExpansion("/filer1/vol/d", {}, true);
    // "filer1/vol/c/" has no leading slash and a trailing one, and it ends up as "/filer1/vol/c".
    SubclientContent({"/filer1/vol/a", "/filer1/vol/b", "filer1/vol/c/", "/filer1/vol/d", "/filer1/vol/c"});
    ASSERT_FALSE(m_Backup->ValidateSubclientContent().IsError());
    EXPECT_TRUE(m_Backup->m_bNfsContent);
    {
        // Expected result: a is replaced by its non-empty parts, b and d stay as written, and both
        // forms of c become "/filer1/vol/c".
        CYqError built = m_Backup->BuildBackupContent();
        ASSERT_FALSE(built.IsError()) << built.AsString();
    }
    // The same share written twice stays twice: the content takes no duplicate check.
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/a/x", "/filer1/vol/a/y", "/filer1/vol/b",
                                                         "/filer1/vol/c", "/filer1/vol/d", "/filer1/vol/c"}));
    // Set because at least one share came back expanded.
    EXPECT_TRUE(m_Backup->m_bContentExpanded);
    EXPECT_TRUE(m_Log->Contains("Couldn't expand content[/filer1/vol/b]"));
}

TEST_F(NasShareTest, ContentNotExpandedLeavesTheFlagOffAndFiltersApply)
{
    // The expander answers with the share itself and reports it as not expanded.
    NASShareContentExpansion::SetExpansion("/filer1/vol/a", {"/filer1/vol/a"}, false);
    m_Backup->Bag().m_ptrFilterNoDirs = CsSnapContentFactory().GetSnapContentObjAuto(0x20000);
    std::string excluded = "/filer1/vol/b";
    // b goes into the exclusion filter and never reaches the backup content.
    ASSERT_FALSE(m_Backup->Bag().m_ptrFilterNoDirs->AddItem(excluded).IsError());
    SubclientContent({"/filer1/vol/a", "/filer1/vol/b"});
    {
        CYqError built = m_Backup->BuildBackupContent();
        ASSERT_FALSE(built.IsError()) << built.AsString();
    }
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/a"}));
    EXPECT_FALSE(m_Backup->m_bContentExpanded);
}

TEST_F(NasShareTest, RefusesShareTextsThatCouldReadAsOptionsNamingTheShare)
{
    // Examined as the share item holds them: "+" only keeps the rest as written.
    const char* const bad[] = {"//vol/a",       "/-oremount/vol", "-x/vol",        "/filer1/vol/a\nb",
                               "/filer\x01/vol", "+-o/vol",        "+//vol/x",      "+-x",
                               "/fil:er/vol",   "/[fd00::1/vol",  "/[zz::1]/vol",  "/[]/vol",
                               "/fd00::1/vol",  "/[fd00::1]x/vol"};
    for (const char* share : bad) {
        SCOPED_TRACE(share);
        CYqError refused = NASShareContentExpansion::ValidateSharePath(share);
        ASSERT_TRUE(refused.IsError());
        // The refusal must quote the share in brackets, so the message names the bad item.
        EXPECT_NE(refused.AsString().find(std::string("[") + share + "]"), std::string::npos) << refused.AsString();
    }
    // The leading slash is optional and a "+" keeps the rest literal. A host may be a bracketed
    // IPv6 literal or an IPv4 address.
    EXPECT_FALSE(NASShareContentExpansion::ValidateSharePath("/filer1/vol/a").IsError());
    EXPECT_FALSE(NASShareContentExpansion::ValidateSharePath("filer1/vol/a").IsError());
    for (const char* good : {"+filer1/vol/a", "+/filer1/vol/a", "/[fd00::1]/vol/a", "[FD00::1]/vol", "/10.0.0.1/vol"}) {
        EXPECT_FALSE(NASShareContentExpansion::ValidateSharePath(good).IsError()) << good;
    }

    // The same check runs on the subclient content, and its error names the refused text.
    SubclientContent({"/-oremount/vol"});
    CYqError validated = m_Backup->ValidateSubclientContent();
    ASSERT_TRUE(validated.IsError());
    EXPECT_NE(validated.AsString().find("-oremount"), std::string::npos);

    // An expansion is checked the same way: a bad path never reaches the content.
    NASShareContentExpansion::SetExpansion("/filer1/vol/a", {"/filer1/vol/a/x", "/-o/y"}, true);
    NASShareContentExpansion expander(2);
    std::list<std::string> paths;
    // One bad path fails the whole expansion, and nothing is handed back in the list.
    EXPECT_TRUE(expander.ExpandContent("/filer1/vol/a", paths).IsError());
    EXPECT_TRUE(paths.empty());
}

TEST_F(NasShareTest, RefusesNonNASClientsAndTheDefaultSubclientWithDefaultContent)
{
    // A client that is not a NAS client is refused with Win32 code 50.
    m_Backup->m_bNasClient = false;
    SubclientContent({"/"});
    EXPECT_TRUE(FXErrorUtil::IsWin32(m_Backup->ValidateSubclientContent(), 50));
    m_Backup->m_bNasClient = true;
    // The default subclient with "/" as content is refused and leaves a pending cause with the job
    // manager.
    ASSERT_FALSE(m_Backup->Bag().SetBool(ZTPYMSnapJobConfig::idJobOptionDefaultSubclient, true).IsError());
    CYqError refused = m_Backup->ValidateSubclientContent();
    ASSERT_TRUE(refused.IsError());
    EXPECT_TRUE(HasCode(Records(ZTJMRecord::PendingCause), 0x39000143));

    // Offline: no job client, the same refusal, nothing reported.
    ZTJobManagerStore::Instance().Clear();
    // Without a job client the refusal stays, but no pending cause is recorded.
    m_Backup->Bag().m_ptrBkpJobClient.reset();
    EXPECT_TRUE(m_Backup->ValidateSubclientContent().IsError());
    EXPECT_TRUE(Records(ZTJMRecord::PendingCause).empty());
}

// With unexpanded content, the partial-snapshot flag follows "nNetworkShareEnablePartialSnap", and
// only 1 turns it on. With expanded content the flag is on whatever the setting, and each volume
// gains 0x200000000 on top of 0x80000000.
TEST_F(NasShareTest, FlagTableOfExpandedContentAndThePartialSnapSetting)
{
    struct Case {
        bool expanded;
        long long setting;  // -1: absent
        bool partial;
        unsigned long long volumeFlags;
    } const cases[] = {
        {false, -1, false, 0x80000000ULL},
        {false, 0, false, 0x80000000ULL},
        {false, 1, true, 0x80000000ULL},
        {true, -1, true, 0x280000000ULL},
        {true, 0, true, 0x280000000ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expanded " << c.expanded << " setting " << c.setting);
        // Each case rebuilds the fixture and tears it down. The SetUp after the loop leaves a live
        // fixture for the framework's own TearDown.
        SetUp();
        if (c.setting >= 0) {
            ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nNetworkShareEnablePartialSnap", c.setting);
        }
        m_Backup->m_bContentExpanded = c.expanded;
        Share("/filer1/vol/a");
        Share("/filer1/vol/b");
        ASSERT_FALSE(m_Backup->SetVolumeSnapshotParameters(m_Backup->Record()).IsError());
        EXPECT_EQ((m_Backup->Record().getSnapActionFlagsEx() & VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP) != 0, c.partial);
        for (auto v = m_Backup->Record().volumeListBegin(); v != m_Backup->Record().volumeListEnd(); ++v) {
            EXPECT_EQ(v->getVolumeFlagsEx() & 0x280000000ULL, c.volumeFlags);
        }
        TearDown();
    }
    SetUp();
}

TEST_F(NasShareTest, MountSourceOfAShare)
{
    std::string source = "unchanged";
    // "/filer1" has a host but no path, so it is refused and the output is left as it was.
    EXPECT_TRUE(m_Backup->getMountPathFromNASShare("/filer1", source).IsError());
    EXPECT_EQ(source, "unchanged");
    // The first component is the host and the rest is the export path. The leading slash is
    // optional, and a bracketed IPv6 host keeps its brackets, giving "[fd00::1]:/vol/a".
    ASSERT_FALSE(m_Backup->getMountPathFromNASShare("filer1/vol", source).IsError());
    EXPECT_EQ(source, "filer1:/vol");
    ASSERT_FALSE(m_Backup->getMountPathFromNASShare("/filer1/vol/data", source).IsError());
    EXPECT_EQ(source, "filer1:/vol/data");
    ASSERT_FALSE(m_Backup->getMountPathFromNASShare("/[fd00::1]/vol/a", source).IsError());
    EXPECT_EQ(source, "[fd00::1]:/vol/a");
    // The built source must pass the same check the OS layer offers for shares.
    EXPECT_FALSE(ZTSnapOSUtilNASShare::ValidateShare(source).IsError());
}

// A host given as a bracketed IPv6 literal is a share like any other: mounted, not failed.
TEST_F(NasShareTest, AnIPv6HostIsMountedLikeAnyOther)
{
    const int a = Share("/[fd00::1]/vol/a");
    Share("/filer1/vol/b");
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    const std::string folderA = Folder(m_Backup->Record().findVolume(a)->getArchFileId());
    // The IPv6 share's folder is mounted with the bracketed source, and neither share is counted
    // as failed.
    EXPECT_EQ(m_Os->mounted[folderA], "[fd00::1]:/vol/a");
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/[fd00::1]/vol/a", "/filer1/vol/b"}));
    EXPECT_EQ(m_Backup->Bag().m_nFailedContent, 0);
}

// Options the mount program would read past the ",nosuid,nodev" after them are refused before
// anything is mounted, and the refusal does not show them (they may hold a secret).
TEST_F(NasShareTest, MountOptionsThatCouldSwallowTheSafetyOptionsMountNothing)
{
    // Each text holds a quote, a backslash or a newline. The step is refused with EINVAL before
    // any mount call or folder is made, and the error says "mount options" without repeating them.
    for (const char* options : {"mode=\"0755", "vers=3,sec=\"sys\"", "x='y", "a\\,b", "vers=3\n"}) {
        SCOPED_TRACE(options);
        SetUp();
        Share("/filer1/vol/a");
        // The stored subclient is copied, given the options and put back, so only the options
        // change.
        ZTSubclientRecord subclient = *ZTManagementStore::Instance().GetSubclient(45);
        subclient.nasShareMountOptions = std::string(options);
        ZTManagementStore::Instance().PutSubclient(subclient);
        CYqError refused = m_Backup->AutoMountVolume();
        EXPECT_TRUE(FXErrorUtil::IsErrNo(refused, EINVAL)) << refused.AsString();
        EXPECT_NE(refused.AsString().find("mount options"), std::string::npos) << refused.AsString();
        EXPECT_EQ(refused.AsString().find(options), std::string::npos) << refused.AsString();
        EXPECT_TRUE(m_Os->calls.empty());
        EXPECT_TRUE(FolderEntries(m_Root.Path()).empty());
        TearDown();
    }
    SetUp();
    // Plain comma-separated options, and an empty string, pass.
    for (const char* options : {"", "vers=3,sec=sys", "vers=4.1,proto=tcp,timeo=600"}) {
        EXPECT_FALSE(ZTSnapOSUtilNASShare::ValidateOptions(options).IsError()) << options;
    }
}

// ---------------------------------------------------------------------------------------------
// Auto-mount

TEST_F(NasShareTest, MountsEveryShareAndDropsOneThatFailsInvalidatingItsArchiveFile)
{
    const int a = Share("/filer1/vol/a");
    const int b = Share("/filer1/vol/b");
    // Both archive ids are read before the mount step, which removes b's volume from the record
    // once b fails to mount.
    const long long archB = m_Backup->Record().findVolume(b)->getArchFileId();
    const long long archA = m_Backup->Record().findVolume(a)->getArchFileId();
    m_Os->failMount.insert("filer1:/vol/b");

    // One failed share among several does not fail the step. The share is dropped from content and
    // record, its archive file is invalidated and counted, and an event reports it.
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    EXPECT_EQ(m_Os->options, "vers=3,sec=sys");
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/a"}));
    EXPECT_EQ(m_Backup->Record().numOfVolumes(), 1u);
    // The volume's reserve field holds the folder its share is mounted on.
    EXPECT_EQ(m_Backup->Record().findVolume(a)->getReserveFieldStr(), Folder(archA));
    EXPECT_EQ(Invalidated(), (std::vector<long>{static_cast<long>(archB)}));
    EXPECT_FALSE(ZTArchiveManagerStore::Instance().FindArchiveFile(archB)->valid);
    EXPECT_EQ(m_Backup->Bag().m_nFailedContent, 1);
    EXPECT_TRUE(HasCode(Records(ZTJMRecord::Event), kEventMountFailed));
    // The failed share's folder is gone at once; the mounted share is the job's to unmount.
    EXPECT_FALSE(FXPath::DoesPathExist(Folder(archB)));
    ASSERT_EQ(m_Backup->AutoMounts().size(), 1u);
    EXPECT_EQ(m_Backup->AutoMounts()[0].share, "filer1:/vol/a");
    EXPECT_EQ(m_Backup->AutoMounts()[0].folder, Folder(archA));
    // The unmount step releases a and removes its folder.
    ASSERT_FALSE(m_Backup->UnmountVolumeSnapshots().IsError());
    EXPECT_FALSE(FXPath::DoesPathExist(Folder(archA)));
    EXPECT_FALSE(FXPath::DoesPathExist(Folder(archB)));
}

TEST_F(NasShareTest, AllSharesFailingToMountFailsWithoutInvalidating)
{
    Share("/filer1/vol/a");
    Share("/filer1/vol/b");
    m_Os->failMount = {"filer1:/vol/a", "filer1:/vol/b"};
    // When every share fails, the step fails with 774, records a pending cause for invalid
    // content, and invalidates nothing.
    CYqError failed = m_Backup->AutoMountVolume();
    ASSERT_TRUE(FXErrorUtil::IsWin32(failed, 774));
    EXPECT_NE(failed.AsString().find("None of the subclient contents are valid"), std::string::npos);
    EXPECT_TRUE(HasCode(Records(ZTJMRecord::PendingCause), kPendingInvalidContent));
    EXPECT_TRUE(Invalidated().empty());
    EXPECT_TRUE(m_Backup->AutoMounts().empty());
    EXPECT_TRUE(m_Os->mounted.empty());
    // The failed job's abort leaves nothing below the root: no folder, no lock.
    (void)m_Backup->Abort(0);
    EXPECT_TRUE(FolderEntries(m_Root.Path()).empty());
}

TEST_F(NasShareTest, ALeftOverFolderIsMountedAgainNeverUsedEmpty)
{
    const int a = Share("/filer1/vol/a");
    const std::string folderA = Folder(m_Backup->Record().findVolume(a)->getArchFileId());
    // A folder made beforehand is mounted onto anyway, so a leftover empty folder is never taken
    // for the share.
    ASSERT_EQ(mkdir(folderA.c_str(), 0700), 0);
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    EXPECT_EQ(m_Os->calls, (std::vector<std::string>{"mount filer1:/vol/a " + folderA}));
    EXPECT_EQ(m_Backup->AutoMounts().size(), 1u);
}

TEST_F(NasShareTest, AFolderThatCannotBeMadeEndsTheStepKeepingWhatIsMounted)
{
    const int a = Share("/filer1/vol/a");
    const int b = Share("/filer1/vol/b");
    const std::string folderA = Folder(m_Backup->Record().findVolume(a)->getArchFileId());
    const std::string folderB = Folder(m_Backup->Record().findVolume(b)->getArchFileId());
    // A plain file where b's folder belongs makes that folder impossible to create.
    std::ofstream(folderB.c_str()) << "not a folder";

    CYqError failed = m_Backup->AutoMountVolume();
    ASSERT_TRUE(failed.IsError());
    // The error names the folder and the step stops there: a stays mounted and b is never tried.
    EXPECT_NE(failed.AsString().find(folderB), std::string::npos) << failed.AsString();
    // Not a share that failed: nothing dropped, counted, reported or invalidated.
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/a", "/filer1/vol/b"}));
    EXPECT_EQ(m_Backup->Record().numOfVolumes(), 2u);
    EXPECT_EQ(m_Backup->Bag().m_nFailedContent, 0);
    EXPECT_FALSE(HasCode(Records(ZTJMRecord::Event), kEventMountFailed));
    EXPECT_TRUE(Invalidated().empty());
    // Shares are mounted in content order, so only a was reached.
    EXPECT_EQ(m_Os->calls, (std::vector<std::string>{"mount filer1:/vol/a " + folderA}));
    // The share mounted before the failure is the unmount step's.
    ASSERT_FALSE(m_Backup->UnmountVolumeSnapshots().IsError());
    EXPECT_TRUE(m_Os->mounted.empty());
    EXPECT_FALSE(FXPath::DoesPathExist(folderA));
    // The plain file is removed here; the step left it in place.
    ASSERT_EQ(unlink(folderB.c_str()), 0);
}

TEST_F(NasShareTest, TwoItemsOfOneShareShareOneMount)
{
    const int a = Share("/filer1/vol/a");
    std::string again = "/filer1/vol/a";
    // The duplicate check is switched off so the same share can be added a second time.
    m_Backup->Bag().m_ptrBackupContent->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    ASSERT_FALSE(m_Backup->Bag().m_ptrBackupContent->AddItem(again).IsError());
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    // Both items share one mount call and one recorded mount, and each item's logical path points
    // at that one folder.
    EXPECT_EQ(m_Os->calls.size(), 1u);
    EXPECT_EQ(m_Backup->AutoMounts().size(), 1u);
    const std::string folder = Folder(m_Backup->Record().findVolume(a)->getArchFileId());
    for (CsSnapContent::ItemIterator it = m_Backup->Bag().m_ptrBackupContent->ItemListBegin();
         it != m_Backup->Bag().m_ptrBackupContent->ItemListEnd(); ++it) {
        EXPECT_EQ((*it)->AsLogicalString(), folder);
    }
}

TEST_F(NasShareTest, WithoutMountOptionsNothingIsMounted)
{
    Share("/filer1/vol/a");
    ZTSubclientRecord subclient = *ZTManagementStore::Instance().GetSubclient(45);
    // No options at all fails the step with 774 before any mount, although an empty options string
    // passes ValidateOptions.
    subclient.nasShareMountOptions.reset();
    ZTManagementStore::Instance().PutSubclient(subclient);
    EXPECT_TRUE(FXErrorUtil::IsWin32(m_Backup->AutoMountVolume(), 774));
    EXPECT_TRUE(m_Os->calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Snapshot statuses

TEST_F(NasShareTest, StatusTableGivesTheFailureTextThePartialEventAndTheInvalidation)
{
    const int ok = Share("/filer1/vol/ok");
    const int offline = Share("/filer1/vol/a");
    const int other = Share("/filer1/vol/b");
    const int silent = Share("/filer1/vol/c");
    // In these tests status 5 is a snapshot that succeeded and 7 is one that failed.
    Snapshot(ok, 5);
    // Share a's failure carries the code 60531, and the offline event checked below names only a.
    Snapshot(offline, 7, 60531, "volume offline");
    Snapshot(other, 7, 99, "quota");
    (void)silent;  // the snapshot manager said nothing about it: failed

    // Failed shares leave the content and are invalidated, and the phase still succeeds because
    // one snapshot did.
    ASSERT_FALSE(m_Backup->CheckSnapStatusAndInvalidateAFile().IsError());
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/ok"}));
    EXPECT_EQ(m_Backup->Record().numOfVolumes(), 4u);  // failed volumes stay in the record
    EXPECT_EQ(m_Backup->Bag().m_nSuccessfulSnaps, 1);
    EXPECT_EQ(m_Backup->Bag().m_nFailedContent, 3);
    EXPECT_EQ(Invalidated().size(), 3u);

    bool partial = false;
    for (const ZTJMRecord& r : Records(ZTJMRecord::PendingCause)) {
        if (r.code == kEventPartialSnapFailure) {
            partial = true;
            ASSERT_EQ(r.args.size(), 1u);
            // Each failed share adds "[path: reason]" in volume order, and a share with no
            // snapshot gets a fixed reason.
            EXPECT_EQ(r.args[0], "[/filer1/vol/a: volume offline][/filer1/vol/b: quota]"
                                 "[/filer1/vol/c: no snapshot status was reported]");
        }
    }
    EXPECT_TRUE(partial);
    bool offlineEvent = false;
    for (const ZTJMRecord& r : Records(ZTJMRecord::Event)) {
        if (r.code == kEventSnapVolumeOffline) {
            offlineEvent = true;
            EXPECT_EQ(r.args, (std::vector<std::string>{"/filer1/vol/a"}));
        }
    }
    EXPECT_TRUE(offlineEvent);
}

// With no snapshot succeeded, or with the invalidation refused, the phase fails with 774 and a
// pending cause for invalid content, and no partial failure is reported.
TEST_F(NasShareTest, NoSuccessfulSnapshotOrAFailedInvalidationFailsThePhase)
{
    struct Case {
        const char* name;
        bool okSucceeds;
        bool failInvalidation;
    } const cases[] = {
        {"every snapshot failed", false, false},
        {"invalidation refused", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int ok = Share("/filer1/vol/ok");
        const int bad = Share("/filer1/vol/bad");
        Snapshot(ok, c.okSucceeds ? 5 : 7, 0, "failed");
        Snapshot(bad, 7, 60532, "read-only");
        if (c.failInvalidation) {
            // The first call to invalidateArchFilesByJob fails.
            CallPoints::Instance().FailNth("ArMgrClientAPI::invalidateArchFilesByJob", 1);
        }
        CYqError failed = m_Backup->CheckSnapStatusAndInvalidateAFile();
        ASSERT_TRUE(FXErrorUtil::IsWin32(failed, 774));
        EXPECT_TRUE(HasCode(Records(ZTJMRecord::PendingCause), kPendingInvalidContent));
        EXPECT_FALSE(HasCode(Records(ZTJMRecord::PendingCause), kEventPartialSnapFailure));
        TearDown();
    }
    SetUp();
}

TEST_F(NasShareTest, ATarnholdIdTheRequestCannotCarryIsRefused)
{
    const int a = Share("/filer1/vol/a");
    Snapshot(a, 7, 1, "x");
    Share("/filer1/vol/b");
    // A negative Tarnhold id is refused before any invalidation request is made.
    m_Backup->Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, -5);
    EXPECT_TRUE(m_Backup->CheckSnapStatusAndInvalidateAFile().IsError());
    EXPECT_TRUE(ZTArchiveManagerStore::Instance().Invalidations().empty());
    // 0x100000002 is above 32 bits; the misc options call refuses it with 774.
    m_Backup->Bag().SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 0x100000002LL);
    EXPECT_TRUE(FXErrorUtil::IsWin32(m_Backup->SendJMMiscOptions(false, ""), 774));
}

// ---------------------------------------------------------------------------------------------
// Unmount and abort

TEST_F(NasShareTest, UnmountReleasesWhatTheJobMountedIncludingSharesWhoseSnapshotFailed)
{
    const int a = Share("/filer1/vol/a");
    const int b = Share("/filer1/vol/b");
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    Snapshot(a, 5);
    Snapshot(b, 7, 60531, "offline");
    ASSERT_FALSE(m_Backup->CheckSnapStatusAndInvalidateAFile().IsError());
    ASSERT_EQ(BackupContent().size(), 1u);
    const std::string folderA = Folder(m_Backup->Record().findVolume(a)->getArchFileId());
    const std::string folderB = Folder(m_Backup->Record().findVolume(b)->getArchFileId());
    // The content's logical texts do not decide what is unmounted.
    (void)(*m_Backup->Bag().m_ptrBackupContent->ItemListBegin())->SetLogicalItem("/filer1/vol/a");

    m_Os->calls.clear();
    ASSERT_FALSE(m_Backup->AutoUnMountVolume().IsError());
    // Mounts are released in reverse order, b before a. b is unmounted although its snapshot
    // failed and it left the content.
    EXPECT_EQ(m_Os->calls, (std::vector<std::string>{"unmount " + folderB, "unmount " + folderA}));
    EXPECT_TRUE(m_Os->mounted.empty());
    EXPECT_FALSE(FXPath::DoesPathExist(folderA));
    EXPECT_FALSE(FXPath::DoesPathExist(folderB));
    EXPECT_TRUE(m_Backup->AutoMounts().empty());
}

TEST_F(NasShareTest, AbortUnmountsWhatAFailedUnmountLeftAndNothingTwice)
{
    const int a = Share("/filer1/vol/a");
    const int b = Share("/filer1/vol/b");
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    const std::string folderB = Folder(m_Backup->Record().findVolume(b)->getArchFileId());
    (void)a;
    // b's unmount fails.
    m_Os->failUnmount.insert(folderB);
    EXPECT_TRUE(FXErrorUtil::IsWin32(m_Backup->AutoUnMountVolume(), 774));
    EXPECT_TRUE(m_Log->Contains("Failed to unmount [" + folderB + "], Error["));
    // UnmountVolumeSnapshots logs the failure and continues. It marks the unmount step as done and
    // keeps b in the job's list of mounts.
    ASSERT_FALSE(m_Backup->UnmountVolumeSnapshots().IsError());  // logged, continues
    EXPECT_TRUE(m_Backup->m_bAutoUnmounted);
    EXPECT_TRUE(m_Log->Contains("AutoUnMountVolume failed but continuing"));
    ASSERT_EQ(m_Backup->AutoMounts().size(), 1u);

    m_Os->failUnmount.clear();
    m_Os->calls.clear();
    (void)m_Backup->Abort(0);
    // The abort unmounts only b, the one left, because a was released already.
    EXPECT_EQ(m_Os->calls, (std::vector<std::string>{"unmount " + folderB}));
    EXPECT_TRUE(m_Os->mounted.empty());

    m_Os->calls.clear();
    (void)m_Backup->Abort(0);
    // A second abort finds nothing left and makes no call.
    EXPECT_TRUE(m_Os->calls.empty());
}

// The unmount step's error says what is left: a share still mounted, or only a folder that was
// unmounted but could not be removed (data in it).
TEST_F(NasShareTest, TheUnmountErrorTellsAShareLeftMountedFromAFolderLeft)
{
    // Either the unmount fails, or the folder is unmounted but still holds a file and cannot be
    // removed. Each error names its own case and never the other.
    struct Case {
        const char* name;
        bool unmountFails;
        const char* says;
        const char* never;
    } const cases[] = {
        {"the unmount fails", true, "NAS shares left mounted: [filer1:/vol/b on ", "not removed"},
        {"the folder holds data", false, "Auto-mount folders unmounted but not removed: [", "left mounted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Share("/filer1/vol/a");
        const int b = Share("/filer1/vol/b");
        ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
        const std::string folderB = Folder(m_Backup->Record().findVolume(b)->getArchFileId());
        const std::string data = folderB + "/data";
        if (c.unmountFails) {
            m_Os->failUnmount.insert(folderB);
        } else {
            // FakeOSUtil mounts nothing, so a file written to the folder stays in it and keeps the
            // folder from being removed.
            std::ofstream(data.c_str()) << "keep";
        }
        CYqError failed = m_Backup->AutoUnMountVolume();
        EXPECT_TRUE(FXErrorUtil::IsWin32(failed, 774)) << failed.AsString();
        EXPECT_NE(failed.AsString().find(c.says + folderB + "]"), std::string::npos) << failed.AsString();
        EXPECT_EQ(failed.AsString().find(c.never), std::string::npos) << failed.AsString();
        EXPECT_TRUE(m_Log->Contains(c.says));
        // The file and the failure are cleared, and the second unmount call succeeds.
        unlink(data.c_str());
        m_Os->failUnmount.clear();
        ASSERT_FALSE(m_Backup->AutoUnMountVolume().IsError());
        TearDown();
    }
    SetUp();
}

// The mount step does not wait for ever for its lock: a stop request of the job manager ends the
// wait, with nothing mounted.
TEST_F(NasShareTest, AStopRequestEndsTheWaitForTheAutoMountLock)
{
    Share("/filer1/vol/a");
    m_Backup->Bag().m_ptrJobCtrlClient.reset(new ZTJobCtrlClient(0));
    // A 60-second wait is far longer than the test, so only the stop request can end it.
    m_Backup->m_AutoMountLockWait = std::chrono::milliseconds(60000);
    const std::string lockPath =
        m_Root.Path() + "/" +
        CsFileSystemNASShareAutoMount::LockFileName(CsFileSystemNASShareAutoMount::DomainTarnholdId(), 45, 1203);
    const int holder = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_LE(0, holder);
    // flock locks belong to the open file description, so the step's own open of the same path
    // conflicts with this one even within one process.
    ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
    // The job manager reports a stop on its second poll. The step must give up after exactly two
    // polls with error 1, having mounted nothing.
    ZTJobManagerStore::Instance().SetQuitFromPoll(2);

    CYqError stopped = m_Backup->AutoMountVolume();
    EXPECT_TRUE(FXErrorUtil::IsInt(stopped, 1)) << stopped.AsString();
    EXPECT_NE(stopped.AsString().find("Stopped while waiting for the auto-mount lock [" + lockPath + "]"),
              std::string::npos)
        << stopped.AsString();
    EXPECT_EQ(ZTJobManagerStore::Instance().QuitPolls(), 2u);
    EXPECT_TRUE(m_Os->calls.empty());
    close(holder);
    unlink(lockPath.c_str());
}

// An abort before the unmount step releases every mount, and m_bAutoUnmounted stays false: the
// abort does not mark the unmount step as done.
TEST_F(NasShareTest, AbortBeforeTheUnmountStepUnmountsEverything)
{
    Share("/filer1/vol/a");
    Share("/filer1/vol/b");
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    (void)m_Backup->Abort(0);
    EXPECT_TRUE(m_Os->mounted.empty());
    EXPECT_TRUE(m_Backup->AutoMounts().empty());
    EXPECT_FALSE(m_Backup->m_bAutoUnmounted);
}

// ---------------------------------------------------------------------------------------------
// Real mounts: the stand-in mount program bind-mounts a local folder per share, so the machine's
// mount table shows what the job mounted.

class NasShareBindTest : public NasShareTest {
protected:
    void SetUp() override
    {
        NasShareTest::SetUp();
        // Skips unless the test runs as root and a bind mount of one temporary folder onto another
        // works; the probe tries one and undoes it at once.
        if (geteuid() != 0) {
            GTEST_SKIP() << "bind mounts need root";
        }
        const std::string probeFrom = m_Base.Temp() + "/probe-from";
        const std::string probeTo = m_Base.Temp() + "/probe-to";
        mkdir(probeFrom.c_str(), 0700);
        mkdir(probeTo.c_str(), 0700);
        const bool bindWorks = mount(probeFrom.c_str(), probeTo.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (bindWorks) {
            umount2(probeTo.c_str(), UMOUNT_NOFOLLOW);
        }
        rmdir(probeFrom.c_str());
        rmdir(probeTo.c_str());
        if (!bindWorks) {
            GTEST_SKIP() << "no bind mount possible here";
        }
        // Apply comes after NasShareTest::SetUp, whose StandInTest::SetUp reset the configuration
        // store.
        m_Base.Apply();
        // The root is the registered one below m_Base's temporary folder, so m_Base's destructor
        // detaches anything a failing test leaves mounted.
        m_Backup->m_strAutoMountRoot = getSnapAutoMountPath();
        ASSERT_FALSE(m_Backup->m_strAutoMountRoot.empty());
        // The real OS layer replaces the fake, so m_Os is cleared and these tests must not use it.
        m_Backup->m_ptrOSUtil.reset(new ZTSnapOSUtilNASShare);
        m_Os = nullptr;
        ZTConfigStore::Instance().SetString("FileSystemAgent", "sNASShareMountProgram",
                                            std::string(ZT_BUILD_DIR) + "/fixtures/nfsmount/ztnfsmount");
        // Each line maps a share source such as "filer1:/vol/data" to a local folder holding one
        // file, "file", whose text is the share's name.
        const std::string map = m_Base.Temp() + "/shares.map";
        std::ofstream out(map);
        for (const char* name : {"data", "logs"}) {
            const std::string local = m_Base.Temp() + "/filer1-" + name;
            mkdir(local.c_str(), 0700);
            std::ofstream(local + "/file") << name;
            out << "filer1:/vol/" << name << " " << local << "\n";
        }
        setenv("ZTPYMSNAP_NFS_SHARE_MAP", map.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZTPYMSNAP_NFS_SHARE_MAP");
        NasShareTest::TearDown();
    }

    std::vector<std::string> AutoMountFolders()
    {
        std::vector<std::string> folders;
        for (const std::string& name : FolderEntries(m_Backup->m_strAutoMountRoot)) {
            // Keeps names under the root that start with "AutoMnt_" and are not lock files.
            if (name.compare(0, 8, "AutoMnt_") == 0 && name.find(".lock") == std::string::npos) {
                folders.push_back(name);
            }
        }
        return folders;
    }

    NasAutoMountBase m_Base;
};

TEST_F(NasShareBindTest, AJobMountsItsSharesKeepsTheGoodSnapshotAndLeavesNothingMounted)
{
    const int data = Share("/filer1/vol/data");
    const int logs = Share("/filer1/vol/logs");
    // "/filer1/vol/missing" has no line in the map, so its mount fails and only two real mounts
    // remain.
    Share("/filer1/vol/missing");  // not served: fails to mount
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    EXPECT_EQ(MountsBelow(m_Backup->m_strAutoMountRoot).size(), 2u);
    EXPECT_EQ(AutoMountFolders().size(), 2u);
    {
        // Reading "file" through the folder in the reserve field shows the share is really mounted
        // there.
        std::ifstream file(m_Backup->Record().findVolume(data)->getReserveFieldStr() + "/file");
        std::string text;
        file >> text;
        EXPECT_EQ(text, "data");
    }

    Snapshot(data, 5);
    Snapshot(logs, 7, 60531, "volume offline");
    ASSERT_FALSE(m_Backup->CheckSnapStatusAndInvalidateAFile().IsError());
    EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/data"}));

    ASSERT_FALSE(m_Backup->UnmountVolumeSnapshots().IsError());
    // After the unmount step nothing is mounted below the temporary folder and no auto-mount
    // folder is left.
    EXPECT_TRUE(MountsBelow(m_Base.Temp()).empty());
    EXPECT_TRUE(AutoMountFolders().empty());
}

TEST_F(NasShareBindTest, AnAbortAfterTheMountsLeavesNothingMounted)
{
    Share("/filer1/vol/data");
    Share("/filer1/vol/logs");
    ASSERT_FALSE(m_Backup->AutoMountVolume().IsError());
    ASSERT_EQ(MountsBelow(m_Backup->m_strAutoMountRoot).size(), 2u);
    (void)m_Backup->Abort(CFSS_ABORT_ALL);
    // An abort with CFSS_ABORT_ALL right after the mounts releases them all and removes their
    // folders.
    EXPECT_TRUE(MountsBelow(m_Base.Temp()).empty());
    EXPECT_TRUE(AutoMountFolders().empty());
}

// ---------------------------------------------------------------------------------------------
// The snapshot manager's overall answer

TEST_F(NasShareTest, APartialCreateIsAcceptedOnlyWhenThePartialFlagAllowsIt)
{
    struct Case {
        const char* name;
        bool partialFlag;
        bool succeeds;
    } const cases[] = {
        {"partial allowed: the per-share statuses decide", true, true},
        {"partial not allowed: the create fails as a whole", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_Backup->Record().setJobId(1203);
        Share("/filer1/vol/a");
        Share("/filer1/vol/b");
        if (c.partialFlag) {
            m_Backup->Record().setSnapActionFlagsEx(VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP);
        }
        // createVolumeSnaps fails for b only, with code 60532 and the text "read-only".
        ZTSnapClientAPI::FailVolume("createVolumeSnaps", "/filer1/vol/b", 60532, "read-only");
        ZTSnapClientAPI snapClient;
        // prepareVolumeSnaps must succeed on the record before CreateSnap is called.
        ASSERT_TRUE(snapClient.prepareVolumeSnaps(m_Backup->Record()));
        CYqError created = m_Backup->CreateSnap();
        // With the partial flag set, CreateSnap succeeds, drops b and reports a partial failure.
        // Without the flag it fails with 774 and keeps the manager's reason.
        EXPECT_EQ(created.IsError(), !c.succeeds) << created.AsString();
        if (c.succeeds) {
            EXPECT_EQ(BackupContent(), (std::vector<std::string>{"/filer1/vol/a"}));
            EXPECT_TRUE(HasCode(Records(ZTJMRecord::PendingCause), kEventPartialSnapFailure));
        } else {
            EXPECT_TRUE(FXErrorUtil::IsWin32(created, 774)) << created.AsString();
            EXPECT_NE(created.AsString().find("Failed to create volume snapshots."), std::string::npos);
            // The manager's own reason stays in the error the step returns.
            EXPECT_NE(created.AsString().find("read-only"), std::string::npos) << created.AsString();
        }
        TearDown();
    }
    SetUp();
}
