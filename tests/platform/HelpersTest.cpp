/*
 * Unit tests for small platform helpers: CTimeStamp's conversion between Unix seconds and tick
 * counts, FXString's comparison, trimming, search and split routines, FXPath's joining and
 * splitting, FXFile::CFileData's examination of a path, and auto_ptr_array's reset. Each test
 * drives its helper directly, through table cases or single checks. Only CFileDataTest uses
 * StandInTest, whose journal of lstat calls shows that one examination answers every later query.
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CTimeStamp.h"
#include "platform/os/FXFile.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/auto_ptr_array.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

TEST(CTimeStampTest, ConvertsBothWays)
{
    // Out-of-range results clamp to these bounds. kMax / 10000000 seconds plus the offset exceeds
    // 64 bits, so its ticks become kMax, and kMax ticks read back as kMax rather than as the
    // seconds that produced them.
    const long long kMax = std::numeric_limits<long long>::max();
    // The lowest time L is kMin / 10000000 - 11644473600 seconds. L times 10000000 plus the offset
    // lands exactly on (kMin / 10000000) * 10000000, while L - 1 clamps to kMin, which reads back
    // as L.
    const long long kMin = std::numeric_limits<long long>::min();
    // Each case gives Unix seconds, the expected tick count, and the seconds read back from those
    // ticks.
    struct Case {
        long long unix;
        long long ticks;
        long long back;
    };
    // Unix 0 maps to ticks 0, so a zero time stays clear. Other values use 10000000 ticks per
    // second plus an offset of 116444736000000000 ticks; for example 1 gives 116444736000000000 +
    // 10000000 = 116444736010000000.
    const Case cases[] = {
        {0, 0, 0},
        {1, 116444736010000000LL, 1},
        {-1, 116444735990000000LL, -1},
        {1700000000, 17000000000000000LL + 116444736000000000LL, 1700000000},
        // Beyond 64 bits: saturates rather than overflow.
        {kMax, kMax, kMax},
        {kMax / 10000000, kMax, kMax},
        {kMin, kMin, (kMin / 10000000) - 11644473600LL},
        // Just above and at the lower bound: the product fits, though the parts of the old
        // formula (seconds times ticks, then the epoch added) did not.
        {(kMin / 10000000) - 11644473600LL, (kMin / 10000000) * 10000000, (kMin / 10000000) - 11644473600LL},
        {(kMin / 10000000) - 11644473600LL + 1, (kMin / 10000000 + 1) * 10000000,
         (kMin / 10000000) - 11644473600LL + 1},
        {(kMin / 10000000) - 11644473600LL - 1, kMin, (kMin / 10000000) - 11644473600LL},
    };
    for (const Case& c : cases) {
        CTimeStamp stamp = CTimeStamp::FromUnixTime(c.unix);
        EXPECT_EQ(c.ticks, stamp.Ticks()) << c.unix;
        EXPECT_EQ(c.back, stamp.AsUnixTime()) << c.unix;
    }
    EXPECT_TRUE(CTimeStamp::FromUnixTime(0).IsClear());
    // Ticks convert back by truncating toward zero: one tick below the offset is -1 tick, which
    // gives 0 seconds.
    EXPECT_EQ(0, CTimeStamp(116444735999999999LL).AsUnixTime());
    // This is -19999999 ticks from the offset, which truncates to -1 second rather than -2.
    EXPECT_EQ(-1, CTimeStamp(116444735980000001LL).AsUnixTime());
    EXPECT_TRUE(CTimeStamp(kMax).IsFilled());
    EXPECT_EQ(kMax, CTimeStamp(kMax).AsUnixTime());
}

TEST(FXStringTest, ComparisonsAndTrims)
{
    // MatchLeft asks whether the first string starts with the second, case-sensitively; the empty
    // prefix matches.
    EXPECT_FALSE(FXString::MatchLeft("ab", "abc"));
    EXPECT_TRUE(FXString::MatchLeft("abc", ""));
    EXPECT_FALSE(FXString::MatchLeft("ABCdef", "abc"));
    EXPECT_TRUE(FXString::MatchLeftNoCase("ABCdef", "abc"));
    EXPECT_EQ(0, FXString::CompareLeftNoCase("anything", ""));
    // CompareLeft compares only as many characters as the second string has, so a longer first
    // string with that prefix compares equal.
    EXPECT_EQ(0, FXString::CompareLeft("/data/a", "/data"));
    // A first string shorter than the prefix orders before it.
    EXPECT_LT(FXString::CompareLeft("/dat", "/data"), 0);
    EXPECT_EQ(0, FXString::CompareNoCase("/Data", "/data"));
    EXPECT_TRUE(FXString::MatchesNoCase("ABC", "abc"));
    EXPECT_FALSE(FXString::MatchesNoCase(static_cast<const char*>(nullptr), "abc"));

    std::string s = " \t\nvalue \t";
    // Only spaces and tabs are trimmed; the leading newline survives.
    FXString::TrimWhiteSpace(s);
    EXPECT_EQ("\nvalue", s);
    std::string slashes = "/a/b//\\";
    // Every trailing character found in the set is removed, whatever the mix of slashes and
    // backslashes.
    FXString::RemoveRight(slashes, "\\/");
    EXPECT_EQ("/a/b", slashes);
    std::string leading = "///a/b";
    FXString::TrimLeft(leading, "/");
    EXPECT_EQ("a/b", leading);
    std::string prefixed = "\\\\?\\C:";
    // RemoveLeft strips the prefix once and reports that it was present.
    EXPECT_TRUE(FXString::RemoveLeft(prefixed, "\\\\?\\"));
    EXPECT_EQ("C:", prefixed);

    // The last argument selects a case-insensitive search.
    EXPECT_TRUE(FXString::FindString("/Data/Logs", "logs", true));
    EXPECT_FALSE(FXString::FindString("/Data/Logs", "logs", false));
    // Position 5 is where the X followed by a tab begins, matched without regard to case.
    EXPECT_EQ(5u, FXString::FindStringPos("/vol/X\t\t", "x\t", true));
    EXPECT_EQ(std::string::npos, FXString::FindStringPos("abc", "d", true));

    std::vector<std::string> pieces;
    // A trailing separator yields a final empty piece.
    FXString::Split("2:17:", ":", pieces);
    EXPECT_EQ((std::vector<std::string>{"2", "17", ""}), pieces);
    // Splitting an empty string yields no pieces and also clears what the vector held before.
    FXString::Split("", ":", pieces);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ("job 12", FXString::Format("job %lld", 12LL));
    EXPECT_EQ("ab", std::string("a") + "b");
}

TEST(FXPathTest, AppendSplitAndTrailingDelimiter)
{
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    };
    // Append adds exactly one delimiter: none is doubled after a trailing slash or the root, and
    // an empty base yields the name alone.
    const Case appends[] = {{"/res", "2", "/res/2"}, {"/res/", "2", "/res/2"}, {"", "x", "x"}, {"/", "x", "/x"}};
    for (const Case& c : appends) {
        std::string path = c.base;
        EXPECT_FALSE(FXPath::Append(path, c.name, 0).IsError());
        EXPECT_EQ(c.joined, path);
    }
    std::string parent, name;
    FXPath::SplitParentPath("/a/b/c", parent, name);
    EXPECT_EQ("/a/b", parent);
    EXPECT_EQ("c", name);
    // The parent of a top-level name is the root itself, not an empty string.
    FXPath::SplitParentPath("/a", parent, name);
    EXPECT_EQ("/", parent);
    EXPECT_EQ("a", name);
    std::string trailing = "/data///";
    // All trailing delimiters are removed, not just the last one.
    FXPath::RemoveTrailingDelimiter(trailing);
    EXPECT_EQ("/data", trailing);
}

class CFileDataTest : public StandInTest {};

TEST_F(CFileDataTest, ExaminesOnceWithoutFollowingLinks)
{
    TempDir dir;
    std::string file = dir.Path() + "/file";
    std::string link = dir.Path() + "/link";
    FILE* out = fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, out);
    fclose(out);
    // The link points to a directory, so anything that followed it would report a directory.
    ASSERT_EQ(0, symlink(dir.Path().c_str(), link.c_str()));

    FXFile::CFileData regular(file, FXFile::CFileData::FullPath);
    EXPECT_TRUE(regular.isRegularFile());
    EXPECT_EQ("file", regular.name());
    EXPECT_EQ(dir.Path(), regular.directory());

    FXFile::CFileData viaLink(link, FXFile::CFileData::FullPath);
    // The link is examined itself and not followed: it is not a directory, and its raw mode shows
    // a symbolic link.
    EXPECT_FALSE(viaLink.isDirectory());
    EXPECT_TRUE(S_ISLNK(viaLink.getRawData()->st_mode));

    FXFile::CFileData missing(dir.Path() + "/missing", FXFile::CFileData::FullPath);
    EXPECT_FALSE(missing.isDirectory());
    // The first question's examination answers every later one.
    Calls().ClearJournal();
    EXPECT_FALSE(missing.isRegularFile());
    // A failed examination reports state -1, keeps the errno, and leaves a zeroed stat.
    EXPECT_EQ(-1, missing.infoState());
    EXPECT_EQ(ENOENT, missing.error());
    EXPECT_EQ(0u, missing.getRawData()->st_mode);
    // An empty lstat journal after the clear shows that none of these four queries examined the
    // path again.
    EXPECT_TRUE(Calls().Journal("lstat").empty());

    FXFile::CFileData root("/", FXFile::CFileData::FullPath);
    // The root has itself as its name and an empty directory.
    EXPECT_EQ("/", root.name());
    EXPECT_EQ("", root.directory());

    struct stat given = {};
    given.st_mode = S_IFDIR;
    // A stat passed in is used instead of examining the path, so a path that does not exist still
    // reads as a directory.
    FXFile::CFileData preset("/not/there", FXFile::CFileData::FullPath, &given);
    EXPECT_TRUE(preset.isDirectory());
}

TEST(AutoPtrArrayTest, ResetWithTheHeldPointerKeepsTheArray)
{
    char* data = new char[4]{'a', 'b', 'c', '\0'};
    auto_ptr_array<char> holder(data);
    // Resetting to the pointer already held must not free it, so the array stays readable.
    holder.reset(data);
    EXPECT_STREQ("abc", holder.get());
    // A different pointer replaces the held array.
    holder.reset(new char[2]{'x', '\0'});
    EXPECT_STREQ("x", holder.get());
}

}  // namespace
