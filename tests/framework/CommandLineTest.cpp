/*
 * Feeds argument lists through the fixture's Parse into a TestBackup and checks the job bag items
 * each option stores, the errors for a missing or out-of-range value, the logging of unknown
 * arguments, and the masking of the job token in logged arguments. Parse takes the arguments after
 * the program name, and the log shows ZtPYMSnapBackup first. Looping cases build a new TestBackup
 * and, where they count log lines, clear m_Log, so the items and lines of one case are not read in
 * the next.
 */
#include <utility>

#include "platform/core/FXErrorUtil.h"
#include "platform/management/ZTPI_Focus.h"
#include "tests/framework/FrameworkTest.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

class CommandLineTest : public FrameworkTest {};

struct OptionCase {
    std::vector<std::string> args;
    std::vector<std::pair<const char*, std::string>> stored;  // key, value as Item() shows it
};

TEST_F(CommandLineTest, EachOptionStoresItsValue)
{
    // Worked examples: -a 2:35 splits into tarnhold 2 and app 35, while -n 2 sets the tarnhold
    // alone and leaves app 0. A third field after -a is dropped. -j reads leading digits, so 12ab
    // gives 12 and none gives 0. -t and -f store the same item. -r accepts a leading space. -sc
    // sets two options, and -fla stores 1 whatever its value.
    const std::vector<OptionCase> cases = {
        {{"-a", "2:35"}, {{key::idJobInfoTarnholdID, "2"}, {key::idJobInfoAppID, "35"}}},
        {{"-n", "2"}, {{key::idJobInfoTarnholdID, "2"}, {key::idJobInfoAppID, "0"}}},
        {{"-a", "2:35:9"}, {{key::idJobInfoTarnholdID, "2"}, {key::idJobInfoAppID, "35"}}},
        {{"-j", "1234"}, {{key::idJobInfoJobID, "1234"}}},
        {{"-j", "12ab"}, {{key::idJobInfoJobID, "12"}}},
        {{"-j", "none"}, {{key::idJobInfoJobID, "0"}}},
        {{"-t", "1"}, {{key::idJobInfoBackupType, "1"}}},
        {{"-t", "2"}, {{key::idJobInfoBackupType, "2"}}},
        {{"-f", "4"}, {{key::idJobInfoBackupType, "4"}}},
        {{"-jt", "tok"}, {{key::idJobInfoJobToken, "tok"}}},
        {{"-vm", "Instance002"}, {{key::idJobInfoInstanceName, "Instance002"}}},
        {{"-inst", "Instance003"}, {{key::idJobInfoInstanceName, "Instance003"}}},
        {{"-d", "ma1"}, {{key::idJobInfoSpoolward, "ma1"}}},
        {{"-r", " 1700000000"}, {{key::idJobInfoRefTime, "1700000000"}}},
        {{"-i", "3"}, {{key::idJobOptionIndexOverride, "3"}}},
        {{"-skipMountPath"}, {{key::idJobOptionSkipMounts, "true"}}},
        {{"-njm"}, {{key::idJobOptionOfflineBackupMode, "true"}}},
        {{"-sc"}, {{key::idJobOptionSkipCatalog, "true"}, {key::idJobOptionGlancepath, "true"}}},
        {{"-pcj", "77"}, {{key::idJobInfoPrevCatlogSnapJobID, "77"}}},
        {{"-pcr", "1600000000"}, {{key::idJobInfoPrevCatlogRefTime, "1600000000"}}},
        {{"-aftersynth"}, {{key::idJobOptionAfterSynth, "true"}}},
        {{"-lf", "70"}, {{key::idJobInfoLastFullJobId, "70"}}},
        {{"-li", "95"}, {{key::idJobInfoLastIncJobId, "95"}}},
        {{"-ls", "90"}, {{key::idJobInfoLastSynthFullJobId, "90"}}},
        {{"-copyId", "2"}, {{key::idJobInfoCopyId, "2"}}},
        {{"-fla", "anything"}, {{key::idJobOptionRunAnalytics, "1"}}},
        // A later occurrence overwrites an earlier one.
        {{"-d", "ma1", "-d", "ma2"}, {{key::idJobInfoSpoolward, "ma2"}}},
        // A value is the next argument, whatever it looks like.
        {{"-d", "-j", "5"}, {{key::idJobInfoSpoolward, "-j"}, {key::idJobInfoJobID, "0"}}},
    };
    for (const OptionCase& c : cases) {
        // The trace shows the option and its first value, which is enough to tell the cases apart.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        // A new object per case, so an item stored by an earlier case cannot pass for this one's.
        m_Backup.reset(new TestBackup);
        CYqError result = Parse(c.args);
        ASSERT_FALSE(result.IsError()) << result.AsString();
        for (const auto& stored : c.stored) {
            EXPECT_EQ(stored.second, Item(stored.first)) << stored.first;
        }
        // The job bag keeps every argument after the program name.
        EXPECT_EQ(c.args, m_Backup->Bag().m_CommandLineArgs);
    }
}

TEST_F(CommandLineTest, JobIdReachesTheEventObjectAndInstanceBecomesTheProcessFocus)
{
    ASSERT_FALSE(Parse({"-j", "1234", "-vm", "Instance002"}).IsError());
    // Besides the bag, -j reaches m_Event, and -vm sets the process focus through exactly one
    // setFocus call.
    EXPECT_EQ(1234, m_Backup->m_Event.getJobId());
    EXPECT_EQ("Instance002", ZTPI_Focus::getFocus());
    EXPECT_EQ((std::vector<std::string>{"ZTPI_Focus::setFocus"}), Calls().Points("ZTPI_Focus::set"));
}

TEST_F(CommandLineTest, AnOptionThatTakesAValueFailsWhenItStandsLast)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-n", "Invalid application\\tarnhold id argument"},
        {"-a", "Invalid application\\tarnhold id argument"},
        {"-j", "Invalid job id argument"},
        {"-t", "Invalid backup level argument"},
        {"-f", "Invalid backup level argument"},
        {"-jt", "Invalid job token argument"},
        {"-vm", "Invalid vm\\instance argument"},
        {"-inst", "Invalid vm\\instance argument"},
        {"-d", "Invalid Spoolward argument"},
        {"-r", "Invalid reference time argument"},
        {"-i", "Invalid index override argument"},
        {"-pcj", "Invalid previous cataloged snap job id argument"},
        {"-pcr", "Invalid previous catalog snap job's reference time argument"},
        {"-lf", "Invalid last full job id argument"},
        {"-li", "Invalid last inc job id argument"},
        {"-ls", "Invalid last synthfull job id argument"},
        {"-copyId", "Invalid copy id argument"},
        {"-fla", "Invalid fla argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        m_Backup.reset(new TestBackup);
        m_Log->Clear();
        // -j 5 stands first so that the case can show what was stored before the failing option.
        CYqError result = Parse({"-j", "5", c.first});
        ASSERT_TRUE(result.IsError());
        // The error is integer error 1, and its first frame carries the option's own message.
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
        EXPECT_EQ(c.second, result.Details()->m_Frames.front().message);
        // What came before stays; the argument list and its log lines do not come.
        EXPECT_EQ("5", Item(key::idJobInfoJobID));
        EXPECT_TRUE(m_Backup->Bag().m_CommandLineArgs.empty());
        EXPECT_TRUE(Lines("Args - [").empty());
    }
}

TEST_F(CommandLineTest, UnknownArgumentsAreLoggedAndSkipped)
{
    // Matching is exact: --j and -J are unknown, and each unknown argument, values included, is
    // logged with its 1-based position and skipped. So 5 and 6 are not stored and the job id stays
    // 0, while -jt and -d after them still parse.
    CYqError result = Parse({"--j", "5", "-J", "6", "-jt", "tok", "-d", "ma1"});
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ((std::vector<std::string>{"Unrecognized command line option #1 '--j'",
                                        "Unrecognized command line option #2 '5'",
                                        "Unrecognized command line option #3 '-J'",
                                        "Unrecognized command line option #4 '6'"}),
              Lines("Unrecognized", LOG_ERROR));
    EXPECT_EQ("0", Item(key::idJobInfoJobID));
    EXPECT_EQ("tok", Item(key::idJobInfoJobToken));
    EXPECT_EQ("ma1", Item(key::idJobInfoSpoolward));
}

// The backup factory reads "-amr" (a NAS share job) and "-command" (utility mode) before the job
// object exists: they are the host's own options, so the job stores nothing for them and reports
// neither as unrecognised, wherever they stand.
TEST_F(CommandLineTest, TheOptionsTheFactoryReadsAreNoStrays)
{
    ASSERT_FALSE(Parse({"-amr", "-j", "5", "-command", "-d", "ma1"}).IsError());
    EXPECT_TRUE(Lines("Unrecognized").empty());
    EXPECT_EQ("5", Item(key::idJobInfoJobID));
    EXPECT_EQ("ma1", Item(key::idJobInfoSpoolward));
    // The factory's options are still kept in the bag's argument list like any other argument.
    EXPECT_EQ((std::vector<std::string>{"-amr", "-j", "5", "-command", "-d", "ma1"}),
              m_Backup->Bag().m_CommandLineArgs);
}

TEST_F(CommandLineTest, BackupLevelsOtherThanFullIncrementalAndDifferentialAreOnlyLogged)
{
    // The first -t stores 2; a level other than the known three leaves that 2 in place and is
    // logged with its numeric reading, so x logs 0 and -1 logs -1.
    const std::vector<std::pair<std::string, int>> cases = {{"0", 0}, {"3", 3}, {"64", 64}, {"-1", -1}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        m_Backup.reset(new TestBackup);
        m_Log->Clear();
        ASSERT_FALSE(Parse({"-t", "2", "-t", c.first}).IsError());
        EXPECT_EQ("2", Item(key::idJobInfoBackupType));
        EXPECT_EQ((std::vector<std::string>{"Unknown backuptype [" + std::to_string(c.second) + "]."}),
                  Lines("Unknown backuptype", LOG_INFO));
    }
}

TEST_F(CommandLineTest, EveryArgumentIsLoggedWithTheJobTokenMasked)
{
    // "-d" takes "-jt" as its value, so the second token is an unknown argument: it follows a
    // "-jt" all the same and is masked too.
    ASSERT_FALSE(Parse({"-j", "1234", "-jt", "s3cr3t-t0ken", "-d", "-jt", "s3cr3t-two"}).IsError());
    // The program name is logged first, and each token shows as eight asterisks. The unknown
    // second token is #7, counted from the first argument after the program name: -j, 1234, -jt,
    // token, -d, -jt, token.
    EXPECT_EQ((std::vector<std::string>{"Args - [ZtPYMSnapBackup]", "Args - [-j]", "Args - [1234]", "Args - [-jt]",
                                        "Args - [********]", "Args - [-d]", "Args - [-jt]", "Args - [********]"}),
              Lines("Args - [", LOG_INFO));
    EXPECT_EQ((std::vector<std::string>{"Unrecognized command line option #7 '********'"}), Lines("Unrecognized"));
    EXPECT_TRUE(Lines("s3cr3t").empty());
    // Masking touches only the log: the bag stores the token as given.
    EXPECT_EQ("s3cr3t-t0ken", Item(key::idJobInfoJobToken));
}

// The host may pass the token again: as a stray argument (before or after its "-jt"), inside
// another argument, twice in one argument, or two tokens. No logged text shows any of them.
TEST_F(CommandLineTest, TheJobTokenIsMaskedWhereverItsTextAppears)
{
    const std::string token = "1234:1:2:s3cr3t";
    const std::string other = "1234:1:2:0th3r";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> unrecognized;  // the arguments as the "Unrecognized" lines show them
        std::vector<std::string> shown;         // every argument after the program name, as logged
    };
    // Each occurrence of a token becomes eight asterisks, so two adjacent copies give sixteen. In
    // the last case the shorter s3cr3t is itself a token, yet x, the longer token and then s3cr3t
    // log as x followed by two masks of eight, not by one longer mask.
    const std::vector<Case> cases = {
        {"a stray argument before its -jt", {token, "-jt", token}, {"#1 '********'"}, {"********", "-jt", "********"}},
        {"a stray argument after its -jt", {"-jt", token, "-j", "5", token}, {"#5 '********'"},
         {"-jt", "********", "-j", "5", "********"}},
        {"part of another argument", {"--token=" + token + "/x", "-d", "ma1-" + token, "-jt", token},
         {"#1 '--token=********/x'"}, {"--token=********/x", "-d", "ma1-********", "-jt", "********"}},
        {"twice in one argument", {"-jt", token, "[" + token + token + "]"}, {"#3 '[****************]'"},
         {"-jt", "********", "[****************]"}},
        {"two tokens", {"-jt", token, "-jt", other, other + "," + token}, {"#5 '********,********'"},
         {"-jt", "********", "-jt", "********", "********,********"}},
        {"one token inside the other", {"-jt", "s3cr3t", "-jt", token, "x" + token + "s3cr3t"},
         {"#5 'x****************'"}, {"-jt", "********", "-jt", "********", "x****************"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Backup.reset(new TestBackup);
        m_Log->Clear();
        ASSERT_FALSE(Parse(c.args).IsError());
        std::vector<std::string> unrecognized;
        for (const std::string& shown : c.unrecognized) {
            unrecognized.push_back("Unrecognized command line option " + shown);
        }
        EXPECT_EQ(unrecognized, Lines("Unrecognized", LOG_ERROR));
        std::vector<std::string> args = {"Args - [ZtPYMSnapBackup]"};
        for (const std::string& shown : c.shown) {
            args.push_back("Args - [" + shown + "]");
        }
        EXPECT_EQ(args, Lines("Args - [", LOG_INFO));
        // Neither secret text appears in any log line, at any level.
        EXPECT_TRUE(Lines("s3cr3t").empty());
        EXPECT_TRUE(Lines("0th3r").empty());
    }
}

TEST_F(CommandLineTest, TheProgramNameAloneIsAValidCommandLine)
{
    // An empty list parses, keeps no arguments and logs only the program name.
    ASSERT_FALSE(Parse({}).IsError());
    EXPECT_TRUE(m_Backup->Bag().m_CommandLineArgs.empty());
    EXPECT_EQ((std::vector<std::string>{"Args - [ZtPYMSnapBackup]"}), Lines("Args - ["));
    // Called directly, argc 0 with a null array succeeds, while argc 2 with a null array is
    // refused.
    EXPECT_FALSE(m_Backup->ParseCommandlineArgs(0, nullptr).IsError());
    EXPECT_TRUE(m_Backup->ParseCommandlineArgs(2, nullptr).IsError());
}

}  // namespace

namespace {

TEST_F(CommandLineTest, IdsAndTimesThatDoNotFitTheirTypeAreRefusedWithTheOptionsMessage)
{
    // Worked numbers: 4294967298 is 2^32+2, which a 32-bit wrap would read as 2; 4294967331 is
    // 2^32+35; and 18446744073709551621 is 2^64+5. 2147483648 is one past the largest signed
    // 32-bit value, 9223372036854775808 is one past the largest signed 64-bit value, and
    // -9223372036854775809 is one below the smallest. Unlike -r, -a refuses a leading space.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-a", "4294967298:35"}, "Invalid application\\tarnhold id argument"},
        {{"-a", "2:4294967331"}, "Invalid application\\tarnhold id argument"},
        {{"-n", "2147483648"}, "Invalid application\\tarnhold id argument"},
        {{"-a", "-2:35"}, "Invalid application\\tarnhold id argument"},
        // The ids are read as the backup factory reads them: digits only, or refused.
        {{"-a", "2147483648:35"}, "Invalid application\\tarnhold id argument"},
        {{"-a", "2:4294967296"}, "Invalid application\\tarnhold id argument"},
        {{"-a", "2x:35"}, "Invalid application\\tarnhold id argument"},
        {{"-a", " 2:35"}, "Invalid application\\tarnhold id argument"},
        {{"-n", "2:"}, "Invalid application\\tarnhold id argument"},
        {{"-j", "-5"}, "Invalid job id argument"},
        {{"-j", "9223372036854775808"}, "Invalid job id argument"},
        {{"-j", "18446744073709551621"}, "Invalid job id argument"},
        {{"-pcj", "-1"}, "Invalid previous cataloged snap job id argument"},
        {{"-lf", "99999999999999999999"}, "Invalid last full job id argument"},
        {{"-li", "-95"}, "Invalid last inc job id argument"},
        {{"-ls", "-90"}, "Invalid last synthfull job id argument"},
        {{"-copyId", "-2"}, "Invalid copy id argument"},
        {{"-r", "9223372036854775808"}, "Invalid reference time argument"},
        {{"-pcr", "-9223372036854775809"}, "Invalid previous catalog snap job's reference time argument"},
    };
    for (const auto& c : cases) {
        // The trace shows the option and its value, so a failing case is named in the output.
        SCOPED_TRACE(c.first[0] + " " + c.first[1]);
        m_Backup.reset(new TestBackup);
        CYqError result = Parse(c.first);
        ASSERT_TRUE(result.IsError());
        EXPECT_EQ(c.second, result.Details()->m_Frames.front().message);
    }
    // The edges of each type still fit.
    m_Backup.reset(new TestBackup);
    // 2147483647 is the largest signed 32-bit value, and the 64-bit job id and reference time take
    // their largest and smallest values. Each is stored as its exact text.
    ASSERT_FALSE(Parse({"-a", "2147483647:2147483647", "-j", "9223372036854775807", "-r", "-9223372036854775808"})
                     .IsError());
    EXPECT_EQ("2147483647", Item(key::idJobInfoTarnholdID));
    EXPECT_EQ("2147483647", Item(key::idJobInfoAppID));
    EXPECT_EQ("9223372036854775807", Item(key::idJobInfoJobID));
    EXPECT_EQ("-9223372036854775808", Item(key::idJobInfoRefTime));
}

}  // namespace
