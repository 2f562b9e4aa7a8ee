// Reads the file-extent backup settings of a subclient from its properties (Subclient) and from
// the configuration store (section "FileSystemAgent"). Stateless: make one on the stack and call
// one entry operation.
//
// What holds:
//   - GetFileExtentBackupConfiguration never fails: the subclient's flag, then the store; it
//     does not normalise. Absent settings keep their defaults (ACL-only 0, enable = the flag
//     passed in, extent 4 MB, threshold from the slabs or 1 GiB);
//   - "nFileExtentBackupExtentSizeInMB" must fit in 32 bits: a larger (or negative) value is
//     logged and the default kept, never cut to its low bits;
//   - megabyte values from the subclient are refused when negative or when their byte count
//     would not fit in 64 bits (Win32 error 87, the configuration left reset);
//   - the callback (may be null) gets one event per registry read or normalisation; its result
//     is ignored and it must not keep pointers to the records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "context/CFileExtentBackupConfigEventArgs.h"
#include "context/CFileExtentBackupFileSizeRangeToExtentSizeReader.h"
#include "context/CFileExtentCollectConfig.h"
#include "context/CFileExtentConfiguration.h"
#include "platform/management/Subclient.h"
#include "platform/core/ZTPlatformInfo.h"

namespace FILEASEXTENTSAPI {

const ULONGLONG FILE_EXTENT_DEFAULT_THRESHOLD = 1ULL << 30;   // 1 GiB
const ULONGLONG FILE_EXTENT_DEFAULT_EXTENT_SIZE = 4ULL << 20;  // 4 MiB

class CFileExtentBackupConfigReader {
public:
    typedef CFileExtentBackupConfigCallback Callback;

    CFileExtentBackupConfigReader() {}

    CYqError GetFileExtentBackupConfiguration(Subclient& subclient, CFileExtentConfiguration& config, Callback* callback);
    bool IsFileExtentBackupEnabled(Subclient& subclient);
    CYqError GetFileExtentBackupConfigurationFromRegistry(CFileExtentConfiguration& config, Callback* callback);
    CYqError GetFileExtentBackupConfigurationFromSC(CFileExtentConfiguration& config, Subclient& subclient);
    CYqError GetFileExtentBackupConfigurationFromSCAndNormalize(Subclient& subclient, CFileExtentConfiguration& config,
                                                                Callback* callback);
    CYqError NormalizeFileExtentBackupConfiguration(CFileExtentConfiguration& config, Callback* callback);
    // Not supported: always Win32 error 50, nothing changed.
    CYqError GetFileExtentBackupConfigurationFromSCPropertyFile(const std::string& path, CFileExtentConfiguration& config,
                                                                CFileExtentCollectConfig& collect);

    CYqError GetFileExtentBackupConfigurationForArchiving(CFileExtentConfiguration& config, Callback* callback);
    ULONGLONG GetFileExtentThresholdFileSizeForArchiving();
    std::vector<std::string> GetFileSizeRangeToExtentSizeListFromRegistryForArchiving();
    CFileSizeToExtentSizeMap GetMaxFileSizeToExtentSizeMapDefaultsForArchiving();
    // The map built from the defaults and the archiving slabs.
    CFileSizeToExtentSizeMap GetMaxFileSizeToExtentSizeMapForArchiving();

    // A ":"-separated text list; true (and `out` replaced) only when it holds an entry.
    bool GetStringList(ZTPlatformInfo& info, const char* section, const char* key, std::vector<std::string>& out);
    bool GetFileExtentSlabsFromRegistry(std::vector<std::string>& slabs);
    void ConvertFileExtentSlabs(const std::vector<std::string>& slabs, std::string& text);
    void ConvertFileExtentSlabs(const std::string& text, std::vector<std::string>& slabs);
    ULONGLONG GetFileExtentThresholdFileSize(const std::vector<std::string>& slabs);
    ULONGLONG GetFileExtentThresholdFileSize(const std::string& slabs);

private:
    static void Raise(Callback* callback, int type, void* args);
};

}  // namespace FILEASEXTENTSAPI
