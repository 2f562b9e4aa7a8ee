// The Cache database backup's own steps: the content lines its monikers become, the instance
// records, when the instances are quiesced and how they are released, the resource file and the
// next phase's option.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/cache/CacheInstanceStore.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/os/MountTable.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "unix/CsFileSystemUNIXCacheSnapshotBackup.h"

namespace {

// Makes the protected parts of the backup visible to the tests: the job bag, the Cache manager,
// the data classifier freeze flag and the list of xfs mounts held frozen.
class TestCacheBackup : public CsFileSystemUNIXCacheSnapshotBackup {
public:
    using CsFileSystemUNIXCacheSnapshotBackup::m_bDCFreezeDone;
    using CsFileSystemUNIXCacheSnapshotBackup::m_CacheDBMgr;
    using CsFileSystemUNIXCacheSnapshotBackup::m_ptrJobBag;
    using CsFileSystemUNIXCacheSnapshotBackup::m_XfsFrozenMounts;

    CsJobBag& Bag() { return *m_ptrJobBag; }
};

typedef std::vector<std::string> Strings;
// Record is one instance's record as the manager gives it back through GetCacheDBInstances.
typedef FileScan::CacheDBSingleInstance Record;

// Each test starts from the machine that SetUp puts. A table test calls NextCase between cases so
// that calls, log and machine begin again.
class CacheSnapshotBackupTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        PutMachine();
    }

    // The machine of every test: instance B1 with two journals and a database, A1 with neither.
    void PutMachine()
    {
        // The index store gets a root of its own in a temporary folder.
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
        // The mount list is rebuilt from the instances that follow.
        m_MountDirs.clear();
        // B1's journals are given j2 first. The lines expected below list j1 first, so journals
        // come out in name order.
        PutInstance({"B1", "/c/b1", "/c/b1/wij", {{"j2", "/j/b1/2"}, {"j1", "/j/b1/1"}}, {{"USER", "/d/b1/user"}}});
        PutInstance({"A1", "/c/a1", "/c/a1/wij", {}, {}});
    }

    // Empties every stand-in and puts the machine back: one case of a table.
    void NextCase()
    {
        // This forgets every call and every failure scripted for the case before.
        Calls().Reset();
        m_Log->Clear();
        PutMachine();
    }

    // An instance of the machine, each of its folders a mount of its own so that no line is taken
    // for a duplicate of another.
    void PutInstance(const CacheInstanceRecord& record)
    {
        CacheInstanceStore::Instance().Put(record);
        // Each folder of the instance is added to the mounts that NewJob injects.
        m_MountDirs.push_back(record.installDir);
        m_MountDirs.push_back(record.wijDir);
        for (const CacheNameDir& entry : record.journals) {
            m_MountDirs.push_back(entry.directory);
        }
        for (const CacheNameDir& entry : record.databases) {
            m_MountDirs.push_back(entry.directory);
        }
    }

    // A new job whose subclient content holds these lines, its content objects made as the
    // content step makes them.
    void NewJob(const Strings& subclientLines, long long indexingVersion = 2)
    {
        // The mount table is every instance folder plus "/" and "/srv/files". Devices are numbered
        // by position as /dev/test0, /dev/test1 and so on, so no two entries share a device.
        std::vector<MountTableEntry> entries;
        Strings dirs = m_MountDirs;
        dirs.push_back("/");
        dirs.push_back("/srv/files");
        for (const std::string& dir : dirs) {
            MountTableEntry entry;
            entry.device = "/dev/test" + std::to_string(entries.size());
            entry.mountDir = dir;
            entry.fsType = "ext4";
            entry.options = "rw";
            entry.index = static_cast<long long>(entries.size());
            entries.push_back(entry);
        }
        MountTable::Instance().Inject(entries);

        // A new backup for each job, so that no quiesce state or content carries over from a case
        // before.
        m_Backup.reset(new TestCacheBackup);
        // The content and filter objects must exist before the subclient content can take lines.
        ASSERT_FALSE(m_Backup->CreateSnapContentObject().IsError());
        ASSERT_FALSE(m_Backup->CreateSnapContentFilterObject().IsError());
        for (std::string line : subclientLines) {
            ASSERT_FALSE(m_Backup->Bag().m_ptrSubclientContent->AddItem(line).IsError()) << line;
        }
        CsJobBag& bag = m_Backup->Bag();
        // These job values appear again in the checks: start time 1700000000 in the quiesce detail
        // and in --snapRefTime, and the indexing version in whether the resource file is written.
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 1234);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 35);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoStartTime, 1700000000);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingVersion);
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, "1234:5:6:token");
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoSpoolward, "sw1");
        std::string results = m_Results.Path();
        // The results folder is where CacheDBResources.ztf is written.
        bag.SetJobResultsDir(results);
    }

    // The lines of the backup content, as they were added, in order.
    Strings ContentLines() const
    {
        Strings lines;
        CsSnapContent& content = *m_Backup->Bag().m_ptrBackupContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            lines.push_back((*it)->AsRawString());
        }
        return lines;
    }

    std::vector<Record> Records() const
    {
        std::vector<Record> records;
        // EXPECT rather than ASSERT, so a failed read records the failure and returns what was
        // read, possibly nothing.
        EXPECT_FALSE(m_Backup->m_CacheDBMgr.GetCacheDBInstances(records).IsError());
        return records;
    }

    // Reads a text field using schema 1 and the field's own second schema. A nonzero return is
    // recorded as a failure and gives an empty text.
    static std::string Text(const Record& record, int field, int tag, unsigned int schema2)
    {
        std::string value;
        EXPECT_EQ(0, record.getstring(field, tag, value, Record::kSchema1, schema2));
        return value;
    }
    static Strings List(const Record& record, int field, int tag, unsigned int schema2)
    {
        Strings value;
        EXPECT_EQ(0, record.getstringlist(field, tag, value, Record::kSchema1, schema2));
        return value;
    }

    // The instances quiesced now, and every quiesce ("+NAME") and release ("-NAME") that took
    // effect, in order.
    static Strings Quiesced() { return CacheInstanceStore::Instance().Quiesced(); }
    // Only actions that took effect are listed, so a quiesce or release that failed leaves no
    // entry.
    static Strings Actions()
    {
        Strings actions;
        for (const CacheQuiesceAction& action : CacheInstanceStore::Instance().Actions()) {
            actions.push_back((action.quiesce ? "+" : "-") + action.instance);
        }
        return actions;
    }

    // Writes the FileSystemAgent setting that decides which quiesce step holds the instances.
    static void SetQuiescePoint(long long value)
    {
        ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nSnapQuiesceAfterPrepare", value);
    }

    Strings m_MountDirs;
    std::unique_ptr<TestCacheBackup> m_Backup;
    TempDir m_Results;
    TempDir m_Index;
};

// The lines expected for the machine: CATEGORY, NAME and DIRECTORY pairs joined by "|", each pair
// split by "=". The WIJ line names CACHE.WIJ inside the WIJ folder.
const char kInstallB1[] = "CATEGORY=Install|NAME=B1|DIRECTORY=/c/b1";
const char kWIJB1[] = "CATEGORY=WIJ|NAME=CACHE.WIJ|DIRECTORY=/c/b1/wij/CACHE.WIJ";
const char kJournal1B1[] = "CATEGORY=Journal|NAME=j1|DIRECTORY=/j/b1/1";
const char kJournal2B1[] = "CATEGORY=Journal|NAME=j2|DIRECTORY=/j/b1/2";
const char kDBB1[] = "CATEGORY=DB|NAME=USER|DIRECTORY=/d/b1/user";
const char kInstallA1[] = "CATEGORY=Install|NAME=A1|DIRECTORY=/c/a1";
const char kWIJA1[] = "CATEGORY=WIJ|NAME=CACHE.WIJ|DIRECTORY=/c/a1/wij/CACHE.WIJ";

TEST_F(CacheSnapshotBackupTest, MonikersBecomeTheLinesOfTheirInstancesInNameOrderBeforeTheOtherContent)
{
    // A repeated instance, even when written in lower case and behind a leading "/", is added
    // once. The all-instances moniker adds every instance. A name the machine lacks adds nothing
    // and is no error. Instances always come in name order, A1 before B1.
    const struct {
        const char* name;
        Strings subclient;
        Strings lines;
    } cases[] = {
        {"one instance", {"%CACHEDB%:B1"}, {kInstallB1, kWIJB1, kJournal1B1, kJournal2B1, kDBB1}},
        {"the same instance twice", {"%CACHEDB%:B1", "/%cachedb%:B1"}, {kInstallB1, kWIJB1, kJournal1B1, kJournal2B1, kDBB1}},
        {"one, then all", {"%CACHEDB%:B1", "%CACHEDB%"},
         {kInstallA1, kWIJA1, kInstallB1, kWIJB1, kJournal1B1, kJournal2B1, kDBB1}},
        {"all, then one the machine lacks", {"%CACHEDB%", "%CACHEDB%:NOPE"},
         {kInstallA1, kWIJA1, kInstallB1, kWIJB1, kJournal1B1, kJournal2B1, kDBB1}},
        {"name order, not moniker order", {"%CACHEDB%:B1", "%CACHEDB%:A1"},
         {kInstallA1, kWIJA1, kInstallB1, kWIJB1, kJournal1B1, kJournal2B1, kDBB1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewJob(c.subclient);
        CYqError built = m_Backup->BuildBackupContent();
        ASSERT_FALSE(built.IsError()) << built.AsString();
        EXPECT_EQ(c.lines, ContentLines());
        // The Cache option is set whether or not any instance was found.
        EXPECT_TRUE(m_Backup->Bag().GetBool(ZTPYMSnapJobConfig::idJobOptionCacheDBBackup)) << "set with or without instances";
        // The instances are handed to the manager exactly once for each build.
        EXPECT_EQ(Calls().Count("CacheDBMgr::SetCacheDBInstances"), 1u);
        NextCase();
    }
}

TEST_F(CacheSnapshotBackupTest, EachInstanceIsRecordedWithItsJournalsDatabasesAndWIJFile)
{
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    // The records come back in name order, A1 first.
    const std::vector<Record> records = Records();
    ASSERT_EQ(2u, records.size());

    const Record& a1 = records[0];
    EXPECT_EQ("A1", Text(a1, Record::kNameField, Record::kNameTag, Record::kNameSchema2));
    EXPECT_EQ("/c/a1", Text(a1, Record::kDirectoryField, Record::kDirectoryTag, Record::kDirectorySchema2));
    EXPECT_EQ("/c/a1/wij/CACHE.WIJ", Text(a1, Record::kWIJFileField, Record::kWIJFileTag, Record::kWIJFileSchema2));
    EXPECT_TRUE(a1.hasField(Record::kJournalsField)) << "an empty list is still a field";
    EXPECT_TRUE(List(a1, Record::kJournalsField, Record::kJournalsTag, Record::kJournalsSchema2).empty());
    EXPECT_TRUE(List(a1, Record::kDatabasesField, Record::kDatabasesTag, Record::kDatabasesSchema2).empty());

    const Record& b1 = records[1];
    EXPECT_EQ("B1", Text(b1, Record::kNameField, Record::kNameTag, Record::kNameSchema2));
    // A journal is recorded as name=folder and sorted by name, so j1 comes before j2 even though
    // j2 was put first.
    EXPECT_EQ(Strings({"j1=/j/b1/1", "j2=/j/b1/2"}),
              List(b1, Record::kJournalsField, Record::kJournalsTag, Record::kJournalsSchema2));
    EXPECT_EQ(Strings({"USER=/d/b1/user"}),
              List(b1, Record::kDatabasesField, Record::kDatabasesTag, Record::kDatabasesSchema2));
}

TEST_F(CacheSnapshotBackupTest, ContentThatIsNoMonikerIsRefusedByNameBeforeTheManagerIsAsked)
{
    // A Cache content line is all the backup content can hold: the path would fail there.
    NewJob({"%CACHEDB%:A1", "/srv/files"});
    // The A1 moniker comes first, yet the path after it still fails the whole build before any
    // line is added.
    CYqError built = m_Backup->BuildBackupContent();
    EXPECT_TRUE(Says(built, "The content [/srv/files] of a Cache database job is no Cache moniker")) << built.AsString();
    EXPECT_TRUE(ContentLines().empty());
    // No CacheDB call at all is made once a line is refused.
    EXPECT_TRUE(Calls().Journal("CacheDB").empty());
}

TEST_F(CacheSnapshotBackupTest, AMachineWithoutInstancesIsSaidForAnAllInstancesMoniker)
{
    CacheInstanceStore::Instance().Clear();
    NewJob({"%CACHEDB%"});
    // No instance is not an error: there are no lines and no records, only one info line in the
    // log.
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    EXPECT_TRUE(ContentLines().empty());
    EXPECT_EQ(1u, Lines("no Cache instance found", LOG_INFO).size());
    EXPECT_TRUE(Records().empty());
}

TEST_F(CacheSnapshotBackupTest, AFailedQuestionToTheManagerFailsTheContentAndStoresNothing)
{
    // Each case fails the first call at one point with code 31 "manager down". The returned error
    // keeps both, and the Cache option stays unset with no records stored. Each manager question
    // also logs its own error line; the final store call has no line to check.
    const struct {
        const char* point;
        Strings subclient;
        const char* line;
    } cases[] = {
        {"CacheDB::GetInstances", {"%CACHEDB%"}, "Could not retrieve the list of instances"},
        {"CacheDB::GetInstance", {"%CACHEDB%:B1"}, "Could not retrieve instance information for B1"},
        {"CacheDB::Instance::GetWIJDir", {"%CACHEDB%:B1"}, "Could not retrieve the WIJ Directory for instance B1"},
        {"CacheDB::Instance::GetJournals", {"%CACHEDB%:B1"}, "Could not retrieve the list of Journals for instance B1"},
        {"CacheDB::Instance::GetDBs", {"%CACHEDB%:B1"}, "Could not retrieve the list of DBs for instance B1"},
        {"CacheDBMgr::SetCacheDBInstances", {"%CACHEDB%:B1"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        NewJob(c.subclient);
        Calls().FailNth(c.point, 1, CallFailure{31, "manager down"});
        CYqError built = m_Backup->BuildBackupContent();
        EXPECT_TRUE(FXErrorUtil::IsInt(built, 31)) << "the manager's reason stays: " << built.AsString();
        EXPECT_TRUE(Says(built, "manager down"));
        if (c.line != nullptr) {
            EXPECT_EQ(1u, Lines(c.line, LOG_ERROR).size());
        }
        EXPECT_FALSE(m_Backup->Bag().GetBool(ZTPYMSnapJobConfig::idJobOptionCacheDBBackup));
        EXPECT_TRUE(Records().empty());
        NextCase();
    }
}

// Each case puts A1 and one instance whose name or folder holds "|" or "=", or a folder with a
// space at an end. Such values would break the line format above. A1 sorts first, so its two lines
// are added before the bad instance is refused.
TEST_F(CacheSnapshotBackupTest, ANameOrFolderALineCannotCarryIsRefusedByItsValue)
{
    const struct {
        CacheInstanceRecord instance;
        const char* error;
    } cases[] = {
        {{"X|Y", "/c/x", "/c/x", {}, {}}, "instance name [X|Y] of Cache instance [X|Y] holds \"|\""},
        {{"X", "/c/x=1", "/c/x", {}, {}}, "installation folder [/c/x=1] of Cache instance [X] holds \"=\""},
        {{"X", "/c/x", "/w|x", {}, {}}, "WIJ folder [/w|x] of Cache instance [X] holds \"|\""},
        {{"X", "/c/x", "/c/x", {{"j=1", "/j/x"}}, {}}, "journal name [j=1] of Cache instance [X] holds \"=\""},
        {{"X", "/c/x", "/c/x", {{"j", "/j/x|y"}}, {}}, "journal folder [/j/x|y] of Cache instance [X] holds \"|\""},
        {{"X", "/c/x", "/c/x", {}, {{"US|ER", "/d/x"}}}, "database name [US|ER] of Cache instance [X] holds \"|\""},
        {{"X", "/c/x", "/c/x", {}, {{"USER", "/d/a=b"}}}, "database folder [/d/a=b] of Cache instance [X] holds \"=\""},
        {{"X", "/c/x", "/c/x", {}, {{"USER", "/d/x "}}}, "database folder [/d/x ] of Cache instance [X] begins or ends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        CacheInstanceStore::Instance().Clear();
        PutInstance({"A1", "/c/a1", "/c/a1/wij", {}, {}});
        PutInstance(c.instance);
        NewJob({"%CACHEDB%"});
        CYqError built = m_Backup->BuildBackupContent();
        EXPECT_TRUE(Says(built, c.error)) << built.AsString();
        EXPECT_EQ(Strings({kInstallA1, kWIJA1}), ContentLines()) << "no line of the refused instance";
        EXPECT_EQ(1u, Lines(c.error, LOG_ERROR).size());
        // A refused instance stops the build before the instances reach the manager.
        EXPECT_EQ(0u, Calls().Count("CacheDBMgr::SetCacheDBInstances"));
    }
}

TEST_F(CacheSnapshotBackupTest, TheSettingDecidesWhichOfTheTwoQuiescesHoldsTheInstances)
{
    // Absent, 0 and 3 all fall back to quiescing after the prepare and log at trace level. 1
    // quiesces after the prepare and 2 before it, both logging at info level.
    const struct {
        const char* name;
        long long setting;  // -1: absent
        bool beforePrepare;
        const char* line;
        int level;
    } cases[] = {
        {"absent", -1, false, "DEFAULT CASE, Reg key SnapQuiesceAfterPrepare is NOT set, will run Quiesce Cache DB AFTER the Prepare as default", LOG_TRACE},
        {"0", 0, false, "DEFAULT CASE, Reg key SnapQuiesceAfterPrepare is NOT set", LOG_TRACE},
        {"1", 1, false, "Reg key SnapQuiesceAfterPrepare is set to 1, Quiesce Cache DB AFTER the Prepare", LOG_INFO},
        {"2", 2, true, "Reg key SnapQuiesceAfterPrepare is set to 2, Quiesce Cache DB BEFORE the Prepare", LOG_INFO},
        {"3", 3, false, "DEFAULT CASE, Reg key SnapQuiesceAfterPrepare is NOT set", LOG_TRACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting >= 0) {
            SetQuiescePoint(c.setting);
        }
        NewJob({"%CACHEDB%"});
        ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
        EXPECT_EQ(1u, Lines(c.line, c.level).size());
        // The bag holds the decision: quiesce mid snapshot unless the setting is 2.
        EXPECT_EQ(!c.beforePrepare, m_Backup->Bag().IsQuiesceMidSnapshot());

        ASSERT_FALSE(m_Backup->QuiesceResources(false).IsError());
        // Only the before-prepare setting makes QuiesceResources hold the instances.
        EXPECT_EQ(c.beforePrepare ? Strings({"A1", "B1"}) : Strings(), Quiesced());
        ASSERT_FALSE(m_Backup->MidQuiesceResources(false).IsError());
        // After both steps the instances are held whatever the setting. The count of two shows
        // that one step did the work and the other skipped it.
        EXPECT_EQ(Strings({"A1", "B1"}), Quiesced());
        EXPECT_EQ(2u, Calls().Count("CacheDB::Instance::Quiesce")) << "exactly one of the two quiesces";
        // The quiesce detail is the instance name and the job's start time.
        EXPECT_EQ("[A1] [1700000000]", Calls().Journal("CacheDB::Instance::Quiesce").at(0).detail);

        ASSERT_FALSE(m_Backup->UnquiesceResources(false).IsError());
        EXPECT_TRUE(Quiesced().empty());
        NextCase();
    }
}

TEST_F(CacheSnapshotBackupTest, TheQuiescePointIsReadOnceAndOneThatCannotBeReadOrKeptIsAnError)
{
    // The bag item where the content build stores the quiesce point.
    const char* const key = ZTPYMSnapJobConfig::idJobOptionQuiesceMidSnapshot;
    // Decided by the first step: a read that would fail later cannot turn the second step away.
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    ASSERT_FALSE(m_Backup->QuiesceResources(false).IsError());
    EXPECT_TRUE(Quiesced().empty());
    // Once QuiesceResources has read the point, MidQuiesceResources does not read it again. A
    // failure scripted now may never fire, and the mid step still quiesces.
    Calls().FailWhere("CBag::Read", key, CallFailure{5, "bag busy"});
    Calls().MayStayUnfired("CBag::Read", "the point was read by the first step");
    CYqError mid = m_Backup->MidQuiesceResources(false);
    ASSERT_FALSE(mid.IsError()) << mid.AsString();
    EXPECT_EQ(Strings({"A1", "B1"}), Quiesced());
    ASSERT_FALSE(m_Backup->UnquiesceResources(false).IsError());

    // A point that cannot be read fails the step that asks, with the item and the bag's reason,
    // and quiesces nothing; the other step asks again and fails the same way.
    NextCase();
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    Calls().FailWhere("CBag::Read", key, CallFailure{5, "bag busy"});
    // No step has read the point yet, so each step reads it, fails with the item's name and the
    // bag's reason, and quiesces nothing.
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "before the prepare" : "between prepare and create");
        CYqError failed = before ? m_Backup->QuiesceResources(false) : m_Backup->MidQuiesceResources(false);
        EXPECT_TRUE(Says(failed, std::string("Failed to read the Cache quiesce point [") + key + "]"))
            << failed.AsString();
        EXPECT_TRUE(Says(failed, "bag busy"));
    }
    EXPECT_EQ(0u, Calls().Count("CacheDB::Instance::Quiesce"));
    EXPECT_EQ(2u, Lines("Failed to read the Cache quiesce point", LOG_ERROR).size()) << "each failed read is logged";

    // A point that cannot be kept fails the content build: left unwritten, it would read as
    // "before the prepare" whatever the setting says.
    NextCase();
    NewJob({"%CACHEDB%"});
    // A failed write of the point must fail the build rather than leave the item unwritten.
    Calls().FailWhere("CBag::Write", key, CallFailure{12, "no memory"});
    CYqError built = m_Backup->BuildBackupContent();
    EXPECT_TRUE(Says(built, "Failed to keep the Cache quiesce point")) << built.AsString();
    EXPECT_TRUE(Says(built, "no memory"));
}

TEST_F(CacheSnapshotBackupTest, AQuiesceThatFailsAtTheSecondOfThreeReleasesTheFirstAndLeavesTheThird)
{
    // C1 sorts after B1, so the three quiesce in the order A1, B1, C1.
    PutInstance({"C1", "/c/c1", "/c/c1", {}, {}});
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    Calls().FailNth("CacheDB::Instance::Quiesce", 2, CallFailure{5, "instance busy"});

    CYqError quiesced = m_Backup->MidQuiesceResources(false);
    EXPECT_TRUE(FXErrorUtil::IsInt(quiesced, 5)) << quiesced.AsString();
    EXPECT_TRUE(Says(quiesced, "Failed to quiesce Cache instance [B1]"));
    EXPECT_TRUE(Quiesced().empty());
    // B1's failure releases A1, which was already held, and stops before C1.
    EXPECT_EQ(Strings({"+A1", "-A1"}), Actions()) << "C1 is never asked";
    EXPECT_EQ(2u, Calls().Count("CacheDB::Instance::Quiesce"));

    // The release that follows has nothing left to release and asks for nothing.
    EXPECT_FALSE(m_Backup->UnquiesceResources(false).IsError());
    // The one release call is the one that undid A1. The later release finds nothing held.
    EXPECT_EQ(1u, Calls().Count("CacheDB::Instance::Unquiesce"));
}

TEST_F(CacheSnapshotBackupTest, AReleaseTriesEveryInstanceAndKeepsWhatItCouldNotReleaseForTheAbort)
{
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    ASSERT_FALSE(m_Backup->MidQuiesceResources(false).IsError());

    // Releases run in the order A1 then B1, so the first release call is A1's, and it fails.
    Calls().FailNth("CacheDB::Instance::Unquiesce", 1, CallFailure{71, "no reply"});
    CYqError released = m_Backup->UnquiesceResources(false);
    EXPECT_TRUE(FXErrorUtil::IsInt(released, 71)) << released.AsString();
    EXPECT_TRUE(Says(released, "Failed to unquiesce Cache instance [A1]"));
    EXPECT_EQ(Strings{"A1"}, Quiesced()) << "B1 is released all the same";

    // The abort release tries A1 again. The third release finds nothing held and calls nothing,
    // giving three release calls in all.
    ASSERT_FALSE(m_Backup->UnquiesceResources(true).IsError());
    EXPECT_TRUE(Quiesced().empty());
    EXPECT_EQ(Strings({"+A1", "+B1", "-B1", "-A1"}), Actions());
    ASSERT_FALSE(m_Backup->UnquiesceResources(true).IsError());
    EXPECT_EQ(3u, Calls().Count("CacheDB::Instance::Unquiesce")) << "nothing is released twice";
}

TEST_F(CacheSnapshotBackupTest, TheInstancesAreReleasedWhenTheFileSystemReleaseFailsAndItsErrorIsReturned)
{
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    ASSERT_FALSE(m_Backup->MidQuiesceResources(false).IsError());
    // A file system the job holds frozen, whose thaw program cannot be started.
    m_Backup->m_XfsFrozenMounts.push_back("/c/b1");
    Calls().FailNth("ZtProcess::Start", 1, CallFailure{2, "no such program"});
    Calls().FailNth("CacheDB::Instance::Unquiesce", 2, CallFailure{71, "no reply"});

    CYqError released = m_Backup->UnquiesceResources(false);
    EXPECT_TRUE(Says(released, "Failed to un-quiesce xfs filesystem mounted on [/c/b1]")) << released.AsString();
    // The xfs error came first and is returned. B1 stays held, and its failure appears only in the
    // log.
    EXPECT_FALSE(Says(released, "Failed to unquiesce Cache instance")) << "the first error is returned";
    EXPECT_EQ(Strings{"B1"}, Quiesced());
    EXPECT_EQ(1u, Lines("Failed to unquiesce Cache instance [B1]", LOG_ERROR).size()) << "the later one is logged";
}

TEST_F(CacheSnapshotBackupTest, HorizontalOrderIsRefusedBeforeAnythingIsPreparedOrQuiesced)
{
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    CYqError refused = m_Backup->SnapResourcesHorizontal();
    EXPECT_TRUE(Says(refused, "horizontal resource order (Diag:SnapResourcesHorizontal) is refused")) << refused.AsString();
    // The refusal comes before any snapshot API call or quiesce.
    EXPECT_TRUE(Calls().Journal("ZTSnapClientAPI::").empty());
    EXPECT_TRUE(Calls().Journal("CacheDB::Instance::Quiesce").empty());
}

TEST_F(CacheSnapshotBackupTest, TheResourceFileIsWrittenAndUploadedUnderEveryIndexingVersionButOne)
{
    // Versions 0 and 2 write the resource file and hand it to the upload with the value "Snap".
    // Version 1 writes nothing and adds nothing to the map.
    for (long long version : {0LL, 1LL, 2LL}) {
        SCOPED_TRACE(version);
        NewJob({"%CACHEDB%"}, version);
        ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
        const std::string path = m_Results.Path() + "/CacheDBResources.ztf";
        std::map<std::string, std::string> metadata;
        CYqError uploaded = m_Backup->UploadMetadata(metadata);
        ASSERT_FALSE(uploaded.IsError()) << uploaded.AsString();

        struct stat st;
        const bool written = lstat(path.c_str(), &st) == 0;
        EXPECT_EQ(version != 1, written);
        EXPECT_EQ(version != 1 ? 1u : 0u, metadata.count(path));
        if (version != 1) {
            EXPECT_EQ("Snap", metadata[path]);
            std::ifstream file(path);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_NE(std::string::npos, text.find("j1=/j/b1/1")) << text;
            bool sent = false;
            for (const ZTIndexMetadataSession& session : ZTIndexUploadStore::Instance().MetadataSessions()) {
                for (const ZTIndexMetadataFile& file : session.files) {
                    sent = sent || file.path == path;
                }
            }
            EXPECT_TRUE(sent) << "the UNIX upload sends the map it was handed";
            // The file is removed so that the next version starts without it.
            unlink(path.c_str());
        }
        NextCase();
    }
}

TEST_F(CacheSnapshotBackupTest, AResourceFileThatCannotBeWrittenFailsTheUploadBeforeAnythingIsSent)
{
    NewJob({"%CACHEDB%"});
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    // The manager's write fails with 28, so the upload fails with the file's path and keeps the
    // code. Nothing goes into the map or to the index upload.
    Calls().FailNth("CacheDBMgr::WriteCacheDBResourceFile", 1, CallFailure{28, "disk full"});
    std::map<std::string, std::string> metadata;
    CYqError uploaded = m_Backup->UploadMetadata(metadata);
    EXPECT_TRUE(Says(uploaded, "Could not write to Cache DB Resource File [" + m_Results.Path() +
                                   "/CacheDBResources.ztf]"))
        << uploaded.AsString();
    EXPECT_TRUE(FXErrorUtil::IsInt(uploaded, 28)) << "the manager's reason stays";
    EXPECT_TRUE(metadata.empty());
    EXPECT_TRUE(ZTIndexUploadStore::Instance().MetadataSessions().empty());

    // No results directory: nothing to write into.
    NextCase();
    NewJob({"%CACHEDB%"});
    std::string none;
    // An empty results folder is refused before the manager is asked to write.
    m_Backup->Bag().SetJobResultsDir(none);
    uploaded = m_Backup->UploadMetadata(metadata);
    EXPECT_TRUE(Says(uploaded, "Failed to get job results directory.")) << uploaded.AsString();
    EXPECT_EQ(0u, Calls().Count("CacheDBMgr::WriteCacheDBResourceFile"));
}

TEST_F(CacheSnapshotBackupTest, TheNextPhaseIsToldACacheJobAndNoDataClassifierFreezeItDidNotMake)
{
    NewJob({"%CACHEDB%"});
    CsJobBag& bag = m_Backup->Bag();
    // The data classifier is turned on, but the Cache quiesce makes no freeze, so no --dcfreezed
    // option and no marker must follow.
    bag.SetUseDataClassifier(true);
    bag.SetSkipCatalog(true);
    ASSERT_FALSE(m_Backup->BuildBackupContent().IsError());
    ASSERT_FALSE(m_Backup->QuiesceResources(false).IsError());
    ASSERT_FALSE(m_Backup->MidQuiesceResources(false).IsError());
    EXPECT_FALSE(m_Backup->m_bDCFreezeDone) << "the Cache quiesce froze no data classifier";

    ASSERT_FALSE(m_Backup->UpdateJobPhaseInfo().IsError());
    const std::string params = bag.GetNextPhaseParams();
    // The next phase's options begin, at position 0, with the Cache option and the job's start
    // time as the snapshot reference time.
    EXPECT_EQ(0u, params.find(" -cachedb -skipMountPath  --snapRefTime 1700000000")) << params;
    EXPECT_EQ(std::string::npos, params.find("--dcfreezed")) << params;
    EXPECT_EQ(1u, Lines("Adding  -cachedb to command line", LOG_INFO).size());

    std::map<std::string, std::string> metadata;
    ASSERT_FALSE(m_Backup->UploadMetadata(metadata).IsError());
    for (const ZTIndexMetadataSession& session : ZTIndexUploadStore::Instance().MetadataSessions()) {
        // No upload session carries the DCFreezeDoneByZTFSSnap marker.
        EXPECT_FALSE(session.Mark("", "DCFreezeDoneByZTFSSnap")) << "no marker for a freeze not made";
    }
    ASSERT_FALSE(m_Backup->UnquiesceResources(false).IsError());
}

}  // namespace
