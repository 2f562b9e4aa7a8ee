/*
 * Tests logging through m_Log, the capture writer that StandInTest supplies. ZTLOG writes a line
 * only when the current level reaches the line's level, and each captured line keeps its level,
 * the calling function's name and the formatted text. ZT_SCOPE_TRACER adds an entering line and a
 * leaving line around a scope, but only at a high enough level. CFileLogWriter takes its path from
 * ZTPYMSNAP_LOG_FILE, and the last test checks the file's permissions and that a symbolic link at
 * that path is not written through.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/ZTDebugFunction.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

class LogWriterTest : public StandInTest {};

TEST_F(LogWriterTest, LevelDecidesWhichLinesAreWritten)
{
    struct Case {
        int current;
        int lineLevel;
        bool written;
    };
    // Each row gives the current level, the line's level and whether the line should appear. For
    // example, level 2 drops LOG_TRACE and level 3 writes it, while level -1 drops LOG_INFO but
    // still writes LOG_ERROR.
    const Case cases[] = {
        {2, LOG_TRACE, false}, {3, LOG_TRACE, true},   {2, LOG_DETAIL, true},
        {0, LOG_VERBOSE, false}, {0, LOG_INFO, true},  {-1, LOG_INFO, false},
        {-1, LOG_ERROR, true},  {-5, LOG_ERROR, true}, {7, LOG_DEBUG_ALL, true},
    };
    for (const Case& c : cases) {
        // Clears the capture before each case so that Contains sees only this case's line.
        m_Log->Clear();
        m_Log->SetLogLevel(c.current);
        ZTLOG(c.lineLevel, "line %d", c.lineLevel);
        EXPECT_EQ(c.written, m_Log->Contains("line")) << "current " << c.current << " line " << c.lineLevel;
    }
}

TEST_F(LogWriterTest, LineCarriesLevelFunctionAndFormattedText)
{
    ZTLOG(LOG_INFO, "Value [%s] = %lld", "nSnapEngine", 48LL);
    std::vector<CCaptureLogWriter::Line> lines = m_Log->Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(LOG_INFO, lines[0].level);
    EXPECT_EQ("Value [nSnapEngine] = 48", lines[0].text);
    // The recorded function is the caller of ZTLOG, which here is the TestBody of this test.
    EXPECT_NE(std::string::npos, lines[0].function.find("TestBody"));
}

void Traced()
{
    // The value 42 is shown in the entering line as "job 42".
    ZT_SCOPE_TRACER(LOG_TRACE, 42ULL);
    ZTLOG(LOG_INFO, "inside");
}

TEST_F(LogWriterTest, ScopeTracerOnlyWhenLevelReachesIt)
{
    m_Log->SetLogLevel(2);
    Traced();
    EXPECT_FALSE(m_Log->Contains("Entering"));
    m_Log->SetLogLevel(3);
    Traced();
    std::vector<CCaptureLogWriter::Line> lines = m_Log->Lines();
    // The first call at level 2 still wrote its LOG_INFO line, so lines[0] is that "inside". The
    // traced call then adds the entering, inside and leaving lines.
    ASSERT_EQ(4u, lines.size());
    EXPECT_NE(std::string::npos, lines[1].text.find("Entering [job 42]"));
    EXPECT_EQ("inside", lines[2].text);
    EXPECT_NE(std::string::npos, lines[3].text.find("Leaving"));
}

TEST_F(LogWriterTest, TheLogFileIsPrivateAndASymbolicLinkThereIsNotFollowed)
{
    TempDir dir;
    auto contents = [](const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };
    std::string log = dir.Path() + "/job.log";
    std::string victim = dir.Path() + "/victim";
    std::string link = dir.Path() + "/link.log";
    std::ofstream(victim) << "kept\n";
    std::filesystem::create_symlink(victim, link);

    // Saves the variable so that it can be restored afterwards and later tests see the environment
    // unchanged.
    const char* saved = getenv("ZTPYMSNAP_LOG_FILE");
    std::string savedValue = saved ? saved : "";
    setenv("ZTPYMSNAP_LOG_FILE", log.c_str(), 1);
    {
        CFileLogWriter writer;
        writer.WriteLog(LOG_INFO, "f", 1, 0, 0, "%s", "to the file");
    }
    // The second writer is pointed at a link to the victim file, which must not be written
    // through.
    setenv("ZTPYMSNAP_LOG_FILE", link.c_str(), 1);
    {
        CFileLogWriter writer;
        writer.WriteLog(LOG_ERROR, "f", 1, 0, 0, "%s", "to stderr");
    }
    if (saved) {
        setenv("ZTPYMSNAP_LOG_FILE", savedValue.c_str(), 1);
    } else {
        unsetenv("ZTPYMSNAP_LOG_FILE");
    }

    struct stat st;
    ASSERT_EQ(0, stat(log.c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0007u);  // others may neither read nor write it
    EXPECT_NE(std::string::npos, contents(log).find("to the file"));
    // The victim still holds only its own line.
    EXPECT_EQ("kept\n", contents(victim));
}

}  // namespace
