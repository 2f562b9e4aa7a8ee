/*
 * Drives the content step, RetrieveSubclientContent, against a small tree of directories that are
 * each mounted as a volume, and checks what the job's backup content becomes. The tests cover
 * trailing slashes, filtering while the content is built and afterwards, the default-subclient
 * flag, following mount points, System State decisions, and refusal of texts that would break a
 * line. Each case sets the subclient through SetSubclient, prepares the job and then runs the
 * step. Looping cases build a new TestBackup each time, so no state of an earlier job reaches the
 * next. RawTexts reads the items as given, and Texts reads each item's content form.
 */
#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "platform/core/ZTConfigStore.h"
#include "tests/framework/ContentFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace key = ZTPYMSnapJobConfig;

// Below the test's folder: directories vol1 to vol6, each mounted as a volume of its own, so
// that every path of the content becomes an item of its own (an item's content form is the
// mount point that holds it), and a plain file in vol3.
class BackupContentTest : public ContentFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that m_Results and m_Mounts exist before the tree is built
        // under them; vol1 to vol6 are mounted from /dev/vd1 to /dev/vd6.
        ContentFixture::SetUp();
        m_Root = m_Results.Path() + "/fs";
        mkdir(m_Root.c_str(), 0700);
        for (int i = 1; i <= 6; ++i) {
            std::string dir = Vol(i);
            mkdir(dir.c_str(), 0700);
            m_Mounts.Add("/dev/vd" + std::to_string(i), dir, "ext4");
        }
        // This is the only plain file of the tree, used to show that a file path gets no trailing
        // slash.
        std::ofstream(Vol(3) + "/file.txt") << "x";
    }
    std::string Vol(int i) const { return m_Root + "/vol" + std::to_string(i); }

    CYqError RunContentStep()
    {
        return m_Backup->RetrieveSubclientContent();
    }

    std::string m_Root;
};

TEST_F(BackupContentTest, ExistingDirectoriesGetOneTrailingSlash)
{
    // Four shapes of path: a directory without a slash, a directory with one, a file, and a path
    // that does not exist. Only the two existing directories end in exactly one slash afterwards,
    // and each item's content form is its volume.
    SetSubclient({Vol(1), Vol(2) + "/", Vol(3) + "/file.txt", Vol(4) + "/missing"});
    PrepareJob();
    CYqError result = RunContentStep();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    const CsSnapContentPtr& content = m_Backup->Bag().m_ptrBackupContent;
    EXPECT_THAT(RawTexts(content),
                ElementsAre(Vol(1) + "/", Vol(2) + "/", Vol(3) + "/file.txt", Vol(4) + "/missing"));
    EXPECT_THAT(Texts(content), ElementsAre(Vol(1), Vol(2), Vol(3), Vol(4)));
    // One "Possibly adding [" info line is logged per content path, four in all.
    EXPECT_EQ(4u, Lines("Possibly adding [", LOG_INFO).size());
    // A content of named paths does not mark the job as default subclient.
    EXPECT_EQ("false", Item(key::idJobOptionDefaultSubclient));
}

TEST_F(BackupContentTest, FiltersLimitTheBackupContentWhileItIsBuilt)
{
    // vol1 and vol6 are nodirs, vol2 is pruned, vol3 is a no-files filter; vol6 keeps a folder
    // included without pruning, so it is not filtered as a whole; vol5 matches only the
    // yes-files list, which limits nothing. The Cache moniker is left to the Cache backup.
    SetSubclient({Vol(1), Vol(2), Vol(3), Vol(4), Vol(5), Vol(6), "%CACHEDB%"}, {Vol(1), Vol(6)},
                 {{ZTFILTER_YES_DIRS_NO_PRUNE, {Vol(6) + "/keep"}},
                  {ZTFILTER_NO_DIRS_PRUNE, {Vol(2)}},
                  {ZTFILTER_YES_FILES, {Vol(5)}},
                  {ZTFILTER_NO_FILES, {Vol(3)}}});
    PrepareJob();
    CYqError result = RunContentStep();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    // Only vol4, vol5 and vol6 remain, in content order; the %CACHEDB% item is traced and left out
    // rather than added.
    EXPECT_THAT(Texts(m_Backup->Bag().m_ptrBackupContent), ElementsAre(Vol(4), Vol(5), Vol(6)));
    EXPECT_THAT(Lines("Skipping Cache DB Moniker", LOG_TRACE),
                ElementsAre("Skipping Cache DB Moniker in base class [%CACHEDB%]."));
}

TEST_F(BackupContentTest, TheWholeClientMarksADefaultSubclientJobAndAddsNothing)
{
    // "/" names the whole client: the step marks the job as default subclient and adds no item,
    // even with the forcing setting on.
    SetSubclient({"/"});
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "ForceBlocklevelSystemState", 1);
    PrepareJob();
    ASSERT_FALSE(RunContentStep().IsError());
    CsJobBag& bag = m_Backup->Bag();
    EXPECT_THAT(Texts(bag.m_ptrBackupContent), IsEmpty());
    EXPECT_EQ("true", Item(key::idJobOptionDefaultSubclient));
    // An empty content backs up no System State, whatever the settings say.
    EXPECT_EQ(1u, Lines("Subclient content empty.", LOG_INFO).size());
    EXPECT_FALSE(bag.IsBackupSystemState());
    EXPECT_FALSE(bag.IsSystemStateSupported());
}

TEST_F(BackupContentTest, FollowingMountPointsIsAnOptionOfTheBackupContent)
{
    for (long long follow : {0LL, 1LL}) {
        SCOPED_TRACE(follow);
        // The option is written before a new TestBackup is built and prepared, so each pass reads
        // its own value.
        ZTManagementStore::Instance().SetTaskOption(1234, EVTASK_OPTION_FOLLOW_MOUNT_POINTS, follow);
        SetSubclient({m_Root});
        m_Backup.reset(new TestBackup);
        PrepareJob();
        ASSERT_FALSE(RunContentStep().IsError());
        const CsSnapContentPtr& content = m_Backup->Bag().m_ptrBackupContent;
        // Worked count: followed, m_Root plus vol1 to vol6 gives 7 items; not followed, m_Root
        // alone gives 1.
        EXPECT_EQ(follow != 0, (content->GetOptions() & CSSNAP_CONTENT_OPTION_NESTED_CONTENT) != 0);
        // Followed, the volumes mounted below the content path join it.
        EXPECT_EQ(follow != 0 ? 7u : 1u, content->Size());
    }
}

TEST_F(BackupContentTest, AnItemThatCannotBeAddedFailsTheStepAndKeepsTheItemsBefore)
{
    SetSubclient({Vol(1), Vol(2), Vol(3)});
    PrepareJob();
    // FailNth counts from the calls already made, so the failure lands on the second lookup of
    // this step; the expected content shows vol1 was added before it and the step stopped there.
    Calls().FailNth("FXPath::ZTGetVolumeNameForVolumeMountPoint",
                    Calls().Count("FXPath::ZTGetVolumeNameForVolumeMountPoint") + 2);
    CYqError result = RunContentStep();
    ASSERT_TRUE(result.IsError());
    // The error carries both the inner BuildBackupContent and the outer RetrieveSubclientContent,
    // so the step passes the failure up with a frame of its own.
    EXPECT_NE(std::string::npos, result.AsString().find("BuildBackupContent")) << result.AsString();
    EXPECT_NE(std::string::npos, result.AsString().find("RetrieveSubclientContent")) << result.AsString();
    EXPECT_THAT(Texts(m_Backup->Bag().m_ptrBackupContent), ElementsAre(Vol(1)));
}

TEST_F(BackupContentTest, SystemStateIsBackedUpOnlyWhenTheSettingsAllowIt)
{
    // Mount points named like the System State strings, so that items read that way.
    m_Mounts.Add("sysstate", "/[System State]", "none");
    // Lower-case form, for the case that shows the string matches in any case behind a slash.
    m_Mounts.Add("sysstatebcd", "/[system state bcd]", "none");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, long long>> settings;
        std::vector<std::string> content;
        bool backup;
        bool supported;
        const char* line;
    };
    // Each case gives the FileSystemAgent settings, the content, whether System State is backed
    // up, whether it is supported, and the one line the check must log. For example, enabled
    // without the string gives supported but not backed up.
    const std::vector<Case> cases = {
        {"no setting: a System State string is not honoured", {}, {"[System State]", "/x"}, false, false,
         "System State not supported for this agent, exiting content check."},
        {"forced: backed up without a System State string", {{"ForceBlocklevelSystemState", 1}}, {"/x"}, true, true,
         "Forcing System State content for block level backup via registry override"},
        {"forced off by 0", {{"ForceBlocklevelSystemState", 0}}, {"[System State]"}, false, false,
         "System state option not given in content list."},
        {"enabled: the string counts in any case behind a slash", {{"EnableSystemStateGlimmerlock", 1}},
         {"/x", "/[system state bcd]"}, true, true, "System state option found in content list."},
        {"enabled: [System State] counts", {{"EnableSystemStateGlimmerlock", 1}}, {"[System State]"}, true, true,
         "System state option found in content list."},
        {"enabled without the string", {{"EnableSystemStateGlimmerlock", 1}}, {"/x"}, false, true,
         "System state option not given in content list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing drops the previous case's settings, so a case that lists none runs with neither
        // setting present.
        ZTConfigStore::Instance().Clear();
        for (const auto& setting : c.settings) {
            ZTConfigStore::Instance().SetNumber("FileSystemAgent", setting.first, setting.second);
        }
        SetSubclient(c.content);
        m_Backup.reset(new TestBackup);
        PrepareJob();
        // The log is cleared after PrepareJob, so Lines sees only what the content step logged,
        // and each case expects its line exactly once.
        m_Log->Clear();
        ASSERT_FALSE(RunContentStep().IsError());
        CsJobBag& bag = m_Backup->Bag();
        EXPECT_EQ(c.backup, bag.IsBackupSystemState());
        EXPECT_EQ(c.supported, bag.IsSystemStateSupported());
        EXPECT_EQ(1u, Lines(c.line).size());
    }
}

TEST_F(BackupContentTest, FilteringABuiltContentRemovesExcludedAndAddsIncludedPaths)
{
    SetSubclient({Vol(1), Vol(2), Vol(4)});
    PrepareJob();
    ASSERT_FALSE(RunContentStep().IsError());
    CsJobBag& bag = m_Backup->Bag();
    // The filters are added after the content is built, so they act only through
    // FilterBackupContent. vol1 (no dirs) and vol4 (no dirs, pruned) are removed, and vol3
    // (included without pruning) is added although the subclient never named it.
    for (std::string text : {Vol(1)}) {
        ASSERT_FALSE(bag.m_ptrFilterNoDirs->AddItem(text).IsError());
    }
    for (std::string text : {Vol(3)}) {
        ASSERT_FALSE(bag.m_ptrFilterYesDirsNoPrune->AddItem(text).IsError());
    }
    for (std::string text : {Vol(4)}) {
        ASSERT_FALSE(bag.m_ptrFilterNoDirsPrune->AddItem(text).IsError());
    }
    ASSERT_FALSE(m_Backup->FilterBackupContent().IsError());
    EXPECT_THAT(Texts(bag.m_ptrBackupContent), ElementsAre(Vol(2), Vol(3)));
}

}  // namespace

namespace {

// Uses the same mounted tree and setup as BackupContentTest, for texts that go into the content's
// line sections.
class LineBasedContentTest : public BackupContentTest {};

TEST_F(LineBasedContentTest, APathOrFilterThatWouldBreakALineIsRefusedWhenTheContentIsChecked)
{
    struct Case {
        std::vector<std::string> content;
        std::map<int, std::vector<std::string>> filters;
        const char* named;
    };
    // Each case gives the text and section the error must quote: a newline in a content path goes
    // to SCDIRNAMES, a carriage return in a no-files filter goes to NONAMES, and a yes-files
    // filter equal to a section name goes to YESNAMES. Control characters appear escaped as \n and
    // \r in the message.
    const std::vector<Case> cases = {
        {{Vol(1) + "/a\nb"}, {}, "\\nb] into section SCDIRNAMES"},
        {{Vol(1)}, {{ZTFILTER_NO_FILES, {"*.o\r"}}}, "[*.o\\r] into section NONAMES"},
        {{Vol(1)}, {{ZTFILTER_YES_FILES, {"NONAMES"}}}, "[NONAMES] into section YESNAMES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        SetSubclient(c.content, {}, c.filters);
        m_Backup.reset(new TestBackup);
        PrepareJob();
        CYqError result = RunContentStep();
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.named)) << result.AsString();
    }
}

}  // namespace
