// The files the process opens by a name from its environment, and the lines its log shows:
// nothing planted there blocks the process, and no text from outside forges a log line.
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

class OutsideFilesTest : public StandInTest {
protected:
    // Runs `body` with ZTPYMSNAP_LOG_FILE set to the path, then restores the environment.
    template <typename Body>
    static void WithLogFile(const std::string& path, Body body)
    {
        const char* saved = getenv("ZTPYMSNAP_LOG_FILE");
        std::string savedValue = saved ? saved : "";
        setenv("ZTPYMSNAP_LOG_FILE", path.c_str(), 1);
        body();
        if (saved) {
            setenv("ZTPYMSNAP_LOG_FILE", savedValue.c_str(), 1);
        } else {
            unsetenv("ZTPYMSNAP_LOG_FILE");
        }
    }
};

TEST_F(OutsideFilesTest, ControlCharactersInAnyLoggedTextAreShownEscaped)
{
    struct Case {
        const char* argument;
        const char* shown;
    };
    const Case cases[] = {
        {"/data\n12/17 02:00:00 -1 forged:1 Job succeeded", "/data\\n12/17 02:00:00 -1 forged:1 Job succeeded"},
        {"a\rb", "a\\rb"},
        {"tab\there", "tab\\there"},
        {"bell\x07 esc\x1b[2J del\x7f", "bell\\x07 esc\\x1b[2J del\\x7f"},
        {"plain /path with \\ backslash", "plain /path with \\ backslash"},
    };
    for (const Case& c : cases) {
        m_Log->Clear();
        ZTLOG(LOG_INFO, "Args - [%s]", c.argument);
        std::vector<CCaptureLogWriter::Line> lines = m_Log->Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(std::string("Args - [") + c.shown + "]", lines[0].text);
    }
}

TEST_F(OutsideFilesTest, ALogFileThatIsNotARegularFileIsRefusedWithoutBlocking)
{
    TempDir dir;
    std::string fifo = dir.Path() + "/job.log";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A reader keeps a blocking open from hanging, so that a writer that takes the FIFO shows.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        WithLogFile(path, [] {
            CFileLogWriter writer;
            writer.WriteLog(LOG_ERROR, "f", 1, 0, 0, "%s", "stays on stderr");
        });
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("stays on stderr"));
    }
    char buffer[256];
    EXPECT_LE(read(reader, buffer, sizeof(buffer)), 0);
    close(reader);
}

TEST_F(OutsideFilesTest, AConfigurationFileThatIsNotARegularFileIsRefused)
{
    TempDir dir;
    std::string fifo = dir.Path() + "/ztpymsnap.conf";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Held open for writing with text in it: a blocking reader would wait for more for ever.
    int holder = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(19, write(holder, "[FileSystemAgent]\n\n", 19));
    for (const char* path : {fifo.c_str(), "/"}) {
        SCOPED_TRACE(path);
        CYqError result = ZTConfigStore::Instance().LoadFile(path);
        ASSERT_TRUE(result.IsError());
        EXPECT_NE(std::string::npos, result.AsString().find("Failed to open configuration file")) << result.AsString();
    }
    close(holder);

    std::string regular = dir.Path() + "/regular.conf";
    std::ofstream(regular) << "[FileSystemAgent]\nnSnapEngine = 010\n";
    ASSERT_FALSE(ZTConfigStore::Instance().LoadFile(regular).IsError());
    EXPECT_EQ(10, *ZTConfigStore::Instance().GetNumber("FileSystemAgent", "nSnapEngine"));
}

}  // namespace
