/*
 * Tests the reader that turns entries of the form "min-max=extent", given in megabytes, into a map
 * from maximum file size to extent size in bytes. ParseRange checks one entry on its own. The
 * constructor that takes entries parses each one, lays it over a default map and keeps the
 * smallest minimum, which GetMinThresholdFileSizeUserDefined reports. TokenizeString does the
 * splitting, treating every character of its separator set as a break. Bad entries are logged at
 * error level and skipped, so construction goes on with the rest.
 */
#include "context/CFileExtentBackupFileSizeRangeToExtentSizeReader.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/StandInTest.h"

namespace {

using namespace FILEASEXTENTSAPI;

// Bytes per megabyte, so that the cases can be written in the megabytes the entries use.
const ULONGLONG MB = 1048576ULL;
const ULONGLONG GB = 1024 * MB;
// All bits set: the top key of the default map, seen in the expected maps below.
const ULONGLONG LARGEST = ~0ULL;

class FileExtentSlabsTest : public StandInTest {};

TEST_F(FileExtentSlabsTest, ParseRangeAcceptsThreeDecimalPiecesWithMinBelowMax)
{
    // When ok is true, the min, max and extent fields are checked; when it is false, only message
    // is checked.
    struct Case {
        const char* entry;
        bool ok;
        ULONGLONG min, max, extent;  // megabytes, when ok
        const char* message;         // in the error text, when refused
    };
    // Any run of '-' and '=' separates pieces, so "10=20-4" and "10--20==4" both read as 10, 20
    // and 4. 17592186044415 MB still fits in 64 bits, but 17592186044416 is 2^44, and 2^44 x 2^20
    // bytes is 2^64, which does not fit.
    const Case cases[] = {
        {"1024-20480=8", true, 1024, 20480, 8, nullptr},
        {"10=20-4", true, 10, 20, 4, nullptr},
        {"10--20==4", true, 10, 20, 4, nullptr},
        {"100 - 200 = 16", true, 100, 200, 16, nullptr},
        {"\t-20=4", true, 0, 20, 4, nullptr},  // a blank piece reads as 0
        {"17592186044414-17592186044415=1", true, 17592186044414ULL, 17592186044415ULL, 1, nullptr},
        {"10-20", false, 0, 0, 0, "10-20"},
        {"10-20=4=5", false, 0, 0, 0, "10-20=4=5"},
        {"5-5=4", false, 0, 0, 0, "5-5=4"},
        {"9-5=4", false, 0, 0, 0, "9-5=4"},
        {"10-20=x", false, 0, 0, 0, "Incorrect format [x]"},
        {"0x10-20=4", false, 0, 0, 0, "Incorrect format [0x10]"},
        {"1 0-20=4", false, 0, 0, 0, "Incorrect format [1 0]"},
        // Byte values past 64 bits are refused, never wrapped into small sizes.
        {"1-17592186044416=4", false, 0, 0, 0, "Value out of range [17592186044416]"},
        {"1-2=99999999999999999999999", false, 0, 0, 0, "Value out of range [99999999999999999999999]"},
    };
    // The reader starts from an empty map with no entries, so ParseRange is tested alone.
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader(CFileSizeToExtentSizeMap(), {});
    for (const Case& c : cases) {
        ULONGLONG min = 0, max = 0, extent = 0;
        CYqError result = reader.ParseRange(c.entry, min, max, extent);
        // Each entry must succeed exactly when ok is true.
        EXPECT_EQ(!c.ok, result.IsError()) << c.entry;
        if (c.ok) {
            // The results come out in bytes: for example, 1024 MB is 1073741824.
            EXPECT_EQ(c.min * MB, min) << c.entry;
            EXPECT_EQ(c.max * MB, max) << c.entry;
            EXPECT_EQ(c.extent * MB, extent) << c.entry;
        } else {
            // Every refusal, whether for format, order or range, carries the same Win32 code.
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, 87)) << c.entry;
            EXPECT_NE(std::string::npos, result.AsString().find(c.message)) << result.AsString();
        }
    }
}

TEST_F(FileExtentSlabsTest, EntriesOverrideTheDefaultMapWhereTheirRangesReach)
{
    struct Case {
        std::vector<std::string> entries;
        CFileSizeToExtentSizeMap map;
        ULONGLONG minimum;
    };
    // The default map is {10 GB: 4 MB, 100 GB: 32 MB, 1024 GB: 400 MB, LARGEST: 4 GB}. For
    // "1024-20480=8" (1 GB to 20 GB), the 10 GB key inside the range becomes 8 MB and the maximum
    // 20 GB is added. Keys above 20 GB stay as they were, and the minimum is 1 GB.
    const Case cases[] = {
        {{"1024-20480=8"},
         {{10 * GB, 8 * MB}, {20 * GB, 8 * MB}, {100 * GB, 32 * MB}, {1024 * GB, 400 * MB}, {LARGEST, 4 * GB}},
         1 * GB},
        // The later entry wins over the common keys.
        {{"2048-4096=16", "1024-8192=64"},
         {{4 * GB, 64 * MB}, {8 * GB, 64 * MB}, {10 * GB, 4 * MB}, {100 * GB, 32 * MB}, {1024 * GB, 400 * MB},
          {LARGEST, 4 * GB}},
         1 * GB},
        // A maximum equal to a key overwrites it and adds none.
        {{"0-10240=2"}, {{10 * GB, 2 * MB}, {100 * GB, 32 * MB}, {1024 * GB, 400 * MB}, {LARGEST, 4 * GB}}, 0},
        // A range holding no key adds only its maximum.
        {{"20480-30720=16"},
         {{10 * GB, 4 * MB}, {30 * GB, 16 * MB}, {100 * GB, 32 * MB}, {1024 * GB, 400 * MB}, {LARGEST, 4 * GB}},
         20 * GB},
    };
    for (const Case& c : cases) {
        // This constructor takes entries only, so it starts from the default map.
        CFileExtentBackupFileSizeRangeToExtentSizeReader reader(c.entries);
        EXPECT_EQ(c.map, reader.GetMaxFileSizeToExtentSizeMap()) << c.entries[0];
        // The value 7 shows that a successful call overwrites the output.
        ULONGLONG minimum = 7;
        EXPECT_FALSE(reader.GetMinThresholdFileSizeUserDefined(minimum).IsError());
        EXPECT_EQ(c.minimum, minimum) << c.entries[0];
    }
}

TEST_F(FileExtentSlabsTest, MalformedEntriesAreLoggedAndSkipped)
{
    // Three entries are refused: one with two pieces, one empty and one with a non-number. Only
    // 8192-9216=16 applies, so the minimum is 8 GB and the map holds the four default keys plus 9
    // GB.
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader({"2048-4096", "", "4096-8192=x", "8192-9216=16"});
    EXPECT_TRUE(m_Log->Contains("2048-4096", LOG_ERROR));
    EXPECT_TRUE(m_Log->Contains("Incorrect format [x]", LOG_ERROR));
    ULONGLONG minimum = 0;
    reader.GetMinThresholdFileSizeUserDefined(minimum);
    EXPECT_EQ(8 * GB, minimum);
    EXPECT_EQ(5u, reader.GetMaxFileSizeToExtentSizeMap().size());  // the defaults plus 9 GiB

    // With no valid entry, the getter returns an error and leaves the output at 42, while the map
    // stays the default.
    CFileExtentBackupFileSizeRangeToExtentSizeReader nothing({"bad"});
    minimum = 42;
    CYqError none = nothing.GetMinThresholdFileSizeUserDefined(minimum);
    EXPECT_TRUE(FXErrorUtil::IsWin32(none, 1168));
    EXPECT_EQ(42u, minimum);
    EXPECT_EQ(CFileExtentBackupFileSizeRangeToExtentSizeReader::DefaultMap(), nothing.GetMaxFileSizeToExtentSizeMap());

    // An empty starting map with no entries gives an empty map and no minimum.
    CFileExtentBackupFileSizeRangeToExtentSizeReader empty(CFileSizeToExtentSizeMap(), {});
    EXPECT_TRUE(empty.GetMaxFileSizeToExtentSizeMap().empty());
    EXPECT_TRUE(empty.GetMinThresholdFileSizeUserDefined(minimum).IsError());
}

TEST_F(FileExtentSlabsTest, TokenizeDropsEmptyPiecesBetweenSeparatorRuns)
{
    CFileExtentBackupFileSizeRangeToExtentSizeReader reader(CFileSizeToExtentSizeMap(), {});
    // Empty pieces between separators are dropped, but spaces are kept, since only the given
    // characters split.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), reader.TokenizeString("--a=-=b-c==", "-="));
    EXPECT_TRUE(reader.TokenizeString("-=-", "-=").empty());
    EXPECT_EQ((std::vector<std::string>{" x "}), reader.TokenizeString(" x ", "-="));
}

}  // namespace
