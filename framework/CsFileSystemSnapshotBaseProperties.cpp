// The subclient properties: the file-extent and performance properties of the subclient,
// collected under indexing version 2 and written as one XML message record into
// "SubclientProperties.ztf" in the job results directory.

#include "CsFileSystemSnapshotBase.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "context/CFileExtentBackupConfigReader.h"
#include "platform/management/AutoStreamHandler.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/jobmanager/EvEvent.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"
#include "platform/messages/PymFileExtentProps.h"
#include "platform/messages/PymSubclientConfiguration.h"
#include "platform/messages/PymSubclientPerformanceProps.h"
#include "platform/core/auto_handle.h"

namespace {
// The event ID sent with the normalisation message from OnFileExtentBackupConfigEventCallback.
const int kFileExtentNormalizedEvent = 0x13000359;
// Appended to the application-kind results directory by CreateSubclientPropertiesFile.
const char* const kPropertiesFileName = "SubclientProperties.ztf";

// The shift truncates rather than rounds. For example, 3,145,728 bytes gives 3, while 1,048,575
// bytes gives 0.
unsigned long long Megabytes(unsigned long long bytes) { return bytes >> 20; }

// Every failed field set shares this message. The field number tells which set failed, and the ZT
// result code is kept.
CYqError RecordError(const FXCodeLocation& location, int code, const char* record, int field)
{
    return FXErrorUtil::ErrorZTResult(location, code, "Failed to set field %d of the %s record.", field, record);
}
}  // namespace

CYqError CsFileSystemSnapshotBase::EnumerateSubClientProperties()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // The file-extent property is collected only under indexing version 2. For version 1, nothing
    // is read and the collected flags stay as they were.
    if (bag.GetIndexingVersion() == 2) {
        CYqError result = EnumerateFileExtentSCProperty();
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // The file-extent property is currently the only one that IsAnySubclientPropertyCollected
    // counts.
    if (IsAnySubclientPropertyCollected()) {
        bag.SetSubclientPropertiesCollected(true);
        ZTLOG(LOG_TRACE, "Subclient property collected");
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::EnumerateFileExtentSCProperty()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (bag.m_pSubclient == nullptr) {
        // The job-objects step guarantees a subclient; a caller that skipped it gets an error.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }
    // The lambda captures this, so each event the reader raises during the call reaches
    // OnFileExtentBackupConfigEventCallback on this object.
    FILEASEXTENTSAPI::CFileExtentBackupConfigCallback callback =
        [this](FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs& event) {
            return OnFileExtentBackupConfigEventCallback(event);
        };
    FILEASEXTENTSAPI::CFileExtentBackupConfigReader reader;
    // The configuration lands in the snap bag, where PopulateFileExtentPropertyIfCollected reads
    // it later.
    CYqError result = reader.GetFileExtentBackupConfiguration(
        *bag.m_pSubclient, m_ptrSnapBag->m_SubclientProperties.m_FileExtentConfig, &callback);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The flag is set only after a successful read. The populate step checks this flag before it
    // touches the configuration.
    bag.SetFileExtentSCPropertyCollected(true);
    ZTLOG(LOG_TRACE, "FileExtent subclient property collected");
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::OnFileExtentBackupConfigEventCallback(
    FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs& event)
{
    // Any event other than normalisation, and a normalisation event with no arguments, is passed
    // over with success.
    if (event.m_EventType != FILEASEXTENTSAPI::FILE_EXTENT_EVENT_NORMALIZE || event.m_pArgs == nullptr) {
        return CYqError::Success();
    }
    const FILEASEXTENTSAPI::CFileExtentBackupNormalizeEventArgs& args =
        *static_cast<const FILEASEXTENTSAPI::CFileExtentBackupNormalizeEventArgs*>(event.m_pArgs);
    // The new sizes are listed first and the supplied ones second. For example, an after-threshold
    // of 104,857,600 bytes is shown as 100 MB.
    std::string text = FXString::Format(
        "Resetting the file extent backup configuration to ExtentBackupThresholdFileSize=[%llu MB], "
        "ExtentBackupExtentSize=[%llu MB], supplied ExtentBackupThresholdFileSize=[%llu MB], "
        "ExtentBackupExtentSize=[%llu MB]",
        Megabytes(args.m_After.m_ThresholdFileSize), Megabytes(args.m_After.m_ExtentSize),
        Megabytes(args.m_Before.m_ThresholdFileSize), Megabytes(args.m_Before.m_ExtentSize));
    // The text is streamed into the sender and raised as an info event with the ID above.
    EvEvent sender;
    sender << text.c_str();
    sender.InfoEvent(kFileExtentNormalizedEvent, 0, 0);
    return CYqError::Success();
}

bool CsFileSystemSnapshotBase::IsAnySubclientPropertyCollected()
{
    return m_ptrJobBag->IsFileExtentSCPropertyCollected();
}

CYqError CsFileSystemSnapshotBase::PopulateFileExtentPropertyIfCollected(Pym::SubclientConfiguration& configuration)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // If nothing was collected, the configuration stays empty. CreateSubclientPropertiesFile still
    // writes it to the file as an empty record.
    if (!bag.IsFileExtentSCPropertyCollected()) {
        return CYqError::Success();
    }
    // A record that lost a field would still serialise as a complete one, so every set counts.
    const FILEASEXTENTSAPI::CFileExtentConfiguration& extentConfig =
        m_ptrSnapBag->m_SubclientProperties.m_FileExtentConfig;
    {
        // Each record is filled first and then attached to the configuration, so a failed field
        // set never reaches the configuration.
        Pym::FileExtentProps extent;
        int code = extent.setint64(Pym::FileExtentProps::kEnabledField, Pym::FileExtentProps::kEnabledTag,
                                   extentConfig.m_bEnabled ? 1 : 0, Pym::FileExtentProps::kEnabledSchema1,
                                   Pym::FileExtentProps::kEnabledSchema2);
        if (code != 0) {
            return RecordError(FXLOC, code, "file-extent", Pym::FileExtentProps::kEnabledField);
        }
        code = extent.setstring(Pym::FileExtentProps::kTextField, Pym::FileExtentProps::kTextTag, extentConfig.m_Text,
                                Pym::FileExtentProps::kTextSchema1, Pym::FileExtentProps::kTextSchema2);
        if (code != 0) {
            return RecordError(FXLOC, code, "file-extent", Pym::FileExtentProps::kTextField);
        }
        code = configuration.setObjectAccessor(
            Pym::SubclientConfiguration::kFileExtentField, Pym::SubclientConfiguration::kFileExtentTag, extent,
            Pym::SubclientConfiguration::kFileExtentSchema1, Pym::SubclientConfiguration::kFileExtentSchema2);
        if (code != 0) {
            return RecordError(FXLOC, code, "subclient configuration", Pym::SubclientConfiguration::kFileExtentField);
        }
    }

    Subclient* subclient = bag.m_pSubclient;
    bool sameDisk = false;
    // A missing subclient and a failed read are treated the same: reading on the same disk counts
    // as off.
    if (subclient == nullptr || subclient->getReadOnSamePhysicalDisk(sameDisk, nullptr) != 0) {
        ZTLOG(LOG_ERROR, "Error in getting the option to read on the same physical disk");
        sameDisk = false;
    }
    int streams = 0;
    // streams starts at 0 and is written as whatever GetMaxNumberOfStreams leaves in it.
    AutoStreamHandler::GetMaxNumberOfStreams(subclient, streams, false, 0, 0, nullptr);
    {
        Pym::SubclientPerformanceProps performance;
        int code = performance.setint64(
            Pym::SubclientPerformanceProps::kStreamCountField, Pym::SubclientPerformanceProps::kStreamCountTag, streams,
            Pym::SubclientPerformanceProps::kStreamCountSchema1, Pym::SubclientPerformanceProps::kStreamCountSchema2);
        if (code != 0) {
            return RecordError(FXLOC, code, "performance", Pym::SubclientPerformanceProps::kStreamCountField);
        }
        code = performance.setint64(Pym::SubclientPerformanceProps::kSameDiskField,
                                    Pym::SubclientPerformanceProps::kSameDiskTag, sameDisk ? 1 : 0,
                                    Pym::SubclientPerformanceProps::kSameDiskSchema1,
                                    Pym::SubclientPerformanceProps::kSameDiskSchema2);
        if (code != 0) {
            return RecordError(FXLOC, code, "performance", Pym::SubclientPerformanceProps::kSameDiskField);
        }
        code = configuration.setObjectAccessor(
            Pym::SubclientConfiguration::kPerformanceField, Pym::SubclientConfiguration::kPerformanceTag, performance,
            Pym::SubclientConfiguration::kPerformanceSchema1, Pym::SubclientConfiguration::kPerformanceSchema2);
        if (code != 0) {
            return RecordError(FXLOC, code, "subclient configuration", Pym::SubclientConfiguration::kPerformanceField);
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::XMLSerializeToFile(const std::string& path,
                                                      Pym::SubclientConfiguration& configuration)
{
    ZTLOG_TRACE_IN();
    // An empty path is rejected before any serialising or opening is done.
    if (path.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Invalid Parameter[FileName is empty]");
    }
    std::string text;
    int code = configuration.serialize(text, false);
    if (code != 0) {
        return FXErrorUtil::ErrorZTResult(FXLOC, code, "Failed to serialize XML. XMLString=[%s]", text.c_str());
    }

    // Truncated, so that no byte of an older, longer file survives.
    auto_handle file(OpenJobResultsFile(path));
    // A negative handle means the open failed. errno still holds the reason at this point.
    if (file.get() < 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to open file [%s]", path.c_str());
    }
    const char* data = text.data();
    size_t left = text.size();
    // Short writes are resumed from where they stopped. For example, 10,000 bytes may go out as
    // 4,096 and then 5,904.
    while (left > 0) {
        ssize_t written = write(file.get(), data, left);
        // A write interrupted by a signal before it moved any data is retried with the same
        // pointer and count.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 is reported as EIO, since repeating it could loop forever.
        if (written <= 0) {
            int error = written < 0 ? errno : EIO;
            // The file is closed before it is removed, so no open handle remains on the removed
            // file.
            file.reset();
            // A partial record is no properties file: nothing may take it for one.
            PrivateFile::Remove(path);
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to write file [%s]", path.c_str());
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // The last chance to hear of a write that did not reach the disk.
    if (close(file.release()) != 0) {
        // errno is saved first, because PrivateFile::Remove may change it.
        int error = errno;
        PrivateFile::Remove(path);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to write file [%s]", path.c_str());
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateSubclientPropertiesFile(std::string& path)
{
    ZTLOG_TRACE_IN();
    // The application kind places the file under the Tarnhold and app folders, unless a directory
    // is already stored in the bag.
    CYqError result = GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to get job results directory.");
    }
    result = FXPath::Append(path, kPropertiesFileName, 0);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // Whatever stands at the path goes, a link as the link itself, and only through folders
    // that no one else can swap: a planted link on the way must not delete a victim elsewhere.
    if (int error = PrivateFile::Remove(path)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error,
                                       "Failed to delete Subclient properties file. FilePath=[%s], Error=[%s].",
                                       path.c_str(), strerror(error));
    }

    // The old file is removed before the configuration is built. If a populate or write step
    // fails, the job is left without a properties file.
    Pym::SubclientConfiguration configuration;
    result = PopulateFileExtentPropertyIfCollected(configuration);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = XMLSerializeToFile(path, configuration);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    ZTLOG(LOG_TRACE, "Subclient property file created. Path=[%s]", path.c_str());
    return CYqError::Success();
}
