/*
 * Checks RetrieveJobOptions, which reads subclient, task, client and setting values and writes
 * them as job items into the bag. RunOptions runs the command line and job-object steps through
 * ConnectJob, then the options step. SetSubclient and SetSetting change the management store and
 * the "FileSystemAgent" settings before a run. Tables cover where the snap engine comes from, when
 * previous jobs are looked up, when the change journal file is switched on, how failed queries
 * fall back, and which failed bag write fails which step. Values read back through Item as
 * strings, and logs through Lines.
 */
#include <algorithm>
#include <boost/optional.hpp>

#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "tests/framework/FrameworkTest.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

class JobOptionsTest : public FrameworkTest {
protected:
    void SetSubclient(const std::function<void(ZTSubclientRecord&)>& change)
    {
        // Subclient 35 is the one the test job opens.
        ZTManagementStore::Instance().UpdateSubclient(35, change);
    }
    void SetSetting(const char* name, long long value)
    {
        // Settings are read under this section; the last test sees them as
        // "FileSystemAgent/<name>".
        ZTConfigStore::Instance().SetNumber("FileSystemAgent", name, value);
    }
    // Command line, job objects and options; the options step's result.
    CYqError RunOptions(const std::vector<std::string>& extra = {})
    {
        ConnectJob(extra);
        return m_Backup->RetrieveJobOptions();
    }
};

TEST_F(JobOptionsTest, ReadsEveryOptionOfTheJobIntoTheJobBag)
{
    // With all three previous-job ids given, no lookup happens, as the lookup table shows.
    CYqError result = RunOptions({"-lf", "70", "-li", "95", "-ls", "90"});
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ("false", Item(key::idJobOptionDefaultSubclient));
    EXPECT_EQ("sc1", Item(key::idJobInfoSubclientName));
    EXPECT_EQ("48", Item(key::idJobInfoSnapEngineType));
    EXPECT_EQ("true", Item(key::idJobOptionUseSoftwareProvider));
    EXPECT_EQ("false", Item(key::idJobOptionUseDataClassifier));
    // Indexing version 1 while the subclient flag is off; the next test turns it on and gets 2.
    EXPECT_EQ("1", Item(key::idJobInfoIndexingVersion));
    EXPECT_EQ("false", Item(key::idJobOptionFollowMountPoints));
    EXPECT_EQ("0", Item(key::idJobInfoSnapProxyClientID));
    EXPECT_EQ("true", Item(key::idJobOptionCreateFilterFile));
    EXPECT_EQ("false", Item(key::idJobOptionCreateChangeJournalInfoFile));
    EXPECT_EQ("false", Item(key::idJobInfoClusterVirtualClient));
    EXPECT_EQ((std::vector<std::string>{"Default subclient = [false]"}), Lines("Default subclient", LOG_INFO));
    EXPECT_EQ((std::vector<std::string>{"Engine Type for SNAP backup is set to 48"}), Lines("Engine Type"));
    EXPECT_EQ((std::vector<std::string>{"Data classifier NOT enabled."}), Lines("Data classifier"));
    EXPECT_EQ((std::vector<std::string>{"Follow MountPoint option [DISABLED]"}), Lines("Follow MountPoint"));
    EXPECT_TRUE(Lines("", LOG_ERROR).empty());
}

TEST_F(JobOptionsTest, OtherAnswersOfTheManagementServerReachTheJobBag)
{
    SetSubclient([](ZTSubclientRecord& r) {
        r.isDefault = true;
        r.useDCforBackup = true;
        r.indexingV2 = true;
        r.snapProxyClientId = 9;
    });
    // The option is set on task 1234, the job id the fixture uses.
    ZTManagementStore::Instance().SetTaskOption(1234, EVTASK_OPTION_FOLLOW_MOUNT_POINTS, 1);
    ZTClientRecord client = *ZTManagementStore::Instance().GetClient("host1");
    client.virtualClient = true;
    ZTManagementStore::Instance().PutClient(client);

    // A "-t 1" job never looks up previous jobs, so no ids are needed.
    ASSERT_FALSE(RunOptions({"-t", "1"}).IsError());
    EXPECT_EQ("true", Item(key::idJobOptionDefaultSubclient));
    EXPECT_EQ("true", Item(key::idJobOptionUseDataClassifier));
    EXPECT_EQ("2", Item(key::idJobInfoIndexingVersion));
    EXPECT_EQ("true", Item(key::idJobOptionFollowMountPoints));
    EXPECT_EQ("9", Item(key::idJobInfoSnapProxyClientID));
    EXPECT_EQ("true", Item(key::idJobInfoClusterVirtualClient));
    EXPECT_EQ((std::vector<std::string>{"Enabling data classifier option."}), Lines("data classifier"));
    EXPECT_EQ((std::vector<std::string>{"Follow MountPoint option [ENABLED]"}), Lines("Follow MountPoint"));
}

struct EngineCase {
    boost::optional<long long> setting;   // "nSnapEngine"
    boost::optional<unsigned long> subclient;
    const char* error;                    // nullptr: success
    long long engine;
    bool softwareProvider;
    bool subclientAsked;
};

TEST_F(JobOptionsTest, TheEngineComesFromTheSettingOrTheSubclientAndIsNeverZero)
{
    // Worked rows: a setting of 3 wins and the subclient is not asked; a setting of 0 fails even
    // though the subclient holds 0x30 (48), since it is not asked then. The software-provider flag
    // is true in the shown rows only for subclient values 0x30 and 1.
    const std::vector<EngineCase> cases = {
        {3LL, 0x30UL, nullptr, 3, false, false},
        {0LL, 0x30UL, "Invalid snap engine type.", 0, false, false},
        {boost::none, 0x30UL, nullptr, 0x30, true, true},
        {boost::none, 1UL, nullptr, 1, true, true},
        {boost::none, 0x27UL, nullptr, 0x27, false, true},
        {boost::none, 0x0fUL, nullptr, 0x0f, false, true},
        {boost::none, 0UL, "Invalid snap engine type.", 0, false, true},
        {boost::none, boost::none, "Failed to get the snap engine type option from the DB.", 0, false, true},
    };
    for (const EngineCase& c : cases) {
        // An unset value is shown as "-".
        SCOPED_TRACE(testing::Message() << "setting " << (c.setting ? std::to_string(*c.setting) : "-")
                                        << " subclient " << (c.subclient ? std::to_string(*c.subclient) : "-"));
        FreshCase();
        if (c.setting) {
            SetSetting("nSnapEngine", *c.setting);
        }
        // boost::none makes the subclient query itself fail, giving the "from the DB" message.
        SetSubclient([&c](ZTSubclientRecord& r) { r.snapEngine = c.subclient; });
        CYqError result = RunOptions();
        EXPECT_EQ(c.subclientAsked, Calls().Count("Subclient::getSnapEngine") > 0);
        if (c.error != nullptr) {
            ASSERT_TRUE(result.IsError());
            EXPECT_TRUE(Says(result, c.error)) << result.AsString();
            // Nothing after the subclient name is written.
            EXPECT_EQ("sc1", Item(key::idJobInfoSubclientName));
            EXPECT_EQ("0", Item(key::idJobInfoSnapEngineType));
            EXPECT_EQ("(unreadable)", Item(key::idJobOptionCreateFilterFile));
            continue;
        }
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(std::to_string(c.engine), Item(key::idJobInfoSnapEngineType));
        EXPECT_EQ(c.softwareProvider ? "true" : "false", Item(key::idJobOptionUseSoftwareProvider));
    }
}

struct LookupCase {
    std::vector<std::string> args;
    bool lookedUp;
};

TEST_F(JobOptionsTest, PreviousJobsAreLookedUpOnlyForANonFullJobMissingOneOfThem)
{
    // A lookup happens for each non-full row missing any of the three ids; "-t 1" and the row with
    // all three do not look up.
    const std::vector<LookupCase> cases = {
        {{"-t", "1"}, false},
        {{"-t", "2", "-lf", "70", "-li", "95", "-ls", "90"}, false},
        {{"-t", "2", "-lf", "70"}, true},
        {{"-t", "2", "-lf", "70", "-li", "95"}, true},
        {{"-t", "4"}, true},
        {{"-t", "64"}, true},  // the level stays at its default, 0, which is not full
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.args[1] + " with " + std::to_string(c.args.size()) + " arguments");
        Calls().ClearJournal();
        m_Log->Clear();
        // Journal, log and backup object are reset per row so the checks see only this case.
        m_Backup.reset(new TestBackup);
        // The archive manager knows nothing: a lookup fails, and the step goes on.
        CYqError result = RunOptions(c.args);
        ASSERT_FALSE(result.IsError()) << result.AsString();
        // In every row, asking the archive manager and logging the failed population go together.
        EXPECT_EQ(c.lookedUp, !Calls().Points("ArMgrClientAPI::getJobListByAppId").empty());
        EXPECT_EQ(c.lookedUp, !Lines("Error in populating previous job id's, error=", LOG_ERROR).empty());
    }
}

TEST_F(JobOptionsTest, TheChangeJournalFileIsSwitchedOnBySkipCatalogOrByTheSettingWhateverItsValue)
{
    struct Case {
        bool skipCatalog;
        boost::optional<long long> setting;
        bool expected;
    };
    // A setting of 0 still switches the file on: its presence counts, not its value; "-sc" alone
    // does the same.
    const std::vector<Case> cases = {
        {false, boost::none, false}, {true, boost::none, true}, {false, 0LL, true}, {false, 5LL, true}};
    for (const Case& c : cases) {
        FreshCase();
        if (c.setting) {
            SetSetting("nCreateCJInfoFile", *c.setting);
        }
        m_Backup.reset(new TestBackup);
        // The three ids are given so no previous-job lookup takes part.
        std::vector<std::string> extra = {"-lf", "1", "-li", "2", "-ls", "3"};
        if (c.skipCatalog) {
            extra.push_back("-sc");
        }
        ASSERT_FALSE(RunOptions(extra).IsError());
        EXPECT_EQ(c.expected ? "true" : "false", Item(key::idJobOptionCreateChangeJournalInfoFile));
        // The override line is logged exactly when the setting exists.
        EXPECT_EQ(c.setting.is_initialized(), !Lines("Found CJInfoFile reg key override.", LOG_INFO).empty());
    }
}

TEST_F(JobOptionsTest, OnlyADifferentialAfterASyntheticFullIsMarkedSo)
{
    ASSERT_FALSE(RunOptions({"-t", "4", "-aftersynth", "-lf", "1", "-li", "2", "-ls", "3"}).IsError());
    // Only the level-4 run is marked; the level-2 run with the same flag reads "false".
    EXPECT_EQ("true", Item(key::idJobOptionDiffAfterSynthFull));

    m_Backup.reset(new TestBackup);
    ASSERT_FALSE(RunOptions({"-t", "2", "-aftersynth", "-lf", "1", "-li", "2", "-ls", "3"}).IsError());
    EXPECT_EQ("false", Item(key::idJobOptionDiffAfterSynthFull));
}

TEST_F(JobOptionsTest, FailedQueriesAreLoggedAndTakeTheirPresetValue)
{
    SetSubclient([](ZTSubclientRecord& r) {
        r.useDCforBackup = true;
        r.indexingV2 = true;
        r.snapProxyClientId = 9;
        r.isDefault = true;
    });
    // Each failed query falls back: flags to "false", the name to "", the version to 1 and the
    // proxy to 0. Only two of them log at error level; the rest log at info.
    Calls().FailNth("Subclient::isDefaultSubclient", 1);
    Calls().FailNth("Subclient::getName", 1);
    // 0x306 is logged in decimal as 774.
    Calls().FailNth("Subclient::isUseDCforBackup", 1, CallFailure{0x306, "lost"});
    Calls().FailNth("shouldUseIndexingV2", 1, CallFailure{5, "lost"});
    Calls().FailNth("Subclient::getSnapProxy", 1);
    Calls().FailNth("ClientProperties::isVirtualClient", 1, CallFailure{13, "denied"});

    CYqError result = RunOptions({"-t", "1"});
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ("false", Item(key::idJobOptionDefaultSubclient));
    EXPECT_EQ("", Item(key::idJobInfoSubclientName));
    EXPECT_EQ("false", Item(key::idJobOptionUseDataClassifier));
    EXPECT_EQ("1", Item(key::idJobInfoIndexingVersion));
    EXPECT_EQ("0", Item(key::idJobInfoSnapProxyClientID));
    EXPECT_EQ("false", Item(key::idJobInfoClusterVirtualClient));
    EXPECT_EQ((std::vector<std::string>{"Default subclient check failed.", "Failed to get Virtual client property, error=13"}),
              Lines("", LOG_ERROR));
    EXPECT_EQ(1u, Lines("Error getting subclient name.", LOG_INFO).size());
    EXPECT_EQ(1u, Lines("Error [774] returned from isUseDCforBackup.", LOG_INFO).size());
    EXPECT_EQ(1u, Lines("Error checking data classifier option.", LOG_INFO).size());
    EXPECT_EQ(1u, Lines("Failed to check indexing version, assuming V1. Error [5]", LOG_INFO).size());
    EXPECT_EQ(1u, Lines("Error getting snap proxy host id.", LOG_INFO).size());
}

// Whether nested mounts are followed decides what is backed up: a task without the option means
// "off", a failed read fails the step instead of leaving their data out.
TEST_F(JobOptionsTest, AFailedFollowMountPointsReadFailsTheStep)
{
    // The bool read itself fails here, unlike a task that lacks the option.
    Calls().FailNth("EvTask::getOptionBool", 1, CallFailure{5, "lost"});
    CYqError result = RunOptions({"-t", "1"});
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Failed to get Follow MountPoint option state")) << result.AsString();
    EXPECT_EQ(1u, Lines("Failed to get Follow MountPoint option state", LOG_ERROR).size());

    FreshCase();
    // Task 999 holds only a different option, so the read finds none and the item becomes "false".
    ZTManagementStore::Instance().SetTaskOption(999, EVTASK_OPTION_FOLLOW_MOUNT_POINTS + 1, 1);
    m_Backup.reset(new TestBackup);
    CYqError unset = RunOptions({"-t", "1", "-j", "999"});
    ASSERT_FALSE(unset.IsError()) << unset.AsString();
    EXPECT_EQ("false", Item(key::idJobOptionFollowMountPoints));
}

// A value that later steps choose their work by, left unwritten, would read as its default in
// each of them: a cataloged job, no application type, no engine. The step that cannot keep it
// fails, with the bag's reason under its own.
TEST_F(JobOptionsTest, AValueTheJobChoosesItsWorkByThatCannotBeKeptFailsItsStep)
{
    const struct {
        const char* key;
        const char* step;  // the step that fails
        const char* error;
    } cases[] = {
        {key::idJobOptionSkipCatalog, "command line", "Failed to keep the skip-catalog option \"-sc\""},
        {key::idJobOptionGlancepath, "command line", "Failed to keep the skip-catalog option \"-sc\""},
        {key::idJobInfoAppTypeID, "job objects", "Failed to keep the application type id [29] of the job"},
        {key::idJobInfoSnapEngineType, "options", "Failed to keep the snap engine type [48] of the job"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FreshCase();
        // Only CBag::Write calls whose detail names this key fail, with code 12 and "no memory".
        Calls().FailWhere("CBag::Write", c.key, CallFailure{12, "no memory"});
        std::string failedStep;
        CYqError result = Parse(JobArgs({"-sc"}));
        // The steps run in order and stop at the first failure; if none fails, failedStep stays
        // empty and the check fails.
        if (result.IsError()) {
            failedStep = "command line";
        } else if ((result = m_Backup->InitializeJobObjects()).IsError()) {
            failedStep = "job objects";
        } else if ((result = m_Backup->RetrieveJobOptions()).IsError()) {
            failedStep = "options";
        }
        EXPECT_EQ(c.step, failedStep) << result.AsString();
        EXPECT_TRUE(Says(result, c.error)) << result.AsString();
        EXPECT_TRUE(Says(result, "no memory")) << result.AsString();
    }
}

// A backup family whose data-classifier step refuses: the options step relies on the answer
// only.
class RefusingClassifierBackup : public TestBackup {
public:
    // Returns false without any subclient query, which the test confirms by the call count.
    bool GetDataClassifierOption() override { return false; }
};

TEST_F(JobOptionsTest, TheDataClassifierStepIsReachedThroughTheVirtualTable)
{
    m_Backup.reset(new RefusingClassifierBackup);
    CYqError result = RunOptions({"-t", "1"});
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ(0u, Calls().Count("Subclient::isUseDCforBackup"));
    EXPECT_EQ(1u, Lines("Error checking data classifier option.", LOG_INFO).size());
}

TEST_F(JobOptionsTest, WithoutJobObjectsTheStepFailsInsteadOfCrashing)
{
    // Parsing alone leaves no subclient in the bag, so each of the three entry points refuses.
    ASSERT_FALSE(Parse(JobArgs()).IsError());
    CYqError result = m_Backup->RetrieveJobOptions();
    EXPECT_TRUE(Says(result, "Subclient object is null.")) << result.AsString();
    unsigned long engine = 7;
    EXPECT_TRUE(Says(m_Backup->GetSnapEngineType(engine), "Subclient object is null."));
    EXPECT_FALSE(m_Backup->GetDataClassifierOption());
    // Exactly one of the three calls logs "Subclient object is null.".
    EXPECT_EQ(1u, Lines("Subclient object is null.", LOG_INFO).size());
}

}  // namespace

namespace {

TEST_F(JobOptionsTest, EverySettingIsReadWithTheInstancesFocus)
{
    SetSetting("nSnapEngine", 0x30);
    ASSERT_FALSE(RunOptions({"-vm", "Instance001", "-lf", "1", "-li", "2", "-ls", "3"}).IsError());
    const std::vector<CallRecord> settings = Calls().Journal("ZTPlatformInfo::");
    std::vector<std::string> read;
    // Each setting read must come right after a setFocus to the job's instance; the ASSERT_GT
    // keeps the look-back from reading before the first entry.
    for (size_t i = 0; i < settings.size(); ++i) {
        if (settings[i].point != "ZTPlatformInfo::getNumber") {
            continue;
        }
        read.push_back(settings[i].detail);
        ASSERT_GT(i, 0u) << settings[i].detail;
        EXPECT_EQ("ZTPlatformInfo::setFocus", settings[i - 1].point) << settings[i].detail;
        EXPECT_EQ("Instance001", settings[i - 1].detail) << settings[i].detail;
    }
    // At least these two settings must be among those read.
    EXPECT_NE(read.end(), std::find(read.begin(), read.end(), "FileSystemAgent/nCreateCJInfoFile"));
    EXPECT_NE(read.end(), std::find(read.begin(), read.end(), "FileSystemAgent/nSnapEngine"));
}

}  // namespace
