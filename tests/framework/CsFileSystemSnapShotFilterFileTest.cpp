/*
 * Checks the line collector on its own: it keeps non-empty lines in arrival order and refuses null
 * and empty ones with -1. When it is given a stream, it also echoes each kept line there and
 * answers with the byte count of that write, leaving the stream open.
 */
#include <cstdio>
#include <gmock/gmock.h>

#include "framework/CsFileSystemSnapShotFilterFile.h"
#include "tests/StandInTest.h"

namespace {

using ::testing::ElementsAre;

TEST(CsFileSystemSnapShotFilterFileTest, KeepsNonEmptyLinesInArrivalOrder)
{
    // With a null stream, lines are only kept, so each kept line answers 0.
    CsFileSystemSnapShotFilterFile collector(nullptr);
    EXPECT_EQ(0, collector.putLine("/data"));
    EXPECT_EQ(-1, collector.putLine(nullptr));
    EXPECT_EQ(-1, collector.putLine(""));
    EXPECT_EQ(0, collector.putLine("/srv"));
    EXPECT_EQ(2, collector.getNumLines());
    EXPECT_THAT(collector.GetLines(), ElementsAre("/data", "/srv"));
    collector.ClearVector();
    EXPECT_EQ(0, collector.getNumLines());
}

TEST(CsFileSystemSnapShotFilterFileTest, EchoesEachKeptLineAndAnswersWhatTheWriteAnswers)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* echo = open_memstream(&buffer, &size);
    ASSERT_NE(nullptr, echo);
    {
        CsFileSystemSnapShotFilterFile collector(echo);
        // "/data" plus its newline is six bytes and "/srv\n" is five, which are the counts the
        // write answers.
        EXPECT_EQ(6, collector.putLine("/data"));
        EXPECT_EQ(-1, collector.putLine(""));
        EXPECT_EQ(5, collector.putLine("/srv"));
    }
    // The collector left the stream open: it still takes writes.
    EXPECT_EQ(4, fprintf(echo, "end\n"));
    fclose(echo);
    EXPECT_EQ("/data\n/srv\nend\n", std::string(buffer, size));
    free(buffer);
}

}  // namespace
