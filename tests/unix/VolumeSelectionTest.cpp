// Volume selection over one mount table: which volumes a job keeps, the events for the skipped
// ones, the error when nothing is left, and the count reported to the job manager.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/snapmanager/ZTSnapOSUtil.h"
#include "tests/TempDir.h"
#include "tests/unix/UNIXSnapTest.h"

namespace {
// The code every skipped-volume event must carry; SkippedEventTexts checks each recorded event
// against it.
const int kVolumeSkippedEvent = 0x600003a;
// Compared whole against an event's arguments, so the text must match exactly as the selection
// writes it.
const char kRootNotSupported[] = "BlockLevel backup is not supported for root as snappable mount point";

// Flattens the arguments of all recorded events, in record order, into one list while checking
// each event is critical and carries the skipped-volume code; a case's expected events then
// compare with one EXPECT_EQ, and an empty list means no event was raised.
std::vector<std::string> SkippedEventTexts()
{
    std::vector<std::string> texts;
    for (const ZTJMRecord& record : ZTJobManagerStore::Instance().Records(ZTJMRecord::Event)) {
        EXPECT_EQ(ZTJM_EVENT_CRITICAL, record.kind);
        EXPECT_EQ(kVolumeSkippedEvent, record.code);
        texts.insert(texts.end(), record.args.begin(), record.args.end());
    }
    return texts;
}

// One entry per files-to-transfer report, holding its first number; an empty result means the job
// manager heard no count, and two entries would mean the count was reported twice.
std::vector<long long> ReportedCounts()
{
    std::vector<long long> counts;
    for (const ZTJMRecord& record : ZTJobManagerStore::Instance().Records(ZTJMRecord::FilesToXfer)) {
        counts.push_back(record.numbers.at(0));
    }
    return counts;
}

// For "/data" and "/data/a" this gives "...for volume /data as it holds qzbf/ztbf COW cache,
// subclient content /data/a skipped"; the volume and the item are named separately because a
// nested item and its volume differ.
std::string CacheSkipped(const std::string& volume, const std::string& path)
{
    return "Block level backup cannot be run for volume " + volume +
           " as it holds qzbf/ztbf COW cache, subclient content " + path + " skipped";
}
}  // namespace

class VolumeSelectionTest : public UNIXSnapTest {
protected:
    // Machine runs after the base set-up so the table and cache settings it injects are what every
    // test in this file starts from.
    void SetUp() override
    {
        UNIXSnapTest::SetUp();
        Machine();
    }

    // One machine: root, a data volume with a volume nested in it, and two more volumes. The
    // qzbf cache lies on /data, the ztbf cache on /var/cache.
    static void Machine()
    {
        // /data/inner is mounted inside /data, so items below it belong to /data/inner rather than
        // to /data.
        InjectMounts({"/", "/data", "/data/inner", "/opt", "/var/cache"});
        // The two cache settings put the qzbf cache under /data and the ztbf cache under
        // /var/cache, which makes those two the cache volumes of this machine.
        ZTConfigStore::Instance().SetString("HotspotSnapshotAgent", "sSNAPPART", "/data/qzbf/cow");
        ZTConfigStore::Instance().SetString("FileSystemAgent", "sZTBFSNAPPART", "/var/cache/ztbf");
    }

    // Counts only the reads of the two cache settings in the journal; the table test expects two
    // for a block-level job with the software provider and none otherwise, showing the settings
    // are not even consulted in the other cases.
    static size_t CacheSettingReads()
    {
        size_t reads = 0;
        for (const CallRecord& call : CallPoints::Instance().Journal("ZTPlatformInfo::getString")) {
            if (call.detail == "HotspotSnapshotAgent/sSNAPPART" || call.detail == "FileSystemAgent/sZTBFSNAPPART") {
                ++reads;
            }
        }
        return reads;
    }
};

TEST_F(VolumeSelectionTest, KeepsWhatABlockLevelJobCanSnapAndReportsTheRest)
{
    struct Case {
        const char* name;
        std::vector<std::string> content;
        bool blockLevel;
        bool softwareProvider;
        const char* enableRootSnap;  // null: the setting is absent
        bool offline;                // offline jobs also have no backup-job client
        std::vector<std::string> kept;
        const char* error;  // null: success
        std::vector<std::string> events;
    };
    // Kept content is the content after selection, reduced to mount points: "/data/a" becomes
    // "/data". The two cache error cases differ only in item count: two items give the general
    // "Replication failed.", one item names the cache.
    const std::vector<Case> cases = {
        {"a file-level job keeps root and the cache volumes",
         {"/", "/data/a", "/opt/b", "/var/cache/c"}, false, true, nullptr, false,
         {"/", "/data", "/opt", "/var/cache"}, nullptr, {}},
        {"without the software provider the cache settings do not count",
         {"/data/a", "/var/cache/c"}, true, false, nullptr, false,
         {"/data", "/var/cache"}, nullptr, {}},
        {"root alone is left out and ends the job",
         {"/"}, true, false, nullptr, false,
         {}, "Block level backup cannnot be run as the only Content is root volume that is skipped", {kRootNotSupported}},
        {"the root setting lets root stay",
         {"/"}, true, false, "true", false,
         {"/"}, nullptr, {}},
        {"the root setting counts only when exactly true",
         {"/"}, true, false, "True", false,
         {}, "Block level backup cannnot be run as the only Content is root volume that is skipped", {kRootNotSupported}},
        {"root is left out and the other volume goes on",
         {"/", "/opt/b"}, true, false, nullptr, false,
         {"/opt"}, nullptr, {kRootNotSupported}},
        {"both cache volumes are left out; two items at the start give the general error",
         {"/data/a", "/var/cache/c"}, true, true, nullptr, false,
         {}, "Replication failed.", {CacheSkipped("/data", "/data/a"), CacheSkipped("/var/cache", "/var/cache/c")}},
        {"a single item on a cache volume names the cache",
         {"/var/cache/c"}, true, true, nullptr, false,
         {}, "Block level backup cannnot be run as the volume holds qzbf/ztbf COW cache.",
         {CacheSkipped("/var/cache", "/var/cache/c")}},
        {"a volume nested in the cache volume is a volume of its own and stays",
         {"/data/a", "/data/inner/b"}, true, true, nullptr, false,
         {"/data/inner"}, nullptr, {CacheSkipped("/data", "/data/a")}},
        {"an empty content gives the general error",
         {}, false, false, nullptr, false,
         {}, "Replication failed.", {}},
        {"an offline job reports no count",
         {"/data/a", "/opt/b"}, false, false, nullptr, true,
         {"/data", "/opt"}, nullptr, {}},
    };

    // The call points reset, Machine and a new backup object with fresh content start each case
    // afresh, so events, reports and content of an earlier case do not reach the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        Machine();
        m_Backup.reset(new TestUNIXBackup);
        CsJobBag& bag = m_Backup->Bag();
        bag.m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
        AddContent(c.content);
        m_Backup->m_bBlockLevel = c.blockLevel;
        bag.SetUseSoftwareProvider(c.softwareProvider);
        if (c.enableRootSnap != nullptr) {
            ZTConfigStore::Instance().SetString("FileSystemAgent", "sEnableRootSnap", c.enableRootSnap);
        }
        // The offline flag is written in every case, false included, so online cases read a
        // present flag rather than an absent one.
        bag.CBag::Write(ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode, c.offline);
        // Only online jobs get a backup-job client, so offline cases have nothing to report a
        // count to.
        if (!c.offline) {
            bag.m_ptrBkpJobClient.reset(new ZTBkpJobClient);
        }

        // Selection rewrites the job's content in place as well as returning the error, so both
        // are checked below.
        CYqError selected = m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT);

        if (c.error != nullptr) {
            ASSERT_TRUE(selected.IsError());
            EXPECT_TRUE(Says(selected, c.error)) << selected.AsString();
            // A failed selection reports no count, whatever the job kind.
            EXPECT_TRUE(ReportedCounts().empty());
        } else {
            ASSERT_FALSE(selected.IsError()) << selected.AsString();
            // An online success reports exactly one count, the number of kept volumes: 4 for the
            // file-level case, 1 for the nested-volume case.
            const std::vector<long long> expected =
                c.offline ? std::vector<long long>{} : std::vector<long long>{static_cast<long long>(c.kept.size())};
            EXPECT_EQ(expected, ReportedCounts());
        }
        // Checked on failure too: when every item is left out the content ends empty.
        EXPECT_EQ(c.kept, Content());
        EXPECT_EQ(c.events, SkippedEventTexts());
        // The cache settings are read twice, once each, only when both block-level and the
        // software provider hold.
        EXPECT_EQ(c.blockLevel && c.softwareProvider ? 2u : 0u, CacheSettingReads());
    }
}

TEST_F(VolumeSelectionTest, AnItemOnItsOwnMountPointNeedsNoLookup)
{
    // Both items are mount points of the table themselves.
    AddContent({"/data", "/opt"});
    // Clearing the journal here leaves only the calls the selection makes.
    Calls().ClearJournal();

    ASSERT_FALSE(m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT).IsError());

    EXPECT_EQ(0u, Calls().Journal("FXPath::ZTGetVolumeNameForVolumeMountPoint").size());
    EXPECT_EQ((std::vector<std::string>{"/data", "/opt"}), Content());
}

TEST_F(VolumeSelectionTest, APathNoMountHoldsAnyMoreEndsTheStepUnlessTheJobReplicates)
{
    // A relative item names its volume through the working directory; when the table no longer
    // holds the path by the time volumes are selected, there is no volume to snap.
    InjectMounts({"/"});
    // Added while the table holds only "/", so the item is taken to lie on root.
    AddContent({"+data"});
    // The table changes after the item was added, so at selection no mount holds the path any
    // more.
    InjectMounts({"/elsewhere"});

    CYqError selected = m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT);
    ASSERT_TRUE(selected.IsError());
    EXPECT_TRUE(Says(selected, "Original Source Mount Point for the Path 'data' was not found.")) << selected.AsString();
    // On this failure the content stays as it was added.
    EXPECT_EQ((std::vector<std::string>{"/"}), Content());

    // In replication mode the same item passes, and its path goes to the replication source list
    // instead.
    m_Backup->m_bDDRSnap = true;
    ASSERT_FALSE(m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT).IsError());
    EXPECT_EQ((std::list<std::string>{"data"}), m_Backup->m_DDRSrcDirs);
}

TEST_F(VolumeSelectionTest, DDRDestinationsSplitIntoBaseAndFlags)
{
    AddVolume("/data");
    AddVolume("/opt");
    // The destination map is keyed by the volume's mount point.
    m_Backup->m_DDRDestMap["/data"] = "/rep/site1/data";
    m_Backup->m_DDRDestMap["/opt"] = "/rep/site1/opt";
    m_Backup->Bag().SetUseSoftwareProvider(true);
    m_Backup->m_bUseCloneEngineOnly = true;

    // Without DDR mode the record is left alone.
    const SMVolSnapInfo before = m_Backup->Record();
    ASSERT_FALSE(m_Backup->updateVolumeDDRDestMap().IsError());
    EXPECT_TRUE(before == m_Backup->Record());

    m_Backup->m_bDDRSnap = true;
    ASSERT_FALSE(m_Backup->updateVolumeDDRDestMap().IsError());
    for (SMVolSnapInfo::SMVolumeList::iterator v = m_Backup->Record().volumeListBegin();
         v != m_Backup->Record().volumeListEnd(); ++v) {
        // The base is the destination without the volume's own name: "/rep/site1/data" for "/data"
        // gives "/rep/site1".
        EXPECT_EQ("/rep/site1", v->getRepBasePath());
        EXPECT_EQ(v->getSourcePath(), v->getOriginalSourcePath());
        // Both volumes get the same flags, set with the software provider and clone-engine-only
        // on.
        EXPECT_EQ(0xc, v->getVolumeFlags());
    }

    // A volume with no entry in the destination map makes the update fail, naming the missing
    // path.
    AddVolume("/var/cache");
    CYqError missing = m_Backup->updateVolumeDDRDestMap();
    ASSERT_TRUE(missing.IsError());
    EXPECT_TRUE(Says(missing, "Incorrect value in DDR map. Missing path '/var/cache'.")) << missing.AsString();
}

TEST_F(VolumeSelectionTest, VolumeClientIdComesFromTheEngineOrTheClient)
{
    ZTManagementStore& store = ZTManagementStore::Instance();
    // The installation names the proxy client whose record is looked up once the job is a NAS
    // client.
    store.PutInstallation(ZTInstallationRecord{"Instance001", std::string("nas-proxy"), std::string("cs1")});
    ZTClientRecord client;
    client.name = "nas-proxy";
    client.clientId = 77;
    store.PutClient(client);
    // The host id registered for 5 is 500, the id expected once the engine type is set.
    ZTSnapOSUtil::SetDDRHostID(5, 500);
    m_Backup->Bag().CBag::Write(ZTPYMSnapJobConfig::idJobInfoClientID, 42LL);

    // Starting from 1 shows each call wrote the id. The cases stack: the job's client id 42 by
    // default, the proxy client's 77 for a NAS client, and the registered 500 once engine type 15
    // is set, even while the NAS flag stays on.
    unsigned long id = 1;
    m_Backup->getVolumeInfoClientID(5, id);
    EXPECT_EQ(42u, id);

    m_Backup->m_bNasClient = true;
    m_Backup->getVolumeInfoClientID(5, id);
    EXPECT_EQ(77u, id);

    m_Backup->Bag().SetSnapEngineType(15);
    m_Backup->getVolumeInfoClientID(5, id);
    EXPECT_EQ(500u, id);
}

TEST_F(VolumeSelectionTest, ContentTextsAreAppendedInOrder)
{
    // The items are given out of sorted order on purpose.
    AddContent({"/opt/b", "/data/a"});
    std::list<std::string> list = {"first"};
    m_Backup->addSnapContentFilterToList(m_Backup->Bag().m_ptrBackupContent, list);
    // Items are appended after what the list already holds, as mount points and in item order, not
    // sorted.
    EXPECT_EQ((std::list<std::string>{"first", "/opt", "/data"}), list);
}

TEST_F(VolumeSelectionTest, AJobWithoutABackupJobClientReportsToNobody)
{
    AddContent({"/data/a"});
    // With no backup-job client the selection still succeeds, and setFilesToXfer is never called.
    m_Backup->Bag().m_ptrBkpJobClient.reset();

    ASSERT_FALSE(m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT).IsError());

    EXPECT_TRUE(ReportedCounts().empty());
    EXPECT_EQ(0u, Calls().Count("ZTBkpJobClient::setFilesToXfer"));
}

// Only a job known to be offline keeps the count to itself: a flag that is absent or cannot be
// read leaves the job online.
TEST_F(VolumeSelectionTest, AnOfflineFlagThatCannotBeReadMeansNotOffline)
{
    struct Case {
        const char* name;
        bool write;
        bool failRead;
        std::vector<long long> reported;
    } cases[] = {
        {"the flag is absent", false, false, {1}},
        {"the flag cannot be read", true, true, {1}},
        {"the flag says offline", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        Machine();
        m_Backup.reset(new TestUNIXBackup);
        CsJobBag& bag = m_Backup->Bag();
        bag.m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
        AddContent({"/data/a"});
        bag.m_ptrBkpJobClient.reset(new ZTBkpJobClient);
        if (c.write) {
            // Written only in the last two cases; the first leaves the flag absent.
            bag.CBag::Write(ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode, true);
        }
        if (c.failRead) {
            // The flag is written as offline, but its read is made to fail, so the job must count
            // as online and report.
            Calls().FailWhere("CBag::Read", ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode);
        }

        ASSERT_FALSE(m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT).IsError());
        // {1} is the single volume /data kept from "/data/a".
        EXPECT_EQ(c.reported, ReportedCounts());
    }
}

// A block-level item may name a device instead of its mount point: it is checked by the mount
// points of that device, found by the device's text or its number, with the events and texts of
// the mount points themselves.
TEST_F(VolumeSelectionTest, ABlockLevelDeviceIsCheckedByTheMountPointsItHolds)
{
    TempDir dir;
    const std::string rootDevice = dir.Path() + "/root";
    const std::string rootAlias = dir.Path() + "/root-alias";  // another node of the same device
    const std::string cacheDevice = dir.Path() + "/cache";
    const std::string optDevice = dir.Path() + "/opt";
    const std::string unmounted = dir.Path() + "/spare";
    // The alias has the same device number as the root node, so it can only be matched by number,
    // not by text; the spare node's number appears in no mount.
    const std::vector<std::pair<std::string, dev_t>> nodes = {{rootDevice, makedev(7, 240)},
                                                              {rootAlias, makedev(7, 240)},
                                                              {cacheDevice, makedev(7, 241)},
                                                              {optDevice, makedev(7, 242)},
                                                              {unmounted, makedev(7, 243)}};
    for (const auto& node : nodes) {
        // Making block nodes needs privileges; without them the whole test is skipped rather than
        // failed.
        if (mknod(node.first.c_str(), S_IFBLK | 0600, node.second) != 0) {
            GTEST_SKIP() << "block device nodes cannot be made here: " << strerror(errno);
        }
    }

    struct Case {
        const char* name;
        std::vector<std::string> content;
        bool softwareProvider;
        const char* enableRootSnap;  // null: the setting is absent
        std::vector<std::string> kept;
        const char* error;  // null: success
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"the device of root, without the root setting", {rootDevice}, false, nullptr, {},
         "Block level backup cannnot be run as the only Content is root volume that is skipped", {kRootNotSupported}},
        {"the device of root, with the root setting", {rootDevice}, false, "true", {rootDevice}, nullptr, {}},
        {"another node of the device of root", {rootAlias, optDevice}, false, nullptr, {optDevice}, nullptr,
         {kRootNotSupported}},
        {"the device that holds the cache", {cacheDevice}, true, nullptr, {},
         "Block level backup cannnot be run as the volume holds qzbf/ztbf COW cache.",
         {CacheSkipped(cacheDevice, cacheDevice)}},
        {"the device that holds the cache, without the software provider", {cacheDevice}, false, nullptr,
         {cacheDevice}, nullptr, {}},
        {"devices of other volumes and of none stay", {optDevice, unmounted}, true, nullptr, {optDevice, unmounted},
         nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallPoints::Instance().Reset();
        Machine();
        // The root and the cache volume on the devices made above; /opt on its own, mounted twice.
        std::vector<MountTableEntry> entries;
        // /data is mounted from a plain text device, not a node; /opt's node is mounted twice, and
        // neither of its mounts is root or a cache, so it stays.
        for (const auto& mount : std::vector<std::pair<std::string, std::string>>{{"/", rootDevice},
                                                                                 {"/data", "/dev/test1"},
                                                                                 {"/var/cache", cacheDevice},
                                                                                 {"/opt", optDevice},
                                                                                 {"/srv/opt", optDevice}}) {
            MountTableEntry entry;
            entry.mountDir = mount.first;
            entry.device = mount.second;
            entry.fsType = "ext4";
            // Each entry's index is its position in the table.
            entry.index = static_cast<long long>(entries.size());
            entries.push_back(entry);
        }
        MountTable::Instance().Inject(entries);
        ZTConfigStore::Instance().SetString("FileSystemAgent", "sZTBFSNAPPART", "/var/cache/ztbf");
        m_Backup.reset(new TestUNIXBackup);
        CsJobBag& bag = m_Backup->Bag();
        bag.m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
        AddContent(c.content);
        // Device items keep their own text instead of being reduced to a mount point; checking
        // before selection shows any later change is the selection's doing.
        ASSERT_EQ(c.content, Content()) << "a device item is its own text";
        m_Backup->m_bBlockLevel = true;
        bag.SetUseSoftwareProvider(c.softwareProvider);
        if (c.enableRootSnap != nullptr) {
            ZTConfigStore::Instance().SetString("FileSystemAgent", "sEnableRootSnap", c.enableRootSnap);
        }
        // Every device case runs online, with a client to report to.
        bag.m_ptrBkpJobClient.reset(new ZTBkpJobClient);

        CYqError selected = m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT);

        if (c.error != nullptr) {
            ASSERT_TRUE(selected.IsError());
            EXPECT_TRUE(Says(selected, c.error)) << selected.AsString();
        } else {
            ASSERT_FALSE(selected.IsError()) << selected.AsString();
        }
        EXPECT_EQ(c.kept, Content());
        EXPECT_EQ(c.events, SkippedEventTexts());
    }

    // Without the mount table the device cannot be checked: the step fails rather than pass it.
    CallPoints::Instance().Reset();
    Machine();
    m_Backup.reset(new TestUNIXBackup);
    m_Backup->Bag().m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
    AddContent({rootDevice});
    m_Backup->m_bBlockLevel = true;
    // Every getAll call after those already made fails, so the set-up above still read the table
    // and only the selection's read fails.
    Calls().FailFrom("ZtMntTab::getAll", Calls().Count("ZtMntTab::getAll") + 1);
    CYqError selected = m_Backup->SelectFileSystemVolumes(CFSS_SELECT_VOLUME_DEFAULT);
    ASSERT_TRUE(selected.IsError());
    EXPECT_TRUE(Says(selected, "Could not read the mount table to check the block-level device " + rootDevice))
        << selected.AsString();
    // The failed check leaves the device item in place and raises no skipped-volume event.
    EXPECT_EQ(std::vector<std::string>{rootDevice}, Content());
    EXPECT_TRUE(SkippedEventTexts().empty());
}
