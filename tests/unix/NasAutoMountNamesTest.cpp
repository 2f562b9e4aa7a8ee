// The auto-mount folder names and the clean-up prefix: the names a job makes are the names the
// clean-up finds, and one application never matches another whose id starts the same.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTPI_Production.h"
#include "tests/StandInTest.h"
#include "tests/unix/NasAutoMountHarness.h"
#include "unix/CsFileSystemNASShareAutoMount.h"

namespace {

// Short name for the class whose static naming, parsing and clean-up helpers these tests drive.
typedef CsFileSystemNASShareAutoMount AutoMount;

// DirectoryName joins the root, "AutoMnt_" and the four ids with underscores, and it prints every
// id in full decimal. The job 18000000000000000000 is past the signed 64-bit range, so it needs
// the unsigned field. 5000000000 and 3000000000 show that nothing is cut to 32 bits. A Tarnhold of
// 0 comes out as 2.
TEST(NasAutoMountNames, FolderNamesCarryEveryIdInFull)
{
    struct Row {
        long long tarnhold;
        long long app;
        unsigned long long job;
        long long arch;
        const char* expected;
    } rows[] = {
        {2, 45, 1203, 889, "/r/AutoMnt_2_45_1203_889"},
        {0, 45, 1203, 889, "/r/AutoMnt_2_45_1203_889"},  // an unknown Tarnhold is 2, as in the prefix
        {7, 5000000000LL, 18000000000000000000ULL, 4294967297LL, "/r/AutoMnt_7_5000000000_18000000000000000000_4294967297"},
        {3000000000LL, 1, 1, 1, "/r/AutoMnt_3000000000_1_1_1"},
    };
    for (const Row& row : rows) {
        // The expected text is on the left, so a failure prints the wanted name beside the one
        // that was built.
        EXPECT_EQ(row.expected, AutoMount::DirectoryName("/r", row.tarnhold, row.app, row.job, row.arch));
    }
}

// CleanupPrefix ends with an underscore after the application, so "AutoMnt_2_45_" can never start
// an application 451 folder. An application of 0 or below gives the domain-wide "AutoMnt_2_". A
// Tarnhold of 0 is written as 2 here, as in the folder names.
TEST(NasAutoMountNames, PrefixTable)
{
    struct Row {
        long long tarnhold;
        long long app;
        const char* expected;
    } rows[] = {
        {2, 0, "AutoMnt_2_"},   {2, -4, "AutoMnt_2_"},     {0, 0, "AutoMnt_2_"},
        {0, 45, "AutoMnt_2_45_"}, {2, 45, "AutoMnt_2_45_"}, {3000000000LL, 45, "AutoMnt_3000000000_45_"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, AutoMount::CleanupPrefix(row.tarnhold, row.app)) << row.tarnhold << " " << row.app;
    }
}

// What the mount step names, the clean-up of the same domain finds; "_45_" never matches "_451_".
TEST(NasAutoMountNames, RoundTripBetweenMountStepAndCleanup)
{
    // A cleanupApp of 0 gives the prefix for the whole domain, so it covers every application's
    // folders of that Tarnhold.
    struct Row {
        long long tarnhold;  // the domain's, used both ways
        long long folderApp;
        long long cleanupApp;
        bool found;
    } rows[] = {
        {2, 45, 45, true},  {0, 45, 45, true},   {2, 45, 0, true},   {2, 451, 45, false},
        {2, 45, 451, false}, {2, 46, 45, false}, {2, 4, 45, false},  {3000000000LL, 45, 45, true},
    };
    for (const Row& row : rows) {
        std::string folder = AutoMount::DirectoryName("/r", row.tarnhold, row.folderApp, 1203, 889);
        // Drops the three characters "/r/" so that only the bare folder name is left, as a listing
        // of the root would show it.
        std::string name = folder.substr(3);
        std::string prefix = AutoMount::CleanupPrefix(row.tarnhold, row.cleanupApp);
        long long t = 0, a = 0, f = 0;
        unsigned long long j = 0;
        // A folder counts as found only when the prefix matches and the name parses in full. Trace
        // {2, 451, 45}: "AutoMnt_2_451_1203_889" against "AutoMnt_2_45_" differs at the character
        // after "45" ('1' against '_'), so it is not found. {2, 45, 0} matches through the shorter
        // "AutoMnt_2_".
        bool matches = name.compare(0, prefix.size(), prefix) == 0 && AutoMount::ParseDirectoryName(name, t, a, j, f);
        EXPECT_EQ(row.found, matches) << name << " against " << prefix;
        // On a match the parsed ids must be the ones the folder was made from, so the clean-up
        // reads the job and archive file back unchanged.
        if (matches) {
            EXPECT_EQ(row.folderApp, a);
            EXPECT_EQ(1203u, j);
            EXPECT_EQ(889, f);
        }
    }
    // Another domain's folders are not this domain's.
    EXPECT_NE(0, AutoMount::DirectoryName("/r", 3, 45, 1, 1).compare(3, 10, AutoMount::CleanupPrefix(2, 45)));
}

// Only "AutoMnt_" followed by exactly four non-empty, non-negative decimal fields parses. A
// missing or extra field, a letter, a lower-case prefix, a lock name, or a field past the 64-bit
// range such as 99999999999999999999 is refused.
TEST(NasAutoMountNames, OnlyTheFullFormIsAnAutoMountFolder)
{
    struct Row {
        const char* name;
        bool valid;
    } rows[] = {
        {"AutoMnt_2_45_1203_889", true},  {"AutoMnt_2_45_1203", false},      {"AutoMnt_2_45_1203_889_1", false},
        {"AutoMnt_2_45_x", false},        {"AutoMnt_2_45_1203_", false},      {"AutoMnt_2_-45_1203_889", false},
        {"AutoMnt__45_1203_889", false},  {"automnt_2_45_1203_889", false},   {"AutoMnt_2_45_77.lock", false},
        {"AutoMnt_2_45_1203_99999999999999999999", false},
    };
    for (const Row& row : rows) {
        // The outputs start at zero; only the returned bool is checked here.
        long long t = 0, a = 0, f = 0;
        unsigned long long j = 0;
        EXPECT_EQ(row.valid, AutoMount::ParseDirectoryName(row.name, t, a, j, f)) << row.name;
    }
}

// A lock name is the record's own form and nothing else: the clean-up removes only such files.
TEST(NasAutoMountNames, OnlyTheRecordsFormIsALockName)
{
    struct Row {
        const char* name;
        bool valid;
        unsigned long long job;
    } rows[] = {
        {"AutoMnt_2_45_77.lock", true, 77},
        {"AutoMnt_7_0_18000000000000000000.lock", true, 18000000000000000000ULL},
        {"AutoMnt_2_report.lock", false, 0},         {"AutoMnt_2_45.lock", false, 0},
        {"AutoMnt_2_45_77_1.lock", false, 0},        {"AutoMnt_2_45_x.lock", false, 0},
        {"AutoMnt_2_45_77.lock.lock", false, 0},     {"AutoMnt_2_45_77.LOCK", false, 0},
        {"AutoMnt_2_45_77", false, 0},               {"AutoMnt_2_45_.lock", false, 0},
        {".lock", false, 0},                         {"AutoMnt_2_45_99999999999999999999.lock", false, 0},
        {"AutoMnt_2_045_77.lock", false, 0},         {"AutoMnt_0_45_77.lock", false, 0},
    };
    for (const Row& row : rows) {
        long long t = 0, a = 0;
        unsigned long long j = 0;
        // The lock form is three ids followed by ".lock". 18000000000000000000 fits the unsigned
        // job field, but 99999999999999999999 does not and is refused. Upper-case, doubled or
        // missing suffixes and empty fields are refused too.
        EXPECT_EQ(row.valid, AutoMount::ParseLockName(row.name, t, a, j)) << row.name;
        if (row.valid) {
            EXPECT_EQ(row.job, j) << row.name;
            // Writing the parsed ids back must give the very same name. Leading-zero and
            // Tarnhold-0 names such as "AutoMnt_2_045_77.lock" and "AutoMnt_0_45_77.lock" sit in
            // the refused rows.
            EXPECT_EQ(row.name, AutoMount::LockFileName(t, a, j)) << row.name;
        }
    }
}

class NasAutoMountRegistration : public StandInTest {
protected:
    void SetUp() override
    {
        // StandInTest::SetUp runs first and Apply second; in the other order the reset would empty
        // the configuration store again and drop the base directory.
        StandInTest::SetUp();
        m_Base.Apply();
    }
    // Its destructor detaches any mount left below the temporary folder before that folder is
    // removed.
    NasAutoMountBase m_Base;
};

// getSnapAutoMountPath both returns the root and registers it under "NFSSnapAutoMounts" with the
// library and clean-up symbol. The count of 2 is this line's call plus the one below.
TEST_F(NasAutoMountRegistration, RegistersTheRootWithTheLibraryAndTheCleanupSymbol)
{
    EXPECT_EQ(m_Base.Root(), getSnapAutoMountPath());
    std::map<std::string, ZTProductionDataRegistration> registered = ZTPI_Production::Registrations();
    ASSERT_EQ(1u, registered.count("NFSSnapAutoMounts"));
    EXPECT_EQ("libZtPYMSnap.so", registered["NFSSnapAutoMounts"].libraryFileName);
    EXPECT_EQ("NFSSnapAutoMountPathUnmount", registered["NFSSnapAutoMounts"].cleanupSymbol);
    // Registered again on every call.
    getSnapAutoMountPath();
    EXPECT_EQ(2u, Calls().Count("ZTPI_Production::RegisterProductionDataMount"));
}

TEST_F(NasAutoMountRegistration, NoFolderFailsTheCleanup)
{
    // With the first registration call failing, the clean-up for application 45 finds an empty
    // folder path, logs it as an error and reports failure.
    Calls().FailNth("ZTPI_Production::RegisterProductionDataMount", 1);
    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(45));
    EXPECT_FALSE(Lines("Production folder path is empty", LOG_ERROR).empty());

    // A relative base is no place for the folder.
    ZTConfigStore::Instance().SetString("Installation", "sBaseHomeDirectory", "relative/base");
    // A relative base directory gives an empty root instead of a folder relative to the working
    // directory.
    EXPECT_EQ("", getSnapAutoMountPath());
}

// The platform finds the clean-up by its bare name in the built library, and it is the overload
// with application 0.
TEST_F(NasAutoMountRegistration, TheBuiltLibraryExportsTheCleanupByItsBareName)
{
    // ZT_BUILD_DIR points at the build output. RTLD_NOW resolves every symbol at load, so an
    // unresolved dependency fails here rather than at the call.
    void* library = dlopen((std::string(ZT_BUILD_DIR) + "/libZtPYMSnap.so").c_str(), RTLD_NOW);
    ASSERT_NE(nullptr, library) << dlerror();
    typedef bool (*Cleanup)();
    // The symbol is looked up by its unmangled name and called with no arguments; the lines below
    // expect the same answers as the in-process call with application 0.
    Cleanup cleanup = reinterpret_cast<Cleanup>(dlsym(library, "NFSSnapAutoMountPathUnmount"));
    ASSERT_NE(nullptr, cleanup) << dlerror();
    // The root holds nothing yet, so there is nothing to unmount and the clean-up succeeds.
    EXPECT_TRUE(cleanup());  // an empty root: nothing to do
    EXPECT_TRUE(NFSSnapAutoMountPathUnmount(0));
    // A folder whose name does not parse as an auto-mount folder makes both forms of the clean-up
    // report failure.
    ASSERT_EQ(0, mkdir((m_Base.Root() + "/stray").c_str(), 0700));
    EXPECT_FALSE(cleanup());
    EXPECT_FALSE(NFSSnapAutoMountPathUnmount(0));
    dlclose(library);
}

}  // namespace
