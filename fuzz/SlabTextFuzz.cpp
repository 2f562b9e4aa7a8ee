// File-size range to extent-size slabs: one slab a line.
#include "context/CFileExtentBackupFileSizeRangeToExtentSizeReader.h"
#include "fuzz/FuzzInput.h"

using FILEASEXTENTSAPI::CFileExtentBackupFileSizeRangeToExtentSizeReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    std::vector<std::string> slabs = fuzz::Split(fuzz::Text(data, size), '\n');
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader(slabs);
    FILEASEXTENTSAPI::ULONGLONG threshold = 0;
    reader.GetMinThresholdFileSizeUserDefined(threshold);
    reader.GetMaxFileSizeToExtentSizeMap();
    return 0;
}
