/*
 * Builds the file-size-to-extent-size map from slab entries. Each constructor first fills the map,
 * with the defaults or with a given map, and then parses each entry: ParseRange splits it with
 * TokenizeString and converts each piece through ConvertToBytes. AddRangeAndExtentSizeToMap then
 * applies the valid entries in order. Alongside the map, the reader keeps the smallest minimum of
 * the valid entries for GetMinThresholdFileSizeUserDefined.
 */
#include "CFileExtentBackupFileSizeRangeToExtentSizeReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"

namespace FILEASEXTENTSAPI {

CFileExtentBackupFileSizeRangeToExtentSizeReader::CFileExtentBackupFileSizeRangeToExtentSizeReader(
    const std::vector<std::string>& entries)
    : m_Slabs(entries)
{
    // Defaults must go in first. AddDefaultRange only inserts, so it would not overwrite a key an
    // entry had already set, whereas entries applied afterwards can replace default extents.
    AddDefaultRange();
    AddUserDefinedRange();
}

CFileExtentBackupFileSizeRangeToExtentSizeReader::CFileExtentBackupFileSizeRangeToExtentSizeReader(
    const CFileSizeToExtentSizeMap& start, const std::vector<std::string>& entries)
    : m_Slabs(entries), m_MaxFileSizeToExtentSize(start)
{
    AddUserDefinedRange();
}

CFileSizeToExtentSizeMap CFileExtentBackupFileSizeRangeToExtentSizeReader::DefaultMap()
{
    return CFileSizeToExtentSizeMap{
        {10ULL << 30, 4 * FILE_EXTENT_MB},
        {100ULL << 30, 32 * FILE_EXTENT_MB},
        {1ULL << 40, 400 * FILE_EXTENT_MB},
        {std::numeric_limits<ULONGLONG>::max(), 4ULL << 30},
    };
}

void CFileExtentBackupFileSizeRangeToExtentSizeReader::AddDefaultRange()
{
    for (const auto& pair : DefaultMap()) {
        m_MaxFileSizeToExtentSize.insert(pair);
    }
}

void CFileExtentBackupFileSizeRangeToExtentSizeReader::AddUserDefinedRange()
{
    for (const std::string& entry : m_Slabs) {
        ULONGLONG min = 0, max = 0, extent = 0;
        CYqError result = ParseRange(entry, min, max, extent);
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "%s", result.AsString().c_str());
            continue;
        }
        // Only entries that parsed reach this line. With entries 2048-4096=8 and then
        // 1024-3072=16, the minimum ends at 1 GiB because the second entry's smaller value
        // replaces the first.
        m_MinThresholdFileSize = m_MinThresholdFileSize ? std::min(*m_MinThresholdFileSize, min) : min;
        AddRangeAndExtentSizeToMap(min, max, extent);
    }
}

std::vector<std::string> CFileExtentBackupFileSizeRangeToExtentSizeReader::TokenizeString(
    const std::string& text, const std::string& separators)
{
    std::vector<std::string> pieces;
    // Runs of separators, and separators at either end, produce no empty pieces. "10--20==4" gives
    // 10, 20 and 4, and an empty text gives no pieces at all.
    size_t start = text.find_first_not_of(separators);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(separators, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(separators, end);
    }
    return pieces;
}

CYqError CFileExtentBackupFileSizeRangeToExtentSizeReader::ConvertToBytes(const std::string& piece, ULONGLONG& bytes)
{
    std::string text(piece);
    FXString::TrimWhiteSpace(text);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 10 only. Trimming first lets strtoull stop exactly at the end of the text, so any
    // leftover character, such as a unit suffix in "4MB", fails the end check below.
    ULONGLONG megabytes = strtoull(begin, &end, 10);
    if (end == nullptr || *end != '\0') {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Incorrect format [%s]", text.c_str());
    }
    // A value past the 64-bit range, or one whose byte count would not fit, is refused rather
    // than wrapped into a small size.
    if (errno == ERANGE || megabytes > std::numeric_limits<ULONGLONG>::max() / FILE_EXTENT_MB) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Value out of range [%s]", text.c_str());
    }
    // The range check above keeps this product within 64 bits; for example, 4 becomes 4194304.
    bytes = megabytes * FILE_EXTENT_MB;
    return CYqError::Success();
}

CYqError CFileExtentBackupFileSizeRangeToExtentSizeReader::ParseRange(const std::string& entry, ULONGLONG& min,
                                                                      ULONGLONG& max, ULONGLONG& extent)
{
    // "-" and "=" are treated alike, so "10=20-4" parses the same as "10-20=4". A minus sign
    // therefore never reaches ConvertToBytes as a sign.
    std::vector<std::string> pieces = TokenizeString(entry, "-=");
    if (pieces.size() != 3) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "%s", entry.c_str());
    }
    ULONGLONG* outputs[] = {&min, &max, &extent};
    for (size_t i = 0; i < 3; ++i) {
        CYqError result = ConvertToBytes(pieces[i], *outputs[i]);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // The bounds are compared in bytes after conversion, and equal bounds are refused as well. On
    // refusal the outputs keep whatever was converted, but AddUserDefinedRange discards them.
    if (min >= max) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "%s", entry.c_str());
    }
    return CYqError::Success();
}

void CFileExtentBackupFileSizeRangeToExtentSizeReader::AddRangeAndExtentSizeToMap(ULONGLONG min, ULONGLONG max,
                                                                                  ULONGLONG extent)
{
    // upper_bound skips a key equal to min, so the range covered is (min, max]. Example: with the
    // defaults and entry 0-20480=8, the 10 GiB key becomes 8 MiB, the 100 GiB key stops the loop,
    // and 20 GiB is then added mapped to 8 MiB.
    for (auto it = m_MaxFileSizeToExtentSize.upper_bound(min); it != m_MaxFileSizeToExtentSize.end() && it->first < max;
         ++it) {
        it->second = extent;
    }
    m_MaxFileSizeToExtentSize[max] = extent;
}

CYqError CFileExtentBackupFileSizeRangeToExtentSizeReader::GetMinThresholdFileSizeUserDefined(ULONGLONG& out)
{
    if (!m_MinThresholdFileSize) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_NOT_FOUND);
    }
    out = *m_MinThresholdFileSize;
    return CYqError::Success();
}

}  // namespace FILEASEXTENTSAPI
