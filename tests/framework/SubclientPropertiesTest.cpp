/*
 * Tests how the backup object collects subclient properties under indexing version 2 and writes
 * them as a serialised SubclientConfiguration to SubclientProperties.ztf in the job results
 * directory. It also tests how file extent normalise events are reported to the job manager.
 * EnumerateSubClientProperties must run after PrepareJob and before CreateSubclientPropertiesFile
 * for anything to be collected. ReadBack parses the written file, requires it to round-trip byte
 * for byte, and pulls out the file extent and performance fields. The remaining tests require the
 * file to be replaced whole, to be absent after each failure, and to be refused when no results
 * directory resolves.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <unistd.h>

#include "context/CFileExtentBackupConfigEventArgs.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/messages/PymFileExtentProps.h"
#include "platform/messages/PymSubclientConfiguration.h"
#include "platform/messages/PymSubclientPerformanceProps.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/framework/ContentFixture.h"
#include "tests/framework/FileSizeLimit.h"

namespace {

using Pym::FileExtentProps;
using Pym::SubclientConfiguration;
using Pym::SubclientPerformanceProps;

// What the properties file says, read back through the XML library; -1 for a field the file
// does not hold.
struct FileProperties {
    long long enabled = -1;
    // "(absent)" tells a text field that is missing from one written empty.
    std::string text = "(absent)";
    long long streams = -1;
    long long sameDisk = -1;
    // Number of top-level fields in the configuration; 0 for an empty configuration.
    size_t fields = 0;
};

class SubclientPropertiesTest : public ContentFixture {
protected:
    // Sets the subclient's indexingV2 flag in the management store. It must be called before
    // PrepareJob for the bag to report version 2.
    void UseIndexingV2(bool v2)
    {
        ZTManagementStore::Instance().UpdateSubclient(35, [v2](ZTSubclientRecord& r) { r.indexingV2 = v2; });
    }

    // Where the properties file is expected: a fixed path under the fixture's results base that
    // ends in the subclient id 35.
    std::string PropertiesPath() const { return m_ResultsBase + "/2/35/SubclientProperties.ztf"; }

    // Reads the file back; the test fails when it is not exactly a serialised configuration.
    FileProperties ReadBack(const std::string& path)
    {
        FileProperties read;
        std::string text = ReadFile(path);
        SubclientConfiguration configuration;
        // Deserialising and then serialising again must reproduce the text exactly, which shows
        // the file holds one configuration and nothing after it.
        EXPECT_EQ(0, configuration.deserialize(text)) << text;
        std::string again;
        EXPECT_EQ(0, configuration.serialize(again, false));
        EXPECT_EQ(again, text) << "the file holds more than the record";
        read.fields = configuration.fieldCount();
        FileExtentProps extent;
        // Each nested object is read only if present; if it is absent, its fields keep the
        // defaults of -1 and "(absent)".
        if (configuration.getObjectAccessor(SubclientConfiguration::kFileExtentField,
                                            SubclientConfiguration::kFileExtentTag, extent,
                                            SubclientConfiguration::kFileExtentSchema1,
                                            SubclientConfiguration::kFileExtentSchema2) == 0) {
            extent.getint64(FileExtentProps::kEnabledField, FileExtentProps::kEnabledTag, read.enabled,
                            FileExtentProps::kEnabledSchema1, FileExtentProps::kEnabledSchema2);
            extent.getstring(FileExtentProps::kTextField, FileExtentProps::kTextTag, read.text,
                             FileExtentProps::kTextSchema1, FileExtentProps::kTextSchema2);
        }
        SubclientPerformanceProps performance;
        if (configuration.getObjectAccessor(SubclientConfiguration::kPerformanceField,
                                            SubclientConfiguration::kPerformanceTag, performance,
                                            SubclientConfiguration::kPerformanceSchema1,
                                            SubclientConfiguration::kPerformanceSchema2) == 0) {
            performance.getint64(SubclientPerformanceProps::kStreamCountField,
                                 SubclientPerformanceProps::kStreamCountTag, read.streams,
                                 SubclientPerformanceProps::kStreamCountSchema1,
                                 SubclientPerformanceProps::kStreamCountSchema2);
            performance.getint64(SubclientPerformanceProps::kSameDiskField, SubclientPerformanceProps::kSameDiskTag,
                                 read.sameDisk, SubclientPerformanceProps::kSameDiskSchema1,
                                 SubclientPerformanceProps::kSameDiskSchema2);
        }
        return read;
    }
};

TEST_F(SubclientPropertiesTest, UnderIndexingVersion1NothingIsCollected)
{
    // Without UseIndexingV2 the subclient stays on version 1. There, enumeration succeeds without
    // collecting anything and without asking for the file extent option.
    PrepareJob();
    Calls().ClearJournal();
    ASSERT_FALSE(m_Backup->EnumerateSubClientProperties().IsError());
    EXPECT_FALSE(m_Backup->Bag().IsFileExtentSCPropertyCollected());
    EXPECT_FALSE(m_Backup->Bag().IsSubclientPropertiesCollected());
    EXPECT_EQ(0u, Calls().Count("Subclient::IsFileExtentBackupDisabled"));
}

TEST_F(SubclientPropertiesTest, UnderIndexingVersion2TheFileHoldsTheCollectedProperties)
{
    // Each case sets three optional subclient settings, where none means unset, and gives what the
    // file must then hold. An unset extent flag is written as enabled (1), an unset stream count
    // as 0, and a same-disk option whose read fails as 0.
    struct Case {
        const char* name;
        boost::optional<bool> disabled;
        boost::optional<bool> sameDisk;
        boost::optional<int> streams;
        bool sameDiskFails;
        long long enabled;
        long long sameDiskWritten;
        long long streamsWritten;
    };
    const std::vector<Case> cases = {
        {"extents on by default", boost::none, true, 4, false, 1, 1, 4},
        {"extents disabled", true, false, 2, false, 0, 0, 2},
        {"same-disk option unreadable, stream count unset", false, true, boost::none, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTManagementStore::Instance().UpdateSubclient(35, [&c](ZTSubclientRecord& r) {
            r.fileExtent.disabled = c.disabled;
            r.readOnSameDisk = c.sameDisk;
            r.maxStreams = c.streams;
        });
        UseIndexingV2(true);
        m_Backup.reset(new TestBackup);
        PrepareJob();
        // Version 2 is required before enumerating, otherwise nothing would be collected, as the
        // first test shows.
        ASSERT_EQ(2, m_Backup->Bag().GetIndexingVersion());
        ASSERT_FALSE(m_Backup->EnumerateSubClientProperties().IsError());
        EXPECT_TRUE(m_Backup->Bag().IsFileExtentSCPropertyCollected());
        EXPECT_TRUE(m_Backup->Bag().IsSubclientPropertiesCollected());

        // The failure is scripted after enumeration and still shows in the file, so the same-disk
        // option is read while the file is created.
        if (c.sameDiskFails) {
            const char* getter = "Subclient::getReadOnSamePhysicalDisk";
            Calls().FailNth(getter, Calls().Count(getter) + 1);
        }
        // The log is cleared so that only an error from creating the file is counted below.
        m_Log->Clear();
        // The path starts out "stale" to show that the call overwrites it with the file's path.
        std::string path = "stale";
        CYqError result = m_Backup->CreateSubclientPropertiesFile(path);
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(PropertiesPath(), path);
        FileProperties read = ReadBack(path);
        // Two fields: the file extent object and the performance object, both present in every
        // case.
        EXPECT_EQ(2u, read.fields);
        EXPECT_EQ(c.enabled, read.enabled);
        // The extent text is written empty, not left out.
        EXPECT_EQ("", read.text);
        EXPECT_EQ(c.streamsWritten, read.streams);
        EXPECT_EQ(c.sameDiskWritten, read.sameDisk);
        EXPECT_EQ(c.sameDiskFails ? 1u : 0u,
                  Lines("Error in getting the option to read on the same physical disk", LOG_ERROR).size());
    }
}

TEST_F(SubclientPropertiesTest, WithoutTheFileExtentPropertyTheFileHoldsAnEmptyConfiguration)
{
    // Neither version 2 nor enumeration here, so nothing is collected and the file holds a
    // configuration with no fields.
    PrepareJob();
    std::string path;
    ASSERT_FALSE(m_Backup->CreateSubclientPropertiesFile(path).IsError());
    FileProperties read = ReadBack(path);
    EXPECT_EQ(0u, read.fields);
}

TEST_F(SubclientPropertiesTest, AnOlderFileOrAPlantedLinkIsReplacedWhole)
{
    PrepareJob();
    std::string dir;
    // The results path is resolved first because the file and the link below are planted in that
    // directory.
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(dir, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());
    std::string victim = m_Results.Path() + "/victim";
    std::ofstream(victim) << "precious";
    std::string expected;
    // Each replaced file must hold exactly what an empty configuration serialises to.
    ASSERT_EQ(0, SubclientConfiguration().serialize(expected, false));

    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "older file");
        // Each round removes whatever the previous round left at the path.
        unlink(PropertiesPath().c_str());
        if (link) {
            // A symbolic link to the victim: writing through it would change the victim, which
            // must still read "precious" afterwards.
            ASSERT_EQ(0, symlink(victim.c_str(), PropertiesPath().c_str()));
        } else {
            // An older file far longer than the new content, so a write that did not truncate
            // would leave trailing bytes and fail the comparison.
            std::ofstream(PropertiesPath()) << std::string(20000, ' ') << "<stale/>";
        }
        std::string path;
        ASSERT_FALSE(m_Backup->CreateSubclientPropertiesFile(path).IsError());
        // The path must now be a regular file, not the link.
        EXPECT_TRUE(IsRegularFile(path));
        EXPECT_EQ(expected, ReadFile(path));
        EXPECT_EQ("precious", ReadFile(victim));
    }
}

TEST_F(SubclientPropertiesTest, EachFailureLeavesNoPropertiesFile)
{
    PrepareJob();
    std::string dir;
    ASSERT_FALSE(m_Backup->GetFileSystemJobResultsPath(dir, ZTFSS_JOB_RESULTS_PATH_APPLICATION).IsError());

    {
        SCOPED_TRACE("serialisation");
        // The serialize call fails with a scripted code and text, and the error must quote the XML
        // string it tried.
        Calls().FailNth("QMMessageBase::serialize", Calls().Count("QMMessageBase::serialize") + 1,
                        CallFailure{13, "x"});
        std::string path;
        CYqError result = m_Backup->CreateSubclientPropertiesFile(path);
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, "Failed to serialize XML. XMLString=[")) << result.AsString();
        EXPECT_FALSE(IsRegularFile(PropertiesPath()));
    }
    {
        SCOPED_TRACE("write");
        std::string path;
        CYqError result;
        {
            // The file size limit holds only inside this block, so the write fails with EFBIG and
            // the checks below run without the limit. The partly written file must not remain.
            FileSizeLimit limit(10);
            result = m_Backup->CreateSubclientPropertiesFile(path);
        }
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EFBIG)) << result.AsString();
        EXPECT_TRUE(Says(result, "Failed to write file [" + PropertiesPath() + "]")) << result.AsString();
        EXPECT_FALSE(IsRegularFile(PropertiesPath()));
    }
    {
        SCOPED_TRACE("what stands at the path cannot be removed");
        // A directory at the path cannot be removed as a file, so the error quotes
        // strerror(EISDIR) along with the path.
        ASSERT_EQ(0, mkdir(PropertiesPath().c_str(), 0700));
        std::string path;
        CYqError result = m_Backup->CreateSubclientPropertiesFile(path);
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, "Failed to delete Subclient properties file. FilePath=[" + PropertiesPath() +
                                     "], Error=[" + strerror(EISDIR) + "]."))
            << result.AsString();
        // Removed again so the directory does not stay behind after the case.
        rmdir(PropertiesPath().c_str());
    }
    {
        SCOPED_TRACE("an empty path");
        SubclientConfiguration configuration;
        // An empty file name is refused with code 87 before anything is written.
        CYqError result = m_Backup->XMLSerializeToFile("", configuration);
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(result, 87));
        EXPECT_TRUE(Says(result, "Invalid Parameter[FileName is empty]"));
    }
}

TEST_F(SubclientPropertiesTest, WithoutAResolvedResultsDirectoryNoFileIsWritten)
{
    // Client host1 loses its results directory before the job is prepared, so no path can be
    // resolved and no file is written.
    ZTClientRecord client = *ZTManagementStore::Instance().GetClient("host1");
    client.jobResultsDirectory = boost::none;
    ZTManagementStore::Instance().PutClient(client);
    PrepareJob();
    std::string path;
    CYqError result = m_Backup->CreateSubclientPropertiesFile(path);
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(Says(result, "Failed to get job results directory.")) << result.AsString();
}

TEST_F(SubclientPropertiesTest, ANormalisedConfigurationIsReportedInWholeMegabytes)
{
    using namespace FILEASEXTENTSAPI;
    struct Case {
        unsigned long long beforeThreshold, beforeExtent, afterThreshold, afterExtent;
        const char* numbers;
    };
    // Sizes are byte counts built by shifts; 512ULL << 20 is reported as 512 MB. The second case
    // shows fractions being dropped: (3 << 20) - 1 bytes reports as 2 MB, (1 << 20) + 1 as 1 MB,
    // and 1 << 30 as 1024 MB.
    const Case cases[] = {
        {512ULL << 20, 2ULL << 20, 1024ULL << 20, 4ULL << 20, "[1024 MB]|[4 MB]|[512 MB]|[2 MB]"},
        {(3ULL << 20) - 1, (1ULL << 20) + 1, 1ULL << 30, 4ULL << 20, "[1024 MB]|[4 MB]|[2 MB]|[1 MB]"},
    };
    for (const Case& c : cases) {
        CFileExtentBackupNormalizeEventArgs args;
        args.m_Before.m_ThresholdFileSize = c.beforeThreshold;
        args.m_Before.m_ExtentSize = c.beforeExtent;
        args.m_After.m_ThresholdFileSize = c.afterThreshold;
        args.m_After.m_ExtentSize = c.afterExtent;
        CFileExtentBackupConfigEventArgs event;
        event.m_EventType = FILE_EXTENT_EVENT_NORMALIZE;
        event.m_pArgs = &args;
        ASSERT_FALSE(m_Backup->OnFileExtentBackupConfigEventCallback(event).IsError());
    }
    // A read-from-registry event is passed too and must add no job manager event, so exactly the
    // two normalise events are recorded.
    CFileExtentBackupReadFromRegistryEventArgs read;
    CFileExtentBackupConfigEventArgs readEvent;
    readEvent.m_EventType = FILE_EXTENT_EVENT_READ_FROM_REGISTRY;
    readEvent.m_pArgs = &read;
    ASSERT_FALSE(m_Backup->OnFileExtentBackupConfigEventCallback(readEvent).IsError());

    std::vector<ZTJMRecord> events = ZTJobManagerStore::Instance().Records(ZTJMRecord::Event);
    ASSERT_EQ(2u, events.size());
    // Events are matched to cases by index, so they must be recorded in the order the callbacks
    // ran.
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(0x13000359, events[i].code);
        EXPECT_EQ(ZTJM_EVENT_INFO, events[i].kind);
        ASSERT_EQ(1u, events[i].args.size());
        std::vector<std::string> numbers;
        std::string text = events[i].args[0];
        // The expected numbers split into after-threshold, after-extent, before-threshold and
        // before-extent, the order in which the message quotes them.
        FXString::Split(cases[i].numbers, "|", numbers);
        EXPECT_EQ("Resetting the file extent backup configuration to ExtentBackupThresholdFileSize=" + numbers[0] +
                      ", ExtentBackupExtentSize=" + numbers[1] + ", supplied ExtentBackupThresholdFileSize=" +
                      numbers[2] + ", ExtentBackupExtentSize=" + numbers[3],
                  text);
    }
}

}  // namespace
