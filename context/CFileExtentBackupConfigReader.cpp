/*
 * Reads the settings for backing up files as extents from the subclient properties and from the
 * configuration store's FileSystemAgent section. The result is a CFileExtentConfiguration holding
 * an enabled flag, an ACL-only flag, a threshold file size and an extent size in bytes. The store
 * path starts from the subclient's enabled flag and lets the store's switches override it. The
 * subclient path reads the flag and sizes directly, then may normalise them to defaults. An
 * optional callback sees the flag and sizes. The archiving path reads its own switch and slab
 * list.
 */
#include "CFileExtentBackupConfigReader.h"

#include <limits>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"

namespace FILEASEXTENTSAPI {

namespace {
const char* const kSection = "FileSystemAgent";
const char* const kACLOnly = "nACLOnlyBackup";
const char* const kEnable = "bEnableFileExtentBackup";
const char* const kSlabs = "mszFileExtentSlabs";
const char* const kExtentSizeMB = "nFileExtentBackupExtentSizeInMB";
const char* const kArchiveEnable = "bEnableArchiveFileExtentBackup";
const char* const kArchiveSlabs = "mszArchiveFileExtentSlabs";

// Reads a switch at full width, so that 2^32 is on and not its low bits' 0; the value is logged
// when the key is there.
void ReadSetting(ZTPlatformInfo& info, const char* key, unsigned long& value)
{
    if (info.getNumber(kSection, key, &value) != 0) {
        ZTLOG(LOG_INFO, "The regkey [%s] is set, value=[%lu]", key, value);
    }
}

// Reads a megabyte count. A value that does not fit in 32 bits is refused and the default kept:
// cutting it to its low bits would turn a huge (or negative) setting into an unrelated size.
void ReadMegabytes(ZTPlatformInfo& info, const char* key, unsigned int& value)
{
    unsigned long wide = 0;
    if (info.getNumber(kSection, key, &wide) == 0) {
        return;
    }
    if (wide > std::numeric_limits<unsigned int>::max()) {
        ZTLOG(LOG_ERROR, "The regkey [%s] value [%lu] is out of range; keeping [%u] MB", key, wide, value);
        return;
    }
    value = static_cast<unsigned int>(wide);
    ZTLOG(LOG_INFO, "The regkey [%s] is set, value=[%d]", key, static_cast<int>(value));
}

// Only the flag and the two sizes travel in an event record.
CFileExtentConfiguration EventCopy(bool enabled, ULONGLONG threshold, ULONGLONG extent)
{
    CFileExtentConfiguration copy;
    copy.m_bEnabled = enabled;
    copy.m_ThresholdFileSize = threshold;
    copy.m_ExtentSize = extent;
    return copy;
}
}  // namespace

void CFileExtentBackupConfigReader::Raise(Callback* callback, int type, void* args)
{
    // With no callback pointer, or an empty std::function, no event is raised. Otherwise the event
    // lives on this frame, and the CYqError the callback returns is not used.
    if (callback == nullptr || !*callback) {
        return;
    }
    CFileExtentBackupConfigEventArgs event;
    event.m_EventType = type;
    event.m_pArgs = args;
    (*callback)(event);
}

CYqError CFileExtentBackupConfigReader::GetFileExtentBackupConfiguration(Subclient& subclient,
                                                                         CFileExtentConfiguration& config,
                                                                         Callback* callback)
{
    // The result starts from a reset configuration whose enabled flag comes from the subclient,
    // and the store read then refines it. A store failure is only logged; the caller always gets
    // success with whatever the read left in config.
    config.Reset();
    config.m_bEnabled = IsFileExtentBackupEnabled(subclient);
    CYqError result = GetFileExtentBackupConfigurationFromRegistry(config, callback);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Failed to read FileExtentBackup config data from registry, error=%s",
              result.AsString().c_str());
    }
    return CYqError::Success();
}

bool CFileExtentBackupConfigReader::IsFileExtentBackupEnabled(Subclient& subclient)
{
    // Starts as disabled. A non-zero code other than the not-set one is logged, and the flag is
    // then read as the call left it.
    bool disabled = true;
    int rc = subclient.IsFileExtentBackupDisabled(disabled, nullptr);
    if (rc == 0x80001) {  // the property is not set: the feature is on by default
        disabled = false;
    } else if (rc != 0) {
        ZTLOG(LOG_ERROR, "Failed to get BackupFileAsExtents property from SC. RetCode=[%d]", rc);
    }
    return !disabled;
}

CYqError CFileExtentBackupConfigReader::GetFileExtentBackupConfigurationFromRegistry(CFileExtentConfiguration& config,
                                                                                     Callback* callback)
{
    ZTPlatformInfo info;
    unsigned long aclOnly = 0;
    // The store's switch defaults to the subclient's answer: a missing key keeps that answer, and
    // a present key overrides it either way.
    unsigned long enable = config.m_bEnabled ? 1 : 0;
    ReadSetting(info, kACLOnly, aclOnly);
    ReadSetting(info, kEnable, enable);
    // The configuration is reset to disabled only when both switches are off. ACL-only on its own
    // still fills the sizes, with enabled false.
    if (aclOnly == 0 && enable == 0) {
        config.Reset();
        return CYqError::Success();
    }

    std::vector<std::string> slabs;
    // The slab list is logged joined with commas. A missing or empty list leaves slabs empty,
    // which yields the default threshold below.
    if (GetFileExtentSlabsFromRegistry(slabs)) {
        std::string joined;
        ConvertFileExtentSlabs(slabs, joined);
        ZTLOG(LOG_INFO, "Registry key [%s] set, value=%s", kSlabs, joined.c_str());
    }
    ULONGLONG threshold = GetFileExtentThresholdFileSize(slabs);
    unsigned int extentMB = 4;
    ReadMegabytes(info, kExtentSizeMB, extentMB);

    config.m_bEnabled = enable != 0;
    config.m_bACLOnly = aclOnly != 0;
    config.m_ThresholdFileSize = threshold;
    // The megabyte count is widened to 64 bits before the multiply, so any 32-bit count fits. For
    // example, the default 4 gives 4 * FILE_EXTENT_MB bytes.
    config.m_ExtentSize = static_cast<ULONGLONG>(extentMB) * FILE_EXTENT_MB;

    // The event record carries the enabled flag and the two sizes, not the ACL-only flag.
    CFileExtentBackupReadFromRegistryEventArgs args;
    args.m_Config = EventCopy(config.m_bEnabled, config.m_ThresholdFileSize, config.m_ExtentSize);
    Raise(callback, FILE_EXTENT_EVENT_READ_FROM_REGISTRY, &args);
    return CYqError::Success();
}

CYqError CFileExtentBackupConfigReader::GetFileExtentBackupConfigurationFromSC(CFileExtentConfiguration& config,
                                                                               Subclient& subclient)
{
    config.Reset();
    bool asExtents = false;
    // A failed property read returns a no-results error, and config stays as reset above, that is,
    // disabled.
    int rc = subclient.getBackupFilesAsExtents(asExtents, nullptr);
    if (rc != 0) {
        ZTLOG(LOG_ERROR, "Failed to get BackupFileAsExtents property from SC. RetCode=[%d]", rc);
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_NO_RESULTS, "Failed to get BackupFileAsExtents property from SC. RetCode=[%d]",
                                       rc);
    }
    // With the feature off, success is returned with the reset, disabled configuration, and the
    // size properties are never read.
    if (!asExtents) {
        return CYqError::Success();
    }
    long bigFileSizeMB = 0;
    rc = subclient.getBigFileSize(bigFileSizeMB, nullptr);
    if (rc != 0) {
        ZTLOG(LOG_ERROR, "Failed to get Extent Threshold FileSize property from SC. RetCode=[%d]", rc);
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_NO_RESULTS,
                                       "Failed to get Extent Threshold FileSize property from SC. RetCode=[%d]", rc);
    }
    int extentSizeMB = 0;
    rc = subclient.getExtentSize(extentSizeMB, nullptr);
    if (rc != 0) {
        ZTLOG(LOG_ERROR, "Failed to get ExtentSize property from SC. RetCode=[%d]", rc);
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_NO_RESULTS, "Failed to get ExtentSize property from SC. RetCode=[%d]", rc);
    }
    // A negative count, or one whose byte value does not fit, would wrap into an unrelated size.
    const ULONGLONG largestMB = std::numeric_limits<ULONGLONG>::max() / FILE_EXTENT_MB;
    // Because largestMB is the maximum divided by FILE_EXTENT_MB, any count at or below it
    // multiplies without overflow.
    if (bigFileSizeMB < 0 || static_cast<ULONGLONG>(bigFileSizeMB) > largestMB) {
        ZTLOG(LOG_ERROR, "Extent Threshold FileSize property out of range [%ld MB]", bigFileSizeMB);
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Extent Threshold FileSize property out of range [%ld MB]",
                                       bigFileSizeMB);
    }
    if (extentSizeMB < 0) {
        ZTLOG(LOG_ERROR, "ExtentSize property out of range [%d MB]", extentSizeMB);
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "ExtentSize property out of range [%d MB]", extentSizeMB);
    }
    // ACL-only is always false on this path.
    config.m_bEnabled = true;
    config.m_bACLOnly = false;
    config.m_ThresholdFileSize = static_cast<ULONGLONG>(bigFileSizeMB) * FILE_EXTENT_MB;
    config.m_ExtentSize = static_cast<ULONGLONG>(extentSizeMB) * FILE_EXTENT_MB;
    ZTLOG(LOG_INFO,
          "Backup files in extents feature is turned on. ExtentBackupThresholdFileSize=[%ld MB], "
          "ExtentBackupExtentSize=[%d MB]",
          bigFileSizeMB, extentSizeMB);
    return CYqError::Success();
}

CYqError CFileExtentBackupConfigReader::GetFileExtentBackupConfigurationFromSCAndNormalize(
    Subclient& subclient, CFileExtentConfiguration& config, Callback* callback)
{
    // An error from the read is returned with this frame pushed, and no event is raised.
    // Normalisation runs only when the subclient turned the feature on.
    CYqError result = GetFileExtentBackupConfigurationFromSC(config, subclient);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (config.m_bEnabled) {
        result = NormalizeFileExtentBackupConfiguration(config, callback);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

CYqError CFileExtentBackupConfigReader::NormalizeFileExtentBackupConfiguration(CFileExtentConfiguration& config,
                                                                               Callback* callback)
{
    // The sizes are kept only when all three tests hold; otherwise both are replaced together. For
    // example, a threshold equal to the extent size fails the last test, so both become the
    // defaults.
    if (config.m_ThresholdFileSize >= FILE_EXTENT_DEFAULT_THRESHOLD &&
        config.m_ExtentSize >= FILE_EXTENT_DEFAULT_EXTENT_SIZE && config.m_ThresholdFileSize > config.m_ExtentSize) {
        return CYqError::Success();
    }
    // The event is raised before config changes, carrying the supplied sizes as before and the
    // defaults as after.
    CFileExtentBackupNormalizeEventArgs args;
    args.m_Before = EventCopy(config.m_bEnabled, config.m_ThresholdFileSize, config.m_ExtentSize);
    args.m_After = EventCopy(config.m_bEnabled, FILE_EXTENT_DEFAULT_THRESHOLD, FILE_EXTENT_DEFAULT_EXTENT_SIZE);
    Raise(callback, FILE_EXTENT_EVENT_NORMALIZE, &args);
    config.m_ThresholdFileSize = FILE_EXTENT_DEFAULT_THRESHOLD;
    config.m_ExtentSize = FILE_EXTENT_DEFAULT_EXTENT_SIZE;
    return CYqError::Success();
}

CYqError CFileExtentBackupConfigReader::GetFileExtentBackupConfigurationFromSCPropertyFile(
    const std::string&, CFileExtentConfiguration&, CFileExtentCollectConfig&)
{
    // Always returns the not-supported error and leaves its arguments as they are.
    return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_NOT_SUPPORTED);
}

CYqError CFileExtentBackupConfigReader::GetFileExtentBackupConfigurationForArchiving(CFileExtentConfiguration& config,
                                                                                     Callback* callback)
{
    config.Reset();
    ZTPlatformInfo info;
    unsigned long enable = 0;
    // The lookup's return value is ignored: a missing key leaves enable at 0, so the feature stays
    // off.
    info.getNumber(kSection, kArchiveEnable, &enable);
    if (enable == 0) {
        return CYqError::Success();
    }
    config.m_bEnabled = true;
    config.m_ThresholdFileSize = GetFileExtentThresholdFileSizeForArchiving();
    // The archiving extent size is always the default; only the threshold comes from the slab
    // settings.
    config.m_ExtentSize = FILE_EXTENT_DEFAULT_EXTENT_SIZE;

    CFileExtentBackupReadFromRegistryEventArgs args;
    args.m_Config = EventCopy(config.m_bEnabled, config.m_ThresholdFileSize, config.m_ExtentSize);
    Raise(callback, FILE_EXTENT_EVENT_READ_FROM_REGISTRY, &args);
    return CYqError::Success();
}

ULONGLONG CFileExtentBackupConfigReader::GetFileExtentThresholdFileSizeForArchiving()
{
    // The reader is given the default map and the archiving slab list from the store.
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader(GetMaxFileSizeToExtentSizeMapDefaultsForArchiving(),
                                                            GetFileSizeRangeToExtentSizeListFromRegistryForArchiving());
    ULONGLONG minimum = 0;
    // A reader error gives the default threshold. A minimum of 0 is turned into 1, so this path
    // returns 1 rather than 0 for it.
    if (reader.GetMinThresholdFileSizeUserDefined(minimum).IsError()) {
        return FILE_EXTENT_DEFAULT_THRESHOLD;
    }
    return minimum == 0 ? 1 : minimum;
}

std::vector<std::string> CFileExtentBackupConfigReader::GetFileSizeRangeToExtentSizeListFromRegistryForArchiving()
{
    ZTPlatformInfo info;
    std::vector<std::string> slabs;
    // The archiving list is logged only when the key yields pieces.
    if (GetStringList(info, kSection, kArchiveSlabs, slabs)) {
        std::string joined;
        ConvertFileExtentSlabs(slabs, joined);
        std::string line = std::string("Found registry key [") + kArchiveSlabs + "] set, value=" + joined;
        ZTLOG(LOG_INFO, "%s", line.c_str());
    }
    return slabs;
}

CFileSizeToExtentSizeMap CFileExtentBackupConfigReader::GetMaxFileSizeToExtentSizeMapDefaultsForArchiving()
{
    return CFileExtentBackupFileSizeRangeToExtentSizeReader::DefaultMap();
}

CFileSizeToExtentSizeMap CFileExtentBackupConfigReader::GetMaxFileSizeToExtentSizeMapForArchiving()
{
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader(GetMaxFileSizeToExtentSizeMapDefaultsForArchiving(),
                                                            GetFileSizeRangeToExtentSizeListFromRegistryForArchiving());
    return reader.GetMaxFileSizeToExtentSizeMap();
}

bool CFileExtentBackupConfigReader::GetStringList(ZTPlatformInfo& info, const char* section, const char* key,
                                                  std::vector<std::string>& out)
{
    std::string value;
    // A missing key, an empty value or a split with no pieces returns false and leaves out
    // untouched. Otherwise out is replaced by the pieces split on ':'.
    if (info.getString(section, key, value) == 0 || value.empty()) {
        return false;
    }
    std::vector<std::string> pieces;
    FXString::Split(value, ":", pieces, 0);
    if (pieces.empty()) {
        return false;
    }
    out = pieces;
    return true;
}

bool CFileExtentBackupConfigReader::GetFileExtentSlabsFromRegistry(std::vector<std::string>& slabs)
{
    ZTPlatformInfo info;
    return GetStringList(info, kSection, kSlabs, slabs);
}

void CFileExtentBackupConfigReader::ConvertFileExtentSlabs(const std::vector<std::string>& slabs, std::string& text)
{
    text.clear();
    for (size_t i = 0; i < slabs.size(); ++i) {
        // For example, {"a", "b", "c"} gives "a,b,c", and an empty list gives an empty text.
        text += (i ? "," : "") + slabs[i];
    }
}

void CFileExtentBackupConfigReader::ConvertFileExtentSlabs(const std::string& text, std::vector<std::string>& slabs)
{
    slabs.clear();
    // The inverse of the join above, splitting on ','. An empty text gives an empty list without
    // calling Split.
    if (!text.empty()) {
        FXString::Split(text, ",", slabs, 0);
    }
}

ULONGLONG CFileExtentBackupConfigReader::GetFileExtentThresholdFileSize(const std::vector<std::string>& slabs)
{
    // With no slabs, the default threshold is returned.
    if (slabs.empty()) {
        return FILE_EXTENT_DEFAULT_THRESHOLD;
    }
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader(slabs);
    // minimum is seeded with the default and the reader's result is not checked, so the value
    // returned is whatever minimum holds after the call.
    ULONGLONG minimum = FILE_EXTENT_DEFAULT_THRESHOLD;
    reader.GetMinThresholdFileSizeUserDefined(minimum);
    return minimum;
}

ULONGLONG CFileExtentBackupConfigReader::GetFileExtentThresholdFileSize(const std::string& slabs)
{
    std::vector<std::string> list;
    // Handles the comma-separated form: it is split and then follows the same rule, so an empty
    // text gives the default threshold.
    ConvertFileExtentSlabs(slabs, list);
    return GetFileExtentThresholdFileSize(list);
}

}  // namespace FILEASEXTENTSAPI
