/*
 * Tests how the file-extent configuration is built from several sources. These are the subclient's
 * properties in the management store, the "FileSystemAgent" settings in the config store (enable
 * flag, ACL-only flag, extent size and the slab lists), and the separate archive settings. The
 * fixture stores a subclient record with ids 2 and 45 to match m_Subclient, and SetSubclient edits
 * that record in place. The reader reports what it read and any normalisation to an optional
 * callback. EventLog records each event so the tests can compare the before and after records.
 * Normalisation forces a threshold of at least 1 GiB, an extent of at least 4 MiB and a threshold
 * above the extent, and when any of these fails it resets both sizes to 1 GiB and 4 MiB.
 */
#include <boost/optional.hpp>

#include "context/CFileExtentBackupConfigReader.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTManagementStore.h"
#include "tests/StandInTest.h"

namespace {

using namespace FILEASEXTENTSAPI;

// 2^20 bytes. Sizes in settings and properties are given in MB and are checked here in bytes.
const ULONGLONG MB = 1048576ULL;
const ULONGLONG GB = 1024 * MB;

// Records every event the reader raises, with the records it carried.
struct EventLog {
    struct Seen {
        int type;
        CFileExtentConfiguration config;  // read-from-registry
        CFileExtentConfiguration before;  // normalise
        CFileExtentConfiguration after;
    };
    std::vector<Seen> seen;
    // The type of the argument record depends on m_EventType, so the cast is chosen by that type.
    // The callback returns an error on purpose, and the tests still expect the reader to succeed,
    // which shows the reader ignores what the callback returns.
    CFileExtentBackupConfigReader::Callback callback = [this](CFileExtentBackupConfigEventArgs& event) {
        Seen s{event.m_EventType, {}, {}, {}};
        if (event.m_EventType == FILE_EXTENT_EVENT_READ_FROM_REGISTRY) {
            s.config = static_cast<CFileExtentBackupReadFromRegistryEventArgs*>(event.m_pArgs)->m_Config;
        } else {
            auto* args = static_cast<CFileExtentBackupNormalizeEventArgs*>(event.m_pArgs);
            s.before = args->m_Before;
            s.after = args->m_After;
        }
        seen.push_back(s);
        return FXErrorUtil::ErrorInt(FXLOC, 1, "ignored by the reader");
    };
};

class FileExtentConfigReaderTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        PutSubclient();
    }
    void PutSubclient()
    {
        ZTSubclientRecord record;
        record.tarnholdId = 2;
        record.appId = 45;
        ZTManagementStore::Instance().PutSubclient(record);
    }
    void SetSubclient(const std::function<void(ZTFileExtentProperties&)>& change)
    {
        // Edits the record keyed by 45, the same id the fixture stored and m_Subclient uses.
        ZTManagementStore::Instance().UpdateSubclient(45, [&](ZTSubclientRecord& r) { change(r.fileExtent); });
    }
    ZTConfigStore& Config() { return ZTConfigStore::Instance(); }

    Subclient m_Subclient{2, 45};
    CFileExtentBackupConfigReader m_Reader;
    EventLog m_Events;
};

TEST_F(FileExtentConfigReaderTest, EntryPathCombinesSubclientFlagAndSettings)
{
    struct Case {
        const char* name;
        boost::optional<bool> disabled;  // the subclient property; none: not set (counts as enabled)
        std::vector<std::pair<const char*, long long>> numbers;
        const char* slabs;
        bool enabled, aclOnly;
        ULONGLONG threshold, extent;
        size_t events;
    };
    // Default sizes are a 1 GiB threshold and a 4 MiB extent. A subclient marked disabled gives
    // zeros and no event, unless bEnableFileExtentBackup=1 overrides it. ACL-only keeps the
    // default sizes and raises an event even with the enable flag at 0. An extent of 0 passes
    // through unchanged. 0x100000004 MB does not fit, so the extent stays at 4 MiB. In
    // "x:4096-8192=16:2048-4096=8" the entry x is skipped and the smallest minimum, 2048 MB, gives
    // a 2 GiB threshold.
    const Case cases[] = {
        {"defaults", boost::none, {}, nullptr, true, false, 1 * GB, 4 * MB, 1},
        {"enabled on the subclient", false, {}, nullptr, true, false, 1 * GB, 4 * MB, 1},
        {"disabled on the subclient", true, {}, nullptr, false, false, 0, 0, 0},
        {"setting overrides the subclient", true, {{"bEnableFileExtentBackup", 1}}, nullptr, true, false, 1 * GB, 4 * MB, 1},
        {"switched off", boost::none, {{"bEnableFileExtentBackup", 0}}, nullptr, false, false, 0, 0, 0},
        {"ACL only", boost::none, {{"nACLOnlyBackup", 1}, {"bEnableFileExtentBackup", 0}}, nullptr, false, true,
         1 * GB, 4 * MB, 1},
        {"extent 0 is not normalised", boost::none, {{"nFileExtentBackupExtentSizeInMB", 0}}, nullptr, true, false,
         1 * GB, 0, 1},
        {"extent 64", boost::none, {{"nFileExtentBackupExtentSizeInMB", 64}}, nullptr, true, false, 1 * GB, 64 * MB, 1},
        {"extent too large keeps 4", boost::none, {{"nFileExtentBackupExtentSizeInMB", 0x100000004LL}}, nullptr, true,
         false, 1 * GB, 4 * MB, 1},
        {"negative extent keeps 4", boost::none, {{"nFileExtentBackupExtentSizeInMB", -1}}, nullptr, true, false,
         1 * GB, 4 * MB, 1},
        {"slab minimum 0", boost::none, {}, "0-1024=4", true, false, 0, 4 * MB, 1},
        {"smallest valid slab", boost::none, {}, "x:4096-8192=16:2048-4096=8", true, false, 2 * GB, 4 * MB, 1},
        {"no valid slab", boost::none, {}, "x:y", true, false, 1 * GB, 4 * MB, 1},
    };
    for (const Case& c : cases) {
        // Each case expects none of the earlier cases' settings to be present, so the journal
        // reset and a fresh subclient record come first.
        Calls().Reset();
        PutSubclient();
        SetSubclient([&](ZTFileExtentProperties& p) { p.disabled = c.disabled; });
        for (const auto& n : c.numbers) {
            Config().SetNumber("FileSystemAgent", n.first, n.second);
        }
        if (c.slabs) {
            Config().SetString("FileSystemAgent", "mszFileExtentSlabs", c.slabs);
        }
        CFileExtentConfiguration config;
        // The stale text shows that the reader clears m_Text instead of leaving it as it was.
        config.m_Text = "left over";
        m_Events.seen.clear();
        EXPECT_FALSE(m_Reader.GetFileExtentBackupConfiguration(m_Subclient, config, &m_Events.callback).IsError());
        EXPECT_EQ(c.enabled, config.m_bEnabled) << c.name;
        EXPECT_EQ(c.aclOnly, config.m_bACLOnly) << c.name;
        EXPECT_EQ(c.threshold, config.m_ThresholdFileSize) << c.name;
        EXPECT_EQ(c.extent, config.m_ExtentSize) << c.name;
        EXPECT_EQ("", config.m_Text) << c.name;
        ASSERT_EQ(c.events, m_Events.seen.size()) << c.name;
        if (c.events) {
            const EventLog::Seen& e = m_Events.seen[0];
            EXPECT_EQ(FILE_EXTENT_EVENT_READ_FROM_REGISTRY, e.type);
            EXPECT_EQ(c.enabled, e.config.m_bEnabled) << c.name;
            // The read-from-registry event always carries m_bACLOnly as false, even in the
            // ACL-only case.
            EXPECT_FALSE(e.config.m_bACLOnly) << c.name;  // not carried
            EXPECT_EQ(c.threshold, e.config.m_ThresholdFileSize) << c.name;
            EXPECT_EQ(c.extent, e.config.m_ExtentSize) << c.name;
        }
    }
}

TEST_F(FileExtentConfigReaderTest, SettingsAndRefusedValuesAreLogged)
{
    // A value of 0 is still logged as set, so the log records that the setting is present and does
    // not depend on its value.
    Config().SetNumber("FileSystemAgent", "nACLOnlyBackup", 0);
    Config().SetNumber("FileSystemAgent", "nFileExtentBackupExtentSizeInMB", 0x100000004LL);
    Config().SetString("FileSystemAgent", "mszFileExtentSlabs", "2048-4096=8:bad");
    CFileExtentConfiguration config;
    m_Reader.GetFileExtentBackupConfiguration(m_Subclient, config, nullptr);  // a null callback is fine
    EXPECT_TRUE(m_Log->Contains("The regkey [nACLOnlyBackup] is set, value=[0]", LOG_INFO));
    // The colons in the slab setting are logged as commas. The bad entry gets its own error line.
    EXPECT_TRUE(m_Log->Contains("Registry key [mszFileExtentSlabs] set, value=2048-4096=8,bad", LOG_INFO));
    EXPECT_TRUE(m_Log->Contains("bad", LOG_ERROR));
    EXPECT_TRUE(
        m_Log->Contains("The regkey [nFileExtentBackupExtentSizeInMB] value [4294967300] is out of range", LOG_ERROR));
    EXPECT_EQ(4 * MB, config.m_ExtentSize);
}

TEST_F(FileExtentConfigReaderTest, SubclientFlagCountsUnsetAsEnabledAndFailureAsDisabled)
{
    EXPECT_TRUE(m_Reader.IsFileExtentBackupEnabled(m_Subclient));  // 0x80001: not set
    SetSubclient([](ZTFileExtentProperties& p) { p.disabled = true; });
    EXPECT_FALSE(m_Reader.IsFileExtentBackupEnabled(m_Subclient));
    SetSubclient([](ZTFileExtentProperties& p) { p.disabled = false; });
    EXPECT_TRUE(m_Reader.IsFileExtentBackupEnabled(m_Subclient));

    // Three earlier checks have already called the subclient query, so the fourth call is the one
    // below. It fails with 0x306, which the log shows in decimal as 774, and the failure counts as
    // disabled.
    Calls().FailNth("Subclient::IsFileExtentBackupDisabled", 4, CallFailure{0x306, "db"});
    m_Log->Clear();
    EXPECT_FALSE(m_Reader.IsFileExtentBackupEnabled(m_Subclient));
    EXPECT_TRUE(m_Log->Contains("Failed to get BackupFileAsExtents property from SC. RetCode=[774]", LOG_ERROR));

    // With the subclient failing, the entry path still succeeds and only counts it disabled.
    Calls().FailFrom("Subclient::IsFileExtentBackupDisabled", 5, CallFailure{0x306, "db"});
    CFileExtentConfiguration config;
    EXPECT_FALSE(m_Reader.GetFileExtentBackupConfiguration(m_Subclient, config, nullptr).IsError());
    EXPECT_FALSE(config.m_bEnabled);
}

TEST_F(FileExtentConfigReaderTest, SubclientPropertiesGiveSizesInBytesOrAClearError)
{
    struct Case {
        const char* name;
        boost::optional<bool> asExtents;
        boost::optional<long> bigMB;
        boost::optional<int> extentMB;
        unsigned int code;  // 0: success
        const char* message;
        bool enabled;
        ULONGLONG threshold, extent;
    };
    const Case cases[] = {
        {"off", false, 2048L, 8, 0, nullptr, false, 0, 0},
        {"on", true, 2048L, 8, 0, "ExtentBackupThresholdFileSize=[2048 MB], ExtentBackupExtentSize=[8 MB]", true,
         2 * GB, 8 * MB},
        {"flag not set", boost::none, 2048L, 8, 774, "Failed to get BackupFileAsExtents property from SC. RetCode=[524289]",
         false, 0, 0},
        {"no threshold", true, boost::none, 8, 774, "Failed to get Extent Threshold FileSize property from SC", false, 0, 0},
        {"no extent", true, 2048L, boost::none, 774, "Failed to get ExtentSize property from SC", false, 0, 0},
        {"negative threshold", true, -1L, 8, 87, "Extent Threshold FileSize property out of range [-1 MB]", false, 0, 0},
        {"threshold past 64 bits", true, 1L << 44, 8, 87, "Extent Threshold FileSize property out of range", false, 0, 0},
        {"negative extent", true, 2048L, -4, 87, "ExtentSize property out of range [-4 MB]", false, 0, 0},
    };
    for (const Case& c : cases) {
        SetSubclient([&](ZTFileExtentProperties& p) {
            p.backupFilesAsExtents = c.asExtents;
            p.bigFileSizeMB = c.bigMB;
            p.extentSizeMB = c.extentMB;
        });
        m_Log->Clear();
        CFileExtentConfiguration config;
        // The config starts as enabled with a threshold of 99, so each failure case shows the
        // reader resetting it to disabled with zero sizes.
        config.m_bEnabled = true;
        config.m_ThresholdFileSize = 99;
        CYqError result = m_Reader.GetFileExtentBackupConfigurationFromSC(config, m_Subclient);
        if (c.code == 0) {
            EXPECT_FALSE(result.IsError()) << c.name;
            if (c.message) {
                EXPECT_TRUE(m_Log->Contains(c.message, LOG_INFO)) << c.name;
            }
        } else {
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, c.code)) << c.name << ": " << result.AsString();
            EXPECT_NE(std::string::npos, result.AsString().find(c.message)) << result.AsString();
            EXPECT_TRUE(m_Log->Contains(c.message, LOG_ERROR)) << c.name;
        }
        EXPECT_EQ(c.enabled, config.m_bEnabled) << c.name;
        EXPECT_EQ(c.threshold, config.m_ThresholdFileSize) << c.name;
        EXPECT_EQ(c.extent, config.m_ExtentSize) << c.name;
    }
}

TEST_F(FileExtentConfigReaderTest, NormalisationForcesSoundSizesAndSaysSo)
{
    struct Case {
        ULONGLONG threshold, extent;
        bool changed;
    };
    // The checks are inclusive: a 1 GiB threshold with a 4 MiB extent passes unchanged. A
    // threshold equal to the extent fails, because the threshold must be strictly larger.
    const Case cases[] = {
        {2 * GB, 2 * GB, true},   // threshold not above the extent
        {2 * GB, 8 * MB, false},
        {512 * MB, 8 * MB, true},  // threshold below 1 GiB
        {2 * GB, 1 * MB, true},    // extent below 4 MiB
        {1 * GB, 4 * MB, false},
    };
    for (const Case& c : cases) {
        CFileExtentConfiguration config;
        config.m_bEnabled = false;  // not looked at
        config.m_ThresholdFileSize = c.threshold;
        config.m_ExtentSize = c.extent;
        m_Events.seen.clear();
        EXPECT_FALSE(m_Reader.NormalizeFileExtentBackupConfiguration(config, &m_Events.callback).IsError());
        // When normalisation changes anything, both sizes are reset, not just the one that failed,
        // and a single normalise event records the values before and after.
        EXPECT_EQ(c.changed ? 1 * GB : c.threshold, config.m_ThresholdFileSize);
        EXPECT_EQ(c.changed ? 4 * MB : c.extent, config.m_ExtentSize);
        ASSERT_EQ(c.changed ? 1u : 0u, m_Events.seen.size());
        if (c.changed) {
            EXPECT_EQ(FILE_EXTENT_EVENT_NORMALIZE, m_Events.seen[0].type);
            EXPECT_EQ(c.threshold, m_Events.seen[0].before.m_ThresholdFileSize);
            EXPECT_EQ(c.extent, m_Events.seen[0].before.m_ExtentSize);
            EXPECT_EQ(1 * GB, m_Events.seen[0].after.m_ThresholdFileSize);
            EXPECT_EQ(4 * MB, m_Events.seen[0].after.m_ExtentSize);
        }
    }

    // 100 MB and 1 MB read from the subclient are both below the minimums. The combined call
    // normalises them to 1 GiB and raises one event. The negative size then fails the read, and
    // that error is returned.
    SetSubclient([](ZTFileExtentProperties& p) {
        p.backupFilesAsExtents = true;
        p.bigFileSizeMB = 100;
        p.extentSizeMB = 1;
    });
    CFileExtentConfiguration config;
    m_Events.seen.clear();
    EXPECT_FALSE(m_Reader.GetFileExtentBackupConfigurationFromSCAndNormalize(m_Subclient, config, &m_Events.callback).IsError());
    EXPECT_EQ(1 * GB, config.m_ThresholdFileSize);
    EXPECT_EQ(1u, m_Events.seen.size());
    SetSubclient([](ZTFileExtentProperties& p) { p.bigFileSizeMB = -5; });
    EXPECT_TRUE(m_Reader.GetFileExtentBackupConfigurationFromSCAndNormalize(m_Subclient, config, nullptr).IsError());
}

TEST_F(FileExtentConfigReaderTest, ArchivingVariantUsesItsOwnSettings)
{
    CFileExtentConfiguration config;
    config.m_bEnabled = true;
    // Without bEnableArchiveFileExtentBackup the archive variant turns the config off and raises
    // no event.
    EXPECT_FALSE(m_Reader.GetFileExtentBackupConfigurationForArchiving(config, &m_Events.callback).IsError());
    EXPECT_FALSE(config.m_bEnabled);
    EXPECT_TRUE(m_Events.seen.empty());

    Config().SetNumber("FileSystemAgent", "bEnableArchiveFileExtentBackup", 1);
    // The archive path does not read the backup extent setting, so the 64 set here is ignored and
    // the extent stays at 4 MiB.
    Config().SetNumber("FileSystemAgent", "nFileExtentBackupExtentSizeInMB", 64);  // not read here
    EXPECT_FALSE(m_Reader.GetFileExtentBackupConfigurationForArchiving(config, &m_Events.callback).IsError());
    EXPECT_TRUE(config.m_bEnabled);
    EXPECT_EQ(1 * GB, config.m_ThresholdFileSize);
    EXPECT_EQ(4 * MB, config.m_ExtentSize);
    ASSERT_EQ(1u, m_Events.seen.size());

    Config().SetString("FileSystemAgent", "mszArchiveFileExtentSlabs", "0-10=4:20-30=8");
    // A slab minimum of 0 gives a threshold of 1 byte on the archive path, while the backup path
    // gives 0.
    EXPECT_EQ(1u, m_Reader.GetFileExtentThresholdFileSizeForArchiving());  // a minimum of 0 gives 1 byte
    EXPECT_TRUE(m_Log->Contains("Found registry key [mszArchiveFileExtentSlabs] set, value=0-10=4,20-30=8", LOG_INFO));
    Config().SetString("FileSystemAgent", "mszArchiveFileExtentSlabs", "2048-4096=16");
    EXPECT_EQ(2 * GB, m_Reader.GetFileExtentThresholdFileSizeForArchiving());
    // The map is keyed by each slab's maximum file size, so the 4096 MB bound is the 4 GiB key,
    // which maps to 16 MiB.
    CFileSizeToExtentSizeMap built = m_Reader.GetMaxFileSizeToExtentSizeMapForArchiving();
    EXPECT_EQ(16 * MB, built.at(4 * GB));
    EXPECT_EQ(4u, m_Reader.GetMaxFileSizeToExtentSizeMapDefaultsForArchiving().size());

    CFileExtentCollectConfig collect;
    // The property-file variant returns Win32 error 50.
    EXPECT_TRUE(FXErrorUtil::IsWin32(
        m_Reader.GetFileExtentBackupConfigurationFromSCPropertyFile("/tmp/x", config, collect), 50));
}

TEST_F(FileExtentConfigReaderTest, SlabListsConvertBetweenTextAndEntries)
{
    std::vector<std::string> slabs{"1-2=4", "3-4=8"};
    std::string text = "stale";
    // Converting to text joins entries with commas and replaces the target, and converting back
    // replaces the vector. Empty text gives an empty vector.
    m_Reader.ConvertFileExtentSlabs(slabs, text);
    EXPECT_EQ("1-2=4,3-4=8", text);
    std::vector<std::string> back{"stale"};
    m_Reader.ConvertFileExtentSlabs(text, back);
    EXPECT_EQ(slabs, back);
    m_Reader.ConvertFileExtentSlabs(std::string(), back);
    EXPECT_TRUE(back.empty());
    // The threshold is the smallest slab minimum, here 1 MB. With no slabs it falls back to 1 GiB.
    EXPECT_EQ(1 * MB, m_Reader.GetFileExtentThresholdFileSize(std::string("1-2=4,3-4=8")));
    EXPECT_EQ(1 * GB, m_Reader.GetFileExtentThresholdFileSize(std::string()));

    std::vector<std::string> kept{"kept"};
    Config().SetString("FileSystemAgent", "mszFileExtentSlabs", "");
    // An empty setting returns false and leaves the vector as it was. A non-empty setting replaces
    // the vector's contents.
    EXPECT_FALSE(m_Reader.GetFileExtentSlabsFromRegistry(kept));
    EXPECT_EQ(std::vector<std::string>{"kept"}, kept);
    Config().SetString("FileSystemAgent", "mszFileExtentSlabs", "1-2=4");
    EXPECT_TRUE(m_Reader.GetFileExtentSlabsFromRegistry(kept));
    EXPECT_EQ(std::vector<std::string>{"1-2=4"}, kept);
}

}  // namespace
