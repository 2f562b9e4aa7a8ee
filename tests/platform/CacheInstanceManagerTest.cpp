// The InterSystems Cache instance manager stand-in: instances as the machine holds them, the
// quiesce state it keeps, its refusals and scripted failures, and the resource file it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cache/CacheDB.h"
#include "platform/cache/CacheDBMgr.h"
#include "platform/cache/CacheInstanceStore.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

// Each test starts from two stored instances: PROD with its own WIJ folder, one journal and two
// databases, and DEV whose WIJ folder is its install folder and which has neither. The base SetUp
// runs before the store is filled.
class CacheInstanceManagerTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // The fields go in this order: name, install folder, WIJ folder, journals by name and
        // databases by name. The lookups in the first test read them back in that shape.
        CacheInstanceStore::Instance().Put(
            {"PROD", "/cache/prod", "/cache/prod/wij", {{"jrn", "/jrn/prod"}}, {{"USER", "/db/user"}, {"APP", "/db/app"}}});
        CacheInstanceStore::Instance().Put({"DEV", "/cache/dev", "/cache/dev", {}, {}});
    }

    // Builds one instance record for the resource file from a name and "NAME=folder" database
    // strings, each written with its field number, tag and schema pair. The write test reads the
    // same fields back with the same constants.
    static FileScan::CacheDBSingleInstance Record(const std::string& name, const std::vector<std::string>& databases)
    {
        typedef FileScan::CacheDBSingleInstance R;
        R record;
        record.setstring(R::kNameField, R::kNameTag, name, R::kSchema1, R::kNameSchema2);
        record.setstringlist(R::kDatabasesField, R::kDatabasesTag, databases, R::kSchema1, R::kDatabasesSchema2);
        return record;
    }
};

TEST_F(CacheInstanceManagerTest, DescribesTheMachinesInstancesByName)
{
    std::map<std::string, CacheDB::Instance> instances;
    ASSERT_FALSE(CacheDB::GetInstances(instances).IsError());
    ASSERT_EQ(2u, instances.size());
    EXPECT_EQ(std::make_pair(std::string("PROD"), std::string("/cache/prod")), instances["PROD"].GetInstanceNameDir());

    CacheDB::Instance prod;
    ASSERT_FALSE(CacheDB::GetInstance("PROD", prod).IsError());
    std::string wij;
    ASSERT_FALSE(prod.GetWIJDir(wij).IsError());
    EXPECT_EQ("/cache/prod/wij", wij);
    std::map<std::string, CacheDB::DB> databases;
    ASSERT_FALSE(prod.GetDBs(databases).IsError());
    ASSERT_EQ(2u, databases.size());
    // The map is ordered by key, so "APP" comes first although USER was stored first.
    EXPECT_EQ(std::make_pair(std::string("APP"), std::string("/db/app")), databases.begin()->second.GetDBNameDir());
    std::map<std::string, CacheDB::Journal> journals;
    ASSERT_FALSE(prod.GetJournals(journals).IsError());
    EXPECT_EQ("/jrn/prod", journals["jrn"].GetJournalNameDir().second);

    CacheDB::Instance unknown;
    // Lookup is by exact case: "prod" misses PROD and fails with int code 2.
    CYqError missing = CacheDB::GetInstance("prod", unknown);
    EXPECT_TRUE(FXErrorUtil::IsInt(missing, 2)) << missing.AsString();
    EXPECT_TRUE(Says(missing, "No Cache instance [prod]"));

    // The map still holds two entries from the first call, so the empty result also shows that
    // GetInstances clears its output before filling it.
    CacheInstanceStore::Instance().Clear();
    ASSERT_FALSE(CacheDB::GetInstances(instances).IsError());
    EXPECT_TRUE(instances.empty()) << "a machine without instances is no error";
}

TEST_F(CacheInstanceManagerTest, KeepsWhatIsQuiescedAndRefusesASecondQuiesceOrRelease)
{
    CacheDB::Instance prod("PROD", "/cache/prod");
    // The second argument is the start time, which the store keeps in its action list.
    ASSERT_FALSE(prod.Quiesce("", "1700000000").IsError());
    EXPECT_EQ(std::vector<std::string>{"PROD"}, CacheInstanceStore::Instance().Quiesced());

    CYqError again = prod.Quiesce("", "1700000001");
    EXPECT_TRUE(Says(again, "quiesced already")) << again.AsString();
    // An instance is found by name and must also match the stored install folder. DEV lives in
    // /cache/dev, so a handle for /other is refused.
    CYqError elsewhere = CacheDB::Instance("DEV", "/other").Quiesce("", "1");
    EXPECT_TRUE(Says(elsewhere, "installed in [/cache/dev], not in [/other]")) << elsewhere.AsString();
    CYqError unknown = CacheDB::Instance("QA", "/qa").Quiesce("", "1");
    EXPECT_TRUE(Says(unknown, "no Cache instance [QA]")) << unknown.AsString();

    ASSERT_FALSE(prod.Unquiesce().IsError());
    CYqError twice = prod.Unquiesce();
    EXPECT_TRUE(Says(twice, "is not quiesced")) << twice.AsString();
    EXPECT_TRUE(CacheInstanceStore::Instance().Quiesced().empty());

    // Only the successful quiesce and the successful release are recorded; the four refused calls
    // added nothing.
    const std::vector<CacheQuiesceAction> actions = CacheInstanceStore::Instance().Actions();
    ASSERT_EQ(2u, actions.size()) << "refusals change nothing";
    EXPECT_TRUE(actions[0].quiesce);
    EXPECT_EQ("1700000000", actions[0].startTime);
    EXPECT_FALSE(actions[1].quiesce);
}

TEST_F(CacheInstanceManagerTest, AScriptedFailureFailsTheCallAndChangesNothing)
{
    // Scripts the first Quiesce call to fail with code 0 and the given message.
    Calls().FailNth("CacheDB::Instance::Quiesce", 1, CallFailure{0, "instance busy"});
    CYqError failed = CacheDB::Instance("PROD", "/cache/prod").Quiesce("", "5");
    // A scripted code of 0 surfaces as int code 1, so the call still reports an error.
    EXPECT_TRUE(FXErrorUtil::IsInt(failed, 1)) << "a scripted 0 still fails: " << failed.AsString();
    EXPECT_TRUE(Says(failed, "instance busy"));
    EXPECT_TRUE(CacheInstanceStore::Instance().Quiesced().empty());
    // The call is journaled with its instance name and start time even though it failed.
    EXPECT_EQ("[PROD] [5]", Calls().Journal("CacheDB::Instance::Quiesce").at(0).detail);

    // The script covered only the first call, so this second one quiesces PROD.
    ASSERT_FALSE(CacheDB::Instance("PROD", "/cache/prod").Quiesce("", "5").IsError());
    // A failed release passes code 71 through unchanged and leaves PROD quiesced.
    Calls().FailNth("CacheDB::Instance::Unquiesce", 1, CallFailure{71, "no reply"});
    CYqError release = CacheDB::Instance("PROD", "/cache/prod").Unquiesce();
    EXPECT_TRUE(FXErrorUtil::IsInt(release, 71)) << release.AsString();
    EXPECT_EQ(std::vector<std::string>{"PROD"}, CacheInstanceStore::Instance().Quiesced());
}

TEST_F(CacheInstanceManagerTest, TheResourceFileHoldsTheKeptRecordsInOrderAndReadsBack)
{
    TempDir folder;
    CacheDBMgr manager;
    std::vector<FileScan::CacheDBSingleInstance> records = {Record("PROD", {"USER=/db/user", "A<B=/db/a&b"}),
                                                             Record("DEV", {})};
    // The manager keeps the records and hands them back before any file is written.
    ASSERT_FALSE(manager.SetCacheDBInstances(records).IsError());
    std::vector<FileScan::CacheDBSingleInstance> kept;
    ASSERT_FALSE(manager.GetCacheDBInstances(kept).IsError());
    ASSERT_EQ(2u, kept.size());

    std::string path = folder.Path() + "/CacheDBResources.ztf";
    // Whatever stood there is replaced, a link never followed.
    const std::string victim = folder.Path() + "/victim";
    // A link at the target path points to another file. The write must replace the link rather
    // than write through it, so the victim still reads "keep" afterwards.
    std::ofstream(victim) << "keep";
    ASSERT_EQ(0, symlink(victim.c_str(), path.c_str()));
    ASSERT_FALSE(manager.WriteCacheDBResourceFile(path).IsError());
    std::ifstream victimText(victim);
    EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(victimText), {}));

    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    FileScan::CacheDBInstances read;
    ASSERT_EQ(0, read.deserialize(text.str())) << text.str();
    typedef FileScan::CacheDBSingleInstance R;
    const char* const names[] = {"PROD", "DEV"};
    // Fields 1 and 2 hold the records in the order they were set, and the names array follows that
    // order.
    for (int field = 1; field <= 2; ++field) {
        R record;
        ASSERT_EQ(0, read.getObjectAccessor(field, FileScan::CacheDBInstances::kInstanceTag, record,
                                            FileScan::CacheDBInstances::kInstanceSchema1,
                                            FileScan::CacheDBInstances::kInstanceSchema2));
        std::string name;
        ASSERT_EQ(0, record.getstring(R::kNameField, R::kNameTag, name, R::kSchema1, R::kNameSchema2));
        EXPECT_EQ(names[field - 1], name);
        if (field == 1) {
            std::vector<std::string> databases;
            ASSERT_EQ(0, record.getstringlist(R::kDatabasesField, R::kDatabasesTag, databases, R::kSchema1,
                                              R::kDatabasesSchema2));
            // Strings holding '<' and '&' come back unchanged.
            EXPECT_EQ(std::vector<std::string>({"USER=/db/user", "A<B=/db/a&b"}), databases);
        }
    }
    // Only the two kept records are written, so there is no third field.
    EXPECT_FALSE(read.hasField(3));
    struct stat st;
    // lstat, not stat, is used so that a link left at the path would fail the regular-file check.
    // The file is readable and writable by its owner only.
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(CacheInstanceManagerTest, AResourceFileThatCannotBeWrittenIsAnErrorAndNoFile)
{
    TempDir folder;
    CacheDBMgr manager;
    std::vector<FileScan::CacheDBSingleInstance> records = {Record("PROD", {})};
    ASSERT_FALSE(manager.SetCacheDBInstances(records).IsError());

    std::string relative = "CacheDBResources.ztf";
    // A relative path is refused.
    EXPECT_TRUE(Says(manager.WriteCacheDBResourceFile(relative), "is not named by a full path"));

    std::string path = folder.Path() + "/CacheDBResources.ztf";
    // A failed serialize fails the write too.
    Calls().FailNth("QMMessageBase::serialize", 1);
    EXPECT_TRUE(manager.WriteCacheDBResourceFile(path).IsError());
    // This is the third call at this point: the relative one and the serialize failure were calls
    // one and two. Code 28 passes through unchanged.
    Calls().FailNth("CacheDBMgr::WriteCacheDBResourceFile", 3, CallFailure{28, "disk full"});
    CYqError full = manager.WriteCacheDBResourceFile(path);
    EXPECT_TRUE(FXErrorUtil::IsInt(full, 28)) << full.AsString();
    struct stat st;
    // None of the failed writes left a file at the path.
    EXPECT_NE(0, lstat(path.c_str(), &st));
    // The second journaled call, the one that met the serialize failure, names its path in
    // brackets; the relative call was journaled first.
    EXPECT_EQ("[" + path + "]", Calls().Journal("CacheDBMgr::WriteCacheDBResourceFile").at(1).detail);
}

}  // namespace
