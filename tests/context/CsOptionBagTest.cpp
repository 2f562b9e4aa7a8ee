/*
 * Tests the option bag's typed reads and writes, its refusal of null keys, the error it returns
 * when a store write fails, the masking of the job token in error text, and its per-bag cache of
 * diagnostic switches. Each test builds its own CsOptionBag. Store calls, log lines and config
 * reads are checked through the journal, log and config store that StandInTest provides.
 * Diagnostic switches live under "~FileSystemAgent" as "Diag:<name>". A bag reads each switch from
 * the config store once, and reads it again only when asked to refresh.
 */
#include "context/CsOptionBag.h"
#include "context/SXSnapDiagId.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "tests/StandInTest.h"

namespace {

class CsOptionBagTest : public StandInTest {};

TEST_F(CsOptionBagTest, TypedValuesRoundTripAndAbsentKeysFallBack)
{
    CsOptionBag bag;
    // 0x400000000 needs more than 32 bits, so this round trip shows SetValue and GetValue keep the
    // full 64-bit value.
    EXPECT_FALSE(bag.SetValue("JobInfoJobID", 0x400000000LL).IsError());
    EXPECT_FALSE(bag.SetString("JobInfoInstanceName", "Instance001").IsError());
    EXPECT_FALSE(bag.SetBool("JobOptionBackupSystemState", true).IsError());
    EXPECT_EQ(0x400000000LL, bag.GetValue("JobInfoJobID"));
    EXPECT_EQ("Instance001", bag.GetString("JobInfoInstanceName"));
    EXPECT_TRUE(bag.GetBool("JobOptionBackupSystemState"));
    bag.SetBool("JobOptionBackupSystemState", false);
    EXPECT_FALSE(bag.GetBool("JobOptionBackupSystemState"));

    // An int written through the generic Write can still be read back with GetValue.
    bag.Write("JobInfoAppID", 17);  // stored as int, read as a number
    EXPECT_EQ(17, bag.GetValue("JobInfoAppID"));

    // The log is cleared so the count below only sees the three reads of the missing key.
    m_Log->Clear();
    // A missing key returns the type's empty value (0, "" or false), and each of the three getters
    // logs one error, which gives the count of 3.
    EXPECT_EQ(0, bag.GetValue("Never"));
    EXPECT_EQ("", bag.GetString("Never"));
    EXPECT_FALSE(bag.GetBool("Never"));
    EXPECT_EQ(3u, m_Log->Count("Failed to read bag item [Never]"));
    EXPECT_TRUE(m_Log->Contains("Failed to read bag item [Never]", LOG_ERROR));
}

TEST_F(CsOptionBagTest, NullKeyIsRefusedAndNothingWritten)
{
    CsOptionBag bag;
    // A null key is refused before the store is touched, so the journal below records no
    // CBag::Write call.
    CYqError result = bag.SetString(nullptr, "x");
    EXPECT_TRUE(FXErrorUtil::IsInt(result, CSSNAP_ERR_FAILED));
    EXPECT_NE(std::string::npos, result.AsString().find("Invalid bag item input"));
    EXPECT_TRUE(FXErrorUtil::IsInt(bag.SetValue(nullptr, 1), CSSNAP_ERR_FAILED));
    EXPECT_TRUE(FXErrorUtil::IsInt(bag.SetBool(nullptr, true), CSSNAP_ERR_FAILED));
    EXPECT_TRUE(Calls().Journal("CBag::Write").empty());
    // A read with a null key also returns the empty value and logs the same "Invalid bag item
    // input" error.
    EXPECT_EQ(0, bag.GetValue(nullptr));
    EXPECT_TRUE(m_Log->Contains("Invalid bag item input", LOG_ERROR));
}

TEST_F(CsOptionBagTest, WriteFailureKeepsTheStoreCodeAndAddsAMessage)
{
    CsOptionBag bag;
    // Makes the store's write calls fail with code 1359, so that the test can check which code and
    // text each setter passes back.
    Calls().FailFrom("CBag::Write", 1, CallFailure{1359, "store full"});
    struct Case {
        CYqError result;
        const char* message;
    };
    const Case cases[] = {
        {bag.SetValue("JobInfoJobID", 12), "Failed to write bag item [JobInfoJobID -> 12]"},
        {bag.SetString("JobInfoInstanceName", "Inst"), "Failed to write bag item [JobInfoInstanceName -> Inst]"},
        {bag.SetBool("JobOptionBackupSystemState", true), "Failed to write bag item [JobOptionBackupSystemState -> 1]"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.result.IsError());
        EXPECT_EQ(FXErrorPrivate::SpaceZTResult, c.result.Details()->m_Space);
        EXPECT_EQ(1359, c.result.Details()->m_Code);
        EXPECT_NE(std::string::npos, c.result.AsString().find(c.message)) << c.result.AsString();
    }
}

TEST_F(CsOptionBagTest, JobTokenNeverAppearsInAnErrorText)
{
    CsOptionBag bag;
    // The job token's value is masked as ******** in the failure text, while the key name is still
    // shown.
    Calls().FailFrom("CBag::Write", 1);
    std::string text = bag.SetString("JobInfoJobToken", "s3cr3t-token").AsString();
    EXPECT_EQ(std::string::npos, text.find("s3cr3t-token"));
    EXPECT_NE(std::string::npos, text.find("JobInfoJobToken -> ********"));
}

TEST_F(CsOptionBagTest, DiagSwitchIsReadOncePerBagUnlessRefreshed)
{
    ZTConfigStore& store = ZTConfigStore::Instance();
    CsOptionBag bag;
    // The first query reads the switch from the config store, finds nothing and caches false.
    EXPECT_FALSE(bag.IsDiagEnabled("SnapResourcesHorizontal", false));
    store.SetNumber("~FileSystemAgent", "Diag:SnapResourcesHorizontal", 1);
    // The switch is now set in the store, but without a refresh the cached false is returned and
    // the read count stays at 1.
    EXPECT_FALSE(bag.IsDiagEnabled("SnapResourcesHorizontal", false));
    EXPECT_EQ(1u, Calls().Count("ZTPlatformInfo::getRegInt"));
    // Passing true forces a new read, which picks up the 1 and raises the read count to 2.
    EXPECT_TRUE(bag.IsDiagEnabled("SnapResourcesHorizontal", true));
    EXPECT_EQ(2u, Calls().Count("ZTPlatformInfo::getRegInt"));

    // A new bag has its own cache, so its first query sees the value that is already stored.
    CsOptionBag other;  // a cache of its own
    EXPECT_TRUE(other.IsDiagEnabled("SnapResourcesHorizontal", false));
    EXPECT_FALSE(other.IsDiagEnabled("snapresourceshorizontal", false));  // case counts

    struct Case {
        long long value;
        bool on;
    };
    // Any non-zero 64-bit value counts as on. 1<<32 has all of its low 32 bits at zero and still
    // reads as on. Each query refreshes, so every new stored value is picked up.
    for (const Case& c : {Case{0, false}, Case{-1, true}, Case{7, true}, Case{1LL << 32, true}, Case{-(1LL << 32), true}}) {
        store.SetNumber("~FileSystemAgent", "Diag:CreateCrashConsistentSnap", c.value);
        EXPECT_EQ(c.on, bag.IsDiagEnabled("CreateCrashConsistentSnap", true)) << c.value;
    }
    const std::vector<CallRecord> reads = Calls().Journal("ZTPlatformInfo::getRegInt");
    // The first recorded read shows the path format, which is the section, a slash, then "Diag:"
    // and the switch name.
    EXPECT_EQ("~FileSystemAgent/Diag:SnapResourcesHorizontal", reads.front().detail);
}

TEST_F(CsOptionBagTest, DiagSwitchNamesAreUsableFromOtherLayers)
{
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {SXSnapDiagId::idSubclientConf, "SubclientConf"},
        {SXSnapDiagId::idPopulateMeditechSampleContent, "PopulateMeditechSampleContent"},
        {SXSnapDiagId::idSkipStorageSpaceCheck, "SkipStorageSpaceCheck"},
        {SXSnapDiagId::idEnableAdvancedPlugins, "EnableAdvancedPlugins"},
        {SXSnapDiagId::idCreateCrashConsistentSnap, "CreateCrashConsistentSnap"},
        {SXSnapDiagId::idMeditechEnvironmentSimulator, "MeditechEnvironmentSimulator"},
        {SXSnapDiagId::idMeditechSingleVolumeProcessing, "MeditechSingleVolumeProcessing"},
        {SXSnapDiagId::idDedupeDBSnapBackup, "DedupeDBSnapBackup"},
        {SXSnapDiagId::idSnapResourcesHorizontal, "SnapResourcesHorizontal"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.expected, c.name);
    }
    ZTConfigStore::Instance().SetNumber("~FileSystemAgent", "Diag:EnableAdvancedPlugins", 1);
    CsOptionBag bag;
    EXPECT_TRUE(bag.IsDiagEnabled(SXSnapDiagId::idEnableAdvancedPlugins, false));
}

}  // namespace
