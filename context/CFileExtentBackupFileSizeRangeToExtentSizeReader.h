// Turns "slab" entries MIN-MAX=EXTENT (decimal megabytes) into a map from a file-size upper
// bound to the extent size for files up to that bound, starting from the default map or a
// given one, and remembers the smallest minimum of the valid entries.
//
// What holds:
//   - an entry is cut at every run of "-" and "="; exactly three pieces must remain, each,
//     trimmed of spaces and tabs, a whole unsigned decimal number (blank reads as 0), and the
//     minimum must be smaller than the maximum; a number whose byte value would not fit in 64
//     bits is refused, never wrapped;
//   - a refused entry is logged at level -1 and skipped; it changes neither the map nor the
//     smallest minimum;
//   - applying MIN-MAX=EXTENT sets every key in (MIN, MAX] to EXTENT and makes MAX a key; later
//     entries win over earlier ones where they overlap.
#pragma once

#include <boost/optional.hpp>
#include <map>
#include <string>
#include <vector>

#include "platform/core/CYqError.h"

namespace FILEASEXTENTSAPI {

typedef unsigned long long ULONGLONG;
typedef std::map<ULONGLONG, ULONGLONG> CFileSizeToExtentSizeMap;

const ULONGLONG FILE_EXTENT_MB = 1048576ULL;

class CFileExtentBackupFileSizeRangeToExtentSizeReader {
public:
    // Starts from the default map, then applies the entries.
    explicit CFileExtentBackupFileSizeRangeToExtentSizeReader(const std::vector<std::string>& entries);
    // Starts from a copy of `start` (no defaults), then applies the entries.
    CFileExtentBackupFileSizeRangeToExtentSizeReader(const CFileSizeToExtentSizeMap& start,
                                                     const std::vector<std::string>& entries);

    // The four default pairs: 10 GiB -> 4 MiB, 100 GiB -> 32 MiB, 1 TiB -> 400 MiB, the largest
    // value -> 4 GiB.
    static CFileSizeToExtentSizeMap DefaultMap();

    // Inserts the default pairs; a key already present keeps its value.
    void AddDefaultRange();
    void AddUserDefinedRange();
    CYqError ParseRange(const std::string& entry, ULONGLONG& min, ULONGLONG& max, ULONGLONG& extent);
    std::vector<std::string> TokenizeString(const std::string& text, const std::string& separators);
    void AddRangeAndExtentSizeToMap(ULONGLONG min, ULONGLONG max, ULONGLONG extent);
    // Success with the smallest valid minimum, or Win32 error 1168 (out untouched) when no entry
    // was valid.
    CYqError GetMinThresholdFileSizeUserDefined(ULONGLONG& out);
    const CFileSizeToExtentSizeMap& GetMaxFileSizeToExtentSizeMap() const { return m_MaxFileSizeToExtentSize; }

private:
    // One trimmed piece as bytes.
    CYqError ConvertToBytes(const std::string& piece, ULONGLONG& bytes);

    std::vector<std::string> m_Slabs;
    CFileSizeToExtentSizeMap m_MaxFileSizeToExtentSize;
    boost::optional<ULONGLONG> m_MinThresholdFileSize;
};

}  // namespace FILEASEXTENTSAPI
