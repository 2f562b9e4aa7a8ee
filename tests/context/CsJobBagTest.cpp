/*
 * Tests CsJobBag, the bag of job keys. Its constructor must write a fixed table of keys with typed
 * defaults in a fixed order, and each typed getter and setter must reach its own key. Further
 * cases cover fallback when a default is missing or stored as another kind, integer widths, and
 * command-line capture. They also cover joining of next-phase parameters, the event queue and the
 * job-failed list. Failures are injected through Calls(), whose journal also shows which CBag and
 * StoreResults calls ran, and log text is checked through m_Log.
 */
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "context/CsJobBag.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

// Adds nothing to its base; the tests below take Calls() and m_Log from it.
class CsJobBagTest : public StandInTest {};

namespace cfg = ZTPYMSnapJobConfig;

// Walks the table once, checking each key's kind and default, then compares the whole table, in
// order, with the keys the constructor passed to CBag::Write.
TEST_F(CsJobBagTest, InitWritesTheWholeKeyTableInOrderWithItsDefaults)
{
    // The key texts as other processes and later phases know them, written out here rather
    // than taken from the code's own table, so that a changed text shows.
    enum Kind { N, T, F };
    struct Key {
        const char* text;
        Kind kind;
        long long value;  // the number, or the flag as 0/1; texts default to ""
    };
    // Sixty-three entries in the order the constructor must write them; only
    // PerfCounterLoggingInterval (30) and JobOptionAllowOverlapSCContent (true) default to
    // anything but zero, false or empty.
    const Key kKeys[] = {
        {"JobInfoJobID", N, 0},
        {"JobInfoTarnholdID", N, 0},
        {"JobInfoAppID", N, 0},
        {"JobInfoClientID", N, 0},
        {"JobInfoBackupType", N, 0},
        {"JobInfoStartTime", N, 0},
        {"JobInfoRefTime", N, 0},
        {"JobInfoAppTypeID", N, 0},
        {"JobInfoSnapEngineType", N, 0},
        {"JobInfoIndexingVersion", N, 0},
        {"JobInfoPrevCatlogSnapJobID", N, 0},
        {"idJobInfoPrevCatlogRefTime", N, 0},
        {"JobInfoSnapProxyClientID", N, 0},
        {"PerfCounterLoggingInterval", N, 30},
        {"JobInfoLastFullJobId", N, 0},
        {"JobInfoLastIncJobId", N, 0},
        {"JobInfoLastSynthFullJobId", N, 0},
        {"JobInfoJobToken", T, 0},
        {"JobInfoInstanceName", T, 0},
        {"JobInfoTolvaneName", T, 0},
        {"JobInfoInstanceID", T, 0},
        {"JobInfoSpoolward", T, 0},
        {"JobInfoSubclientName", T, 0},
        {"JobInfoNextPhaseParams", T, 0},
        {"JobInfoJobResultsDir", T, 0},
        {"JobInfoPrevChangeJournalInfoFile", T, 0},
        {"JobInfoChangeJournalInfoFile", T, 0},
        {"JobOptionUseSoftwareProvider", F, 0},
        {"JobOptionUseDataClassifier", F, 0},
        {"JobOptionDataClassifierResourcesCollected", F, 0},
        {"JobOptionVolumeResourcesCollected", F, 0},
        {"JobOptionDefaultBackupSet", F, 0},
        {"JobOptionDefaultSubclient", F, 0},
        {"JobOptionBackupSystemState", F, 0},
        {"JobOptionBackupBlkLevel", F, 0},
        {"JobOptionBackupBlkLevelMetadataCollected", F, 0},
        {"JobOptionSystemStateSupported", F, 0},
        {"JobOptionIndexOverride", F, 0},
        {"JobOptionOfflineBackupMode", F, 0},
        {"JobOptionSkipMounts", F, 0},
        {"JobOptionAllowOverlapSCContent", F, 1},
        {"JobOptionFollowMountPoints", F, 0},
        {"JobOptionIncrementalImageMode", F, 0},
        {"JobOptionSkipCatalog", F, 0},
        {"JobOptionGlancepath", F, 0},
        {"JobOptionFailJob", F, 0},
        {"JobOptionConvertToFULL", F, 0},
        {"JobOptionIndexContent", F, 0},
        {"JobOptionCreateChangeJournalInfoFile", F, 0},
        {"JobOptionAfterSynth", F, 0},
        {"JobOptionIncAfterSynthFull", F, 0},
        {"JobOptionDiffAfterSynthFull", F, 0},
        {"JobInfoFilterFile", T, 0},
        {"JobInfoClusterVirtualClient", F, 0},
        {"JobOptionPreSnapTasksBeforeCreate", F, 0},
        {"JobOptionCacheDBBackup", F, 0},
        {"JobOptionSubclientPropertiesCollected", F, 0},
        {"JobOptionApplicationCatalog", F, 0},
        {"JobOptionFileExtentSCPropertyCollected", F, 0},
        {"JobOptionRunAnalytics", F, 0},
        {"JobOptionQuiesceMidSnapshot", F, 0},
        {"JobOptionPreSnapScriptExcuted", F, 0},
        {"JobStatusAbortJob", F, 0},
    };
    CsJobBag bag;
    std::vector<std::string> expectedOrder;
    for (const Key& key : kKeys) {
        // Tags every failure from this iteration with the key text, since all rows share the same
        // checks.
        SCOPED_TRACE(key.text);
        expectedOrder.push_back(key.text);
        // The number and text start at values no default has, so a Read that reports success
        // without storing anything still fails its check.
        long long number = -1;
        bool flag = false;
        std::string text = "unset";
        switch (key.kind) {
        case N:
            EXPECT_EQ(CBag::KindNumber, bag.KindOf(key.text));
            EXPECT_FALSE(bag.Read(key.text, number).IsError());
            EXPECT_EQ(key.value, number);
            break;
        case T:
            EXPECT_EQ(CBag::KindText, bag.KindOf(key.text));
            EXPECT_FALSE(bag.Read(key.text, text).IsError());
            EXPECT_EQ("", text);
            break;
        case F:
            EXPECT_EQ(CBag::KindFlag, bag.KindOf(key.text));
            EXPECT_FALSE(bag.Read(key.text, flag).IsError());
            EXPECT_EQ(key.value != 0, flag);
            break;
        }
    }
    // Pins the table's own length, so a dropped or doubled row cannot pass unnoticed.
    ASSERT_EQ(63u, expectedOrder.size());
    // DefaultKeys() must list as many keys as the table holds.
    EXPECT_EQ(expectedOrder.size(), CsJobBag::DefaultKeys().size());

    std::vector<std::string> written;
    // Relies on each recorded CBag::Write carrying the key text as its detail; the loop above only
    // reads, so written holds the constructor's writes in call order.
    for (const CallRecord& call : Calls().Journal("CBag::Write")) {
        written.push_back(call.detail);
    }
    EXPECT_EQ(expectedOrder, written);
    // The texts whose constant names depart from the rule.
    EXPECT_STREQ("PerfCounterLoggingInterval", cfg::idJobInfoPerfCounterLoggingInterval);
    EXPECT_STREQ("idJobInfoPrevCatlogRefTime", cfg::idJobInfoPrevCatlogRefTime);
    EXPECT_STREQ("JobOptionPreSnapScriptExcuted", cfg::idJobOptionPreSnapScriptExecuted);
    // Neither key is written by the constructor: CopyId appears only after SetCopyId, and reading
    // CreateFilterFile on a fresh bag logs an error, as a later test checks.
    EXPECT_FALSE(bag.Contains(cfg::idJobInfoCopyId));
    EXPECT_FALSE(bag.Contains(cfg::idJobOptionCreateFilterFile));
}

// Every typed accessor: a fresh bag gives the default, and the setter writes the key the
// getter reads.
TEST_F(CsJobBagTest, AccessorsReadAndWriteTheirOwnKeys)
{
    // One bag serves every case, so a getter that reads another accessor's key would see that
    // key's earlier write instead of its own default.
    CsJobBag bag;
    // A null set means the accessor has no setter, and the test writes the key directly with
    // Write.
    struct NumberCase {
        const char* key;
        std::function<long long()> get;
        std::function<CYqError(long long)> set;
    };
    const std::vector<NumberCase> numbers = {
        {cfg::idJobInfoJobID, [&] { return bag.GetJobID(); }, nullptr},
        {cfg::idJobInfoTarnholdID, [&] { return bag.GetTarnholdID(); }, nullptr},
        {cfg::idJobInfoAppID, [&] { return bag.GetAppID(); }, nullptr},
        {cfg::idJobInfoClientID, [&] { return bag.GetClientID(); }, nullptr},
        {cfg::idJobInfoBackupType, [&] { return bag.GetBackupType(); }, [&](long long v) { return bag.SetBackupType(v); }},
        {cfg::idJobInfoStartTime, [&] { return bag.GetJobStartTime(); }, [&](long long v) { return bag.SetJobStartTime(v); }},
        {cfg::idJobInfoRefTime, [&] { return bag.GetJobRefTime(); }, [&](long long v) { return bag.SetJobRefTime(v); }},
        {cfg::idJobInfoAppTypeID, [&] { return bag.GetAppTypeID(); }, nullptr},
        {cfg::idJobInfoSnapEngineType, [&] { return bag.GetSnapEngineType(); }, [&](long long v) { return bag.SetSnapEngineType(v); }},
        {cfg::idJobInfoIndexingVersion, [&] { return bag.GetIndexingVersion(); }, nullptr},
        {cfg::idJobInfoPrevCatlogSnapJobID, [&] { return bag.GetPrevCatalogJobId(); }, [&](long long v) { return bag.SetPrevCatalogJobId(v); }},
        {cfg::idJobInfoPrevCatlogRefTime, [&] { return bag.GetPrevCatalogJobRefTime(); }, [&](long long v) { return bag.SetPrevCatalogJobRefTime(v); }},
        {cfg::idJobInfoSnapProxyClientID, [&] { return bag.GetSnapProxyClientID(); }, nullptr},
        {cfg::idJobInfoLastFullJobId, [&] { return bag.GetLastFullJobId(); }, [&](long long v) { return bag.SetLastFullJobId(v); }},
        {cfg::idJobInfoLastIncJobId, [&] { return bag.GetLastIncJobId(); }, [&](long long v) { return bag.SetLastIncJobId(v); }},
        {cfg::idJobInfoLastSynthFullJobId, [&] { return bag.GetLastSynthFullJobId(); }, [&](long long v) { return bag.SetLastSynthFullJobId(v); }},
    };
    // Above 2^32, so a getter that narrowed to 32 bits would return 1; it is incremented per case
    // so no two keys hold the same value.
    long long value = 0x400000001LL;
    for (const NumberCase& c : numbers) {
        // Checked before this case writes: every earlier case has already changed its key, so zero
        // here shows the getter reads none of them.
        EXPECT_EQ(0, c.get()) << c.key;
        if (c.set) {
            EXPECT_FALSE(c.set(value).IsError()) << c.key;
        } else {
            bag.Write(c.key, value);
        }
        EXPECT_EQ(value, c.get()) << c.key;
        ++value;
    }
    // The one numeric key with a non-zero default is checked apart from the loop, whose first
    // check expects zero.
    EXPECT_EQ(30, bag.GetPerfCounterLoggingInterval());
    // CopyId has no getter and no default, so the write is checked with a raw Read.
    bag.SetCopyId(3);
    long long copy = 0;
    bag.Read(cfg::idJobInfoCopyId, copy);
    EXPECT_EQ(3, copy);

    struct TextCase {
        const char* key;
        std::function<std::string()> get;
        std::function<CYqError(std::string&)> set;
    };
    const std::vector<TextCase> texts = {
        {cfg::idJobInfoJobToken, [&] { return bag.GetJobToken(); }, nullptr},
        {cfg::idJobInfoSpoolward, [&] { return bag.GetSpoolwardName(); }, nullptr},
        {cfg::idJobInfoSubclientName, [&] { return bag.GetSubclientName(); }, nullptr},
        {cfg::idJobInfoJobResultsDir, [&] { return bag.GetJobResultsDir(); }, [&](std::string& v) { return bag.SetJobResultsDir(v); }},
        {cfg::idJobInfoPrevChangeJournalInfoFile, [&] { return bag.GetPrevChangeJournalInfoFile(); }, [&](std::string& v) { return bag.SetPrevChangeJournalInfoFile(v); }},
        {cfg::idJobInfoChangeJournalInfoFile, [&] { return bag.GetChangeJournalInfoFile(); }, nullptr},
        {cfg::idJobInfoFilterFile, [&] { return bag.GetFilterFileName(); }, nullptr},
        {cfg::idJobInfoNextPhaseParams, [&] { return bag.GetNextPhaseParams(); }, [&](std::string& v) { return bag.SetNextPhaseParams(v); }},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ("", c.get()) << c.key;
        // Each text embeds its key, so two accessors sharing a key would read a mismatched path.
        std::string text = std::string("/opt/results/2/35/") + c.key;
        if (c.set) {
            EXPECT_FALSE(c.set(text).IsError()) << c.key;
        } else {
            bag.Write(c.key, text.c_str());
        }
        EXPECT_EQ(text, c.get()) << c.key;
    }

    struct FlagCase {
        const char* key;
        std::function<bool()> get;
        std::function<CYqError(bool)> set;
    };
    const std::vector<FlagCase> flags = {
        {cfg::idJobOptionUseSoftwareProvider, [&] { return bag.IsUseSoftwareProvider(); }, [&](bool v) { return bag.SetUseSoftwareProvider(v); }},
        {cfg::idJobOptionUseDataClassifier, [&] { return bag.IsUseDataClassifier(); }, [&](bool v) { return bag.SetUseDataClassifier(v); }},
        {cfg::idJobOptionVolumeResourcesCollected, [&] { return bag.IsVolumeResourcesCollected(); }, nullptr},
        {cfg::idJobOptionDefaultSubclient, [&] { return bag.IsDefaultSubclient(); }, nullptr},
        {cfg::idJobOptionBackupSystemState, [&] { return bag.IsBackupSystemState(); }, [&](bool v) { return bag.SetBackupSystemState(v); }},
        {cfg::idJobOptionBackupBlkLevel, [&] { return bag.IsBackupBlkLevel(); }, [&](bool v) { return bag.SetBackupBlkLevel(v); }},
        {cfg::idJobOptionBackupBlkLevelMetadataCollected, [&] { return bag.IsBackupBlkLevelMetadataCollected(); }, [&](bool v) { return bag.SetBackupBlkLevelMetadataCollected(v); }},
        {cfg::idJobOptionSystemStateSupported, [&] { return bag.IsSystemStateSupported(); }, [&](bool v) { return bag.SetSystemStateSupported(v); }},
        {cfg::idJobOptionOfflineBackupMode, [&] { return bag.IsOfflineBackupMode(); }, nullptr},
        {cfg::idJobOptionFollowMountPoints, [&] { return bag.IsFollowMountPoints(); }, nullptr},
        {cfg::idJobOptionIncrementalImageMode, [&] { return bag.IsIncrementalImageMode(); }, [&](bool v) { return bag.SetIncrementalImageMode(v); }},
        {cfg::idJobOptionSkipCatalog, [&] { return bag.IsSkipCatalog(); }, [&](bool v) { return bag.SetSkipCatalog(v); }},
        {cfg::idJobOptionGlancepath, [&] { return bag.IsGlancepath(); }, [&](bool v) { return bag.SetGlancepath(v); }},
        {cfg::idJobOptionFailJob, [&] { return bag.IsFailJob(); }, [&](bool v) { return bag.SetFailJob(v); }},
        {cfg::idJobOptionConvertToFULL, [&] { return bag.IsConvertToFull(); }, [&](bool v) { return bag.SetConvertToFull(v); }},
        {cfg::idJobOptionIndexContent, [&] { return bag.IsIndexContent(); }, [&](bool v) { return bag.SetIndexContent(v); }},
        {cfg::idJobOptionCreateChangeJournalInfoFile, [&] { return bag.IsCreateChangeJournalInfoFile(); }, [&](bool v) { return bag.SetCreateChangeJournalInfoFile(v); }},
        {cfg::idJobOptionAfterSynth, [&] { return bag.IsAfterSynth(); }, [&](bool v) { return bag.SetAfterSynth(v); }},
        {cfg::idJobOptionPreSnapTasksBeforeCreate, [&] { return bag.IsRunPreSnapTasksBeforeCreate(); }, [&](bool v) { return bag.SetRunPreSnapTasksBeforeCreate(v); }},
        {cfg::idJobOptionSubclientPropertiesCollected, [&] { return bag.IsSubclientPropertiesCollected(); }, [&](bool v) { return bag.SetSubclientPropertiesCollected(v); }},
        {cfg::idJobOptionApplicationCatalog, [&] { return bag.IsApplicationCatalog(); }, nullptr},
        {cfg::idJobOptionFileExtentSCPropertyCollected, [&] { return bag.IsFileExtentSCPropertyCollected(); }, [&](bool v) { return bag.SetFileExtentSCPropertyCollected(v); }},
        {cfg::idJobOptionQuiesceMidSnapshot, [&] { return bag.IsQuiesceMidSnapshot(); }, [&](bool v) { return bag.SetQuiesceMidSnapshot(v); }},
        {cfg::idJobOptionPreSnapScriptExecuted, [&] { return bag.IsPreSnapScriptExecuted(); }, [&](bool v) { return bag.SetPreSnapScriptExecuted(v); }},
        {cfg::idJobStatusAbortJob, [&] { return bag.IsJobStatusAborting(); }, [&](bool v) { return bag.SetJobStatusAborting(v); }},
    };
    // Every listed flag defaults to false and is then set to true; AllowOverlapSCContent defaults
    // to true and is checked on its own below.
    for (const FlagCase& c : flags) {
        EXPECT_FALSE(c.get()) << c.key;
        if (c.set) {
            EXPECT_FALSE(c.set(true).IsError()) << c.key;
        } else {
            bag.Write(c.key, true);
        }
        EXPECT_TRUE(c.get()) << c.key;
    }
    EXPECT_TRUE(bag.IsAllowOverlappingSubclient());

    // Setters without a getter write their own keys.
    const std::vector<std::pair<const char*, std::function<CYqError(bool)>>> setOnly = {
        {cfg::idJobOptionDiffAfterSynthFull, [&](bool v) { return bag.SetDiffAfterSynthFull(v); }},
        {cfg::idJobInfoClusterVirtualClient, [&](bool v) { return bag.SetClusterVirtualClient(v); }},
        {cfg::idJobOptionCacheDBBackup, [&](bool v) { return bag.SetCacheDBBackup(v); }},
    };
    // The setter's result is ignored here; only the stored value is checked, through a raw Read
    // into a flag that starts false.
    for (const auto& c : setOnly) {
        bool flag = false;
        c.second(true);
        bag.Read(c.first, flag);
        EXPECT_TRUE(flag) << c.first;
    }
}

// Covers getters whose key may be missing or stored as another kind than the one the getter reads.
TEST_F(CsJobBagTest, KeysWithoutAPlainDefaultFallBackAsTheyShould)
{
    CsJobBag bag;
    m_Log->Clear();
    // CreateFilterFile has no default: the getter answers false and logs the failed read, and
    // after SetCreateFilterFile it reads the stored value.
    EXPECT_FALSE(bag.IsCreateFilterFile());
    EXPECT_TRUE(m_Log->Contains("Failed to read bag item [JobOptionCreateFilterFile]", LOG_ERROR));
    bag.SetCreateFilterFile(true);
    EXPECT_TRUE(bag.IsCreateFilterFile());

    EXPECT_FALSE(bag.IsRunAnalytics());  // a flag default read as a number
    // The setter stores a number rather than a flag, as the raw Read of 1 below shows, so the
    // getter must accept both forms.
    EXPECT_FALSE(bag.SetRunAnalytics(true).IsError());
    EXPECT_TRUE(bag.IsRunAnalytics());
    long long stored = 0;
    bag.Read(cfg::idJobOptionRunAnalytics, stored);
    EXPECT_EQ(1, stored);

    m_Log->Clear();
    EXPECT_EQ(0, bag.GetInstanceID());  // no instance id: normal, and no error line
    EXPECT_TRUE(m_Log->Lines().empty());
    // InstanceID's default is an empty text; once a number is written the getter returns it.
    bag.Write(cfg::idJobInfoInstanceID, 12LL);
    EXPECT_EQ(12, bag.GetInstanceID());
}

// Each key is written with a different integer type and must read back unchanged through the long
// long getters.
TEST_F(CsJobBagTest, NumbersWrittenDirectlyAsAnyIntegerKindReadBack)
{
    CsJobBag bag;
    bag.Write(cfg::idJobInfoTarnholdID, 2);                            // int, as the command line stores it
    // 0xFFFFFFFF + 2 is 0x100000001 (4294967297), which needs more than 32 bits.
    bag.Write(cfg::idJobInfoClientID, 0xFFFFFFFFULL + 2);              // unsigned long long
    bag.Write(cfg::idJobInfoJobID, static_cast<long long>(1) << 40);  // long long
    bag.Write(cfg::idJobInfoIndexingVersion, 2);
    EXPECT_EQ(2, bag.GetTarnholdID());
    EXPECT_EQ(0x100000001LL, bag.GetClientID());
    EXPECT_EQ(1LL << 40, bag.GetJobID());
    EXPECT_EQ(2, bag.GetIndexingVersion());
}

TEST_F(CsJobBagTest, AFailedDefaultWriteLeavesTheKeyAbsent)
{
    // Fails the 14th write, counting from 1: JobID is the table's first entry and
    // PerfCounterLoggingInterval its 14th.
    Calls().FailNth("CBag::Write", 14);  // PerfCounterLoggingInterval
    CsJobBag bag;
    m_Log->Clear();
    // The missing key reads as 0 with an error logged, not as its default of 30.
    EXPECT_EQ(0, bag.GetPerfCounterLoggingInterval());
    EXPECT_TRUE(m_Log->Contains("Failed to read bag item [PerfCounterLoggingInterval]", LOG_ERROR));
    // The 15th key was still written, so the constructor carries on after a failed write.
    EXPECT_EQ(0, bag.GetLastFullJobId());
}

TEST_F(CsJobBagTest, CommandLineKeepsNonEmptyArgumentsAfterTheProgramName)
{
    CsJobBag bag;
    char prog[] = "ZtPYMSnap", opt[] = "-j", empty[] = "", value[] = "1203";
    char* argv[] = {prog, opt, empty, nullptr, value};
    // argv[0] is skipped, as are the empty string and the null entry, leaving only -j and 1203.
    EXPECT_FALSE(bag.SetCommandLineArgs(5, argv).IsError());
    EXPECT_EQ((std::vector<std::string>{"-j", "1203"}), bag.m_CommandLineArgs);
    // A second call appends rather than replaces; with a count of 2 only argv[1] is taken.
    bag.SetCommandLineArgs(2, argv);
    EXPECT_EQ((std::vector<std::string>{"-j", "1203", "-j"}), bag.m_CommandLineArgs);
    // A null argv is not an error, even with a non-zero count.
    EXPECT_FALSE(bag.SetCommandLineArgs(3, nullptr).IsError());
}

TEST_F(CsJobBagTest, NextPhaseParametersAreJoinedByExactlyOneBlank)
{
    struct Case {
        const char* current;
        const char* text;
        const char* joined;
    };
    // The rule these cases show: one blank is inserted only when the current text does not end
    // with a blank and the added text does not start with one; an empty side adds none, and
    // existing blanks are never removed.
    const Case cases[] = {
        {"", " -cachedb", " -cachedb"},
        {"", "-cachedb", "-cachedb"},
        {" --snapRefTime 17", "-x", " --snapRefTime 17 -x"},
        {" -BlockLevel ", "-x", " -BlockLevel -x"},
        {" -BlockLevel ", " -MetaDataEnabled ", " -BlockLevel  -MetaDataEnabled "},
        {"a", "b", "a b"},
        {"a", "", "a"},
    };
    for (const Case& c : cases) {
        CsJobBag bag;
        std::string current = c.current, text = c.text;
        bag.SetNextPhaseParams(current);
        EXPECT_FALSE(bag.AddNextPhaseParams(text).IsError());
        EXPECT_EQ(c.joined, bag.GetNextPhaseParams()) << "[" << c.current << "] + [" << c.text << "]";
        // The text is passed by non-const reference, and adding must leave it unchanged.
        EXPECT_EQ(c.text, text);
    }

    CsJobBag bag;
    std::string first = " -ab 0", second = " -c 0";
    bag.AddNextPhaseParams(first);
    // Writes fail from here on, so the second add reports the failed write and the stored
    // parameters keep the first value.
    Calls().FailFrom("CBag::Write", 1);
    CYqError failed = bag.AddNextPhaseParams(second);
    EXPECT_TRUE(failed.IsError());
    EXPECT_NE(std::string::npos, failed.AsString().find("Failed to write bag item [JobInfoNextPhaseParams ->"));
    EXPECT_EQ(" -ab 0", bag.GetNextPhaseParams());
}

TEST_F(CsJobBagTest, EventQueueKeepsOrderAndArgumentsAndRefusesBadEvents)
{
    CsJobBag bag;
    // Plain and pending events share one queue, so the order checked below interleaves both kinds.
    EXPECT_FALSE(bag.AddEventMessage(FSS_EVENT_MINOR, 0x270001a1, "/filer1/vol/a", "second").IsError());
    EXPECT_FALSE(bag.AddPendingEventMessage(CFSS_PENDING_EVENT_JOB_OPTIONS_FAILED).IsError());
    EXPECT_FALSE(bag.AddEventMessage(FSS_EVENT_INFO, 0x13000359, "one").IsError());
    EXPECT_FALSE(bag.AddEventMessage(FSS_EVENT_MAJOR, 0x11, std::vector<std::string>{"a", "b", "c"}).IsError());
    EXPECT_FALSE(bag.AddPendingEventMessage(CFSS_PENDING_EVENT_CONTENT_FAILED).IsError());

    // Zero is refused as a pending code, and types 4 and -1 as invalid event types; none of the
    // three is queued, as the size of 5 below confirms.
    CYqError noCode = bag.AddPendingEventMessage(0);
    EXPECT_TRUE(FXErrorUtil::IsInt(noCode, CSSNAP_ERR_FAILED));
    EXPECT_NE(std::string::npos, noCode.AsString().find("Invalid Event ID"));
    CYqError badType = bag.AddEventMessage(static_cast<EventMessageType>(4), 0x12, "lost");
    EXPECT_TRUE(FXErrorUtil::IsInt(badType, CSSNAP_ERR_FAILED));
    EXPECT_NE(std::string::npos, badType.AsString().find("Invalid event type [4]"));
    EXPECT_TRUE(bag.AddEventMessage(static_cast<EventMessageType>(-1), 0x12).IsError());

    const std::vector<EventMessageItem_t>& queue = bag.m_EventMessages;
    ASSERT_EQ(5u, queue.size());
    EXPECT_EQ(FSS_EVENT_MINOR, queue[0].m_Type);
    EXPECT_EQ(0x270001a1, queue[0].m_EventId);
    EXPECT_EQ((std::vector<std::string>{"/filer1/vol/a", "second"}), queue[0].m_Args);
    // A pending event is queued with the pending-cause type, no arguments, and an event id the bag
    // derives from the pending code.
    EXPECT_EQ(FSS_EVENT_PENDING_CAUSE, queue[1].m_Type);
    EXPECT_EQ(0x3900011c, queue[1].m_EventId);
    EXPECT_TRUE(queue[1].m_Args.empty());
    EXPECT_EQ((std::vector<std::string>{"one"}), queue[2].m_Args);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), queue[3].m_Args);
    EXPECT_EQ(0x3900011d, queue[4].m_EventId);
}

// Backs the list with a real file under a temporary directory so tests can read back the lines the
// bag wrote.
class CsJobBagFailedListTest : public CsJobBagTest {
protected:
    // Opens a job-failed list under a fresh directory, as the job-objects step does.
    StoreResults* OpenResults()
    {
        // Heap-allocated because each test hands it to the bag's m_pJobResults, and
        // ConcurrentAppendsLoseNoLine leaves the closing to the bag.
        StoreResults* results = new StoreResults(2, 1203, true, m_Dir.Path().c_str());
        EXPECT_EQ(0, results->openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true));
        // Kept so Lines() can reopen the file after the writer has closed it.
        m_Path = results->FilePath();
        return results;
    }
    std::vector<std::string> Lines()
    {
        std::ifstream in(m_Path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    TempDir m_Dir;
    std::string m_Path;
};

TEST_F(CsJobBagFailedListTest, WithoutAWriterNothingHappens)
{
    CsJobBag bag;
    m_Log->Clear();
    bag.AddToJobResultFailedList("/filer1/vol/a");
    // With no results writer set, adding a path makes no StoreResults call and logs nothing about
    // the list.
    EXPECT_TRUE(Calls().Journal("StoreResults::").empty());
    EXPECT_FALSE(m_Log->Contains("Job failed list"));
}

TEST_F(CsJobBagFailedListTest, ConcurrentAppendsLoseNoLine)
{
    {
        CsJobBag bag;
        bag.m_pJobResults = OpenResults();
        // Eight threads of 150 distinct paths each give 1200 lines; a lost or merged line changes
        // the count, and a duplicated one fails the set check.
        const int threads = 8, perThread = 150;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is copied into each worker so the paths of different threads never collide.
            workers.emplace_back([&bag, t] {
                for (int i = 0; i < perThread; ++i) {
                    bag.AddToJobResultFailedList("/filer" + std::to_string(t) + "/vol/" + std::to_string(i));
                }
            });
        }
        for (std::thread& w : workers) {
            w.join();
        }
    }  // the bag closes the list
    // Read only after the bag is destroyed, since its destruction closes the file.
    std::vector<std::string> lines = Lines();
    EXPECT_EQ(8u * 150u, lines.size());
    EXPECT_EQ(lines.size(), std::set<std::string>(lines.begin(), lines.end()).size());
    // Destroying the bag closes the list exactly once.
    EXPECT_EQ(1u, Calls().Count("StoreResults::closeFile"));
}

TEST_F(CsJobBagFailedListTest, APathWithALineBreakCannotForgeASecondEntry)
{
    CsJobBag bag;
    bag.m_pJobResults = OpenResults();
    // Only paths without a line break, carriage return or NUL are written; the three bad ones are
    // dropped whole, not cut at the bad character.
    bag.AddToJobResultFailedList("/filer1/vol/a");
    bag.AddToJobResultFailedList("/filer1/vol/b\n/etc/forged");
    bag.AddToJobResultFailedList("/filer1/vol/c\r");
    // The explicit length 18 keeps the NUL and what follows it: 13 characters of path, the NUL,
    // then 4 more.
    bag.AddToJobResultFailedList(std::string("/filer1/vol/d\0/cut", 18));
    bag.AddToJobResultFailedList("/filer1/vol/e");
    // Closed here so the file is complete before Lines() reads it.
    bag.m_pJobResults->closeFile();
    EXPECT_EQ((std::vector<std::string>{"/filer1/vol/a", "/filer1/vol/e"}), Lines());
    // The rejected path is logged with its line break written as a backslash and n, and no log
    // line may hold a raw line break.
    EXPECT_TRUE(m_Log->Contains("Failed to add [/filer1/vol/b\\n/etc/forged] to Job failed list.", LOG_ERROR));
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        EXPECT_EQ(std::string::npos, line.text.find('\n'));
    }
}

TEST_F(CsJobBagFailedListTest, AWriteFailureIsLoggedAndTheCloseFailureStillFreesTheWriter)
{
    {
        CsJobBag bag;
        bag.m_pJobResults = OpenResults();
        // The first putLine fails with ENOSPC and the first closeFile with EIO, so both error
        // paths run, the second while the bag is destroyed.
        Calls().FailNth("StoreResults::putLine", 1, CallFailure{ENOSPC, "full"});
        Calls().FailNth("StoreResults::closeFile", 1, CallFailure{EIO, "lost"});
        bag.AddToJobResultFailedList("/filer1/vol/a");
        EXPECT_TRUE(m_Log->Contains("Failed to add [/filer1/vol/a] to Job failed list.", LOG_ERROR));
    }
    // Checked after the scope ends, because the close happens as the bag is destroyed.
    EXPECT_TRUE(m_Log->Contains("buResults.closeFile failed", LOG_ERROR));
}

TEST_F(CsJobBagTest, JobTokenNeverReachesALogOrErrorText)
{
    // Every CBag read and write fails, so the token could only surface through error text or log
    // lines, and both are checked below.
    Calls().FailFrom("CBag::Write", 1);
    Calls().FailFrom("CBag::Read", 1);
    CsJobBag bag;
    std::string secret = "s3cr3t-token";
    CYqError failed = bag.SetString(cfg::idJobInfoJobToken, secret);
    EXPECT_TRUE(failed.IsError());
    EXPECT_EQ(std::string::npos, failed.AsString().find(secret));
    // A failed read makes the getter return the empty string.
    EXPECT_EQ("", bag.GetJobToken());
    for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
        EXPECT_EQ(std::string::npos, line.text.find(secret));
    }
}

}  // namespace
