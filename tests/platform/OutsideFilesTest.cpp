// The files the process opens by a name from its environment, and the lines its log shows:
// nothing planted there blocks the process, and no text from outside forges a log line.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/index/StoreResults.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_Name(name)
    {
        const char* saved = getenv(name);
        m_Had = saved != nullptr;
        m_Saved = saved ? saved : "";
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (m_Had) {
            setenv(m_Name.c_str(), m_Saved.c_str(), 1);
        } else {
            unsetenv(m_Name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_Name;
    bool m_Had;
    std::string m_Saved;
};

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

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

// The base named by the environment, or the user's own default, is made for the owner only.
TEST_F(OutsideFilesTest, TheResultsBaseFromTheEnvironmentIsMadeForTheOwnerOnly)
{
    TempDir dir;
    // Opens a job's list under the base in use after a reset, and answers the base.
    auto openUnderDefault = [](int& error) {
        CallPoints::Instance().Reset();
        StoreResults results(2, 9, true, nullptr);
        mode_t saved = umask(0);
        error = results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true);
        umask(saved);
        return StoreResults::BaseDirectory();
    };
    struct Case {
        const char* what;
        const char* resultsDir;  // relative to dir, or nullptr for unset
        const char* stateHome;
        const char* home;
        const char* base;  // expected, relative to dir
        const char* firstMade;  // the first folder the open creates, relative to dir
    };
    std::vector<Case> cases = {{"ZTPYMSNAP_RESULTS_DIR", "/named/base", "/state", "/home", "/named/base", "/named"}};
    if (geteuid() != 0) {
        cases.push_back({"XDG_STATE_HOME", nullptr, "/state", "/home", "/state/ztpymsnap/results", "/state"});
        cases.push_back({"HOME", nullptr, nullptr, "/home", "/home/.local/state/ztpymsnap/results", "/home"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto under = [&dir](const char* path) { return path ? dir.Path() + path : std::string(); };
        std::string resultsDir = under(c.resultsDir);
        std::string stateHome = under(c.stateHome);
        std::string home = under(c.home);
        ScopedEnv results("ZTPYMSNAP_RESULTS_DIR", c.resultsDir ? resultsDir.c_str() : nullptr);
        ScopedEnv state("XDG_STATE_HOME", c.stateHome ? stateHome.c_str() : nullptr);
        ScopedEnv homeEnv("HOME", c.home ? home.c_str() : nullptr);
        int error = -1;
        EXPECT_EQ(under(c.base), openUnderDefault(error));
        EXPECT_EQ(0, error);
        EXPECT_EQ(0700u, ModeOf(under(c.firstMade)));
        EXPECT_EQ(0700u, ModeOf(under(c.base)));
        EXPECT_EQ(0700u, ModeOf(under(c.base) + "/ZT_JobResults/2/0/9"));
    }
    if (geteuid() == 0) {
        // Root's default is a folder of the machine: named, never written by a test.
        ScopedEnv results("ZTPYMSNAP_RESULTS_DIR", nullptr);
        ScopedEnv state("XDG_STATE_HOME", (dir.Path() + "/state").c_str());
        CallPoints::Instance().Reset();
        EXPECT_EQ("/var/lib/ztpymsnap/results", StoreResults::BaseDirectory());
    }
    CallPoints::Instance().Reset();
}

// What another user could have made at the results base, or above it, before the job: the job
// fails with an error line naming the base and the folder, and writes nothing through it.
struct BasePlant {
    const char* what;
    bool needsRoot;
    // Plants at or above the base below root; `victim` is a folder that must stay empty.
    std::function<void(const std::string& root, const std::string& victim)> plant;
    int error;
    const char* refused;  // the folder named, relative to root
    const char* why;
};

const BasePlant kBasePlants[] = {
    {"the base is a link", false,
     [](const std::string& root, const std::string& victim) {
         std::filesystem::create_directories(root + "/above");
         std::filesystem::create_directory_symlink(victim, root + "/above/base");
     },
     ELOOP, "/above/base", "is a symbolic link"},
    {"a link above the base", false,
     [](const std::string& root, const std::string& victim) {
         std::filesystem::create_directory_symlink(victim, root + "/above");
     },
     ELOOP, "/above", "is a symbolic link"},
    {"the base is a file", false,
     [](const std::string& root, const std::string&) {
         std::filesystem::create_directories(root + "/above");
         std::ofstream(root + "/above/base") << "x";
     },
     ENOTDIR, "/above/base", "is not a folder"},
    {"the base may be written by everyone", false,
     [](const std::string& root, const std::string&) {
         std::filesystem::create_directories(root + "/above/base");
         chmod((root + "/above/base").c_str(), 0777);
     },
     EPERM, "/above/base", "may be written by others (mode 0777)"},
    {"the base belongs to another user", true,
     [](const std::string& root, const std::string&) {
         std::filesystem::create_directories(root + "/above/base");
         EXPECT_EQ(0, chown((root + "/above/base").c_str(), 65534, 65534));
     },
     EPERM, "/above/base", "belongs to user 65534"},
    {"a folder above the base belongs to another user", true,
     [](const std::string& root, const std::string&) {
         std::filesystem::create_directories(root + "/above/base");
         EXPECT_EQ(0, chown((root + "/above").c_str(), 65534, 65534));
     },
     EPERM, "/above", "belongs to user 65534"},
};

class PlantedResultsBaseTest : public OutsideFilesTest {
protected:
    void RunPlants(bool needsRoot)
    {
        for (const BasePlant& p : kBasePlants) {
            if (p.needsRoot != needsRoot) {
                continue;
            }
            SCOPED_TRACE(p.what);
            m_Log->Clear();
            TempDir root;
            TempDir victim;
            p.plant(root.Path(), victim.Path());
            std::string base = root.Path() + "/above/base";
            StoreResults::SetBaseDirectory(base);
            StoreResults results(2, 9, true, nullptr);
            EXPECT_EQ(p.error, results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true));
            EXPECT_EQ(1u, Lines("Results base [" + base + "] cannot be used: [" + root.Path() + p.refused + "] " + p.why,
                                LOG_ERROR)
                              .size());
            EXPECT_TRUE(std::filesystem::is_empty(victim.Path()));
        }
    }
};

TEST_F(PlantedResultsBaseTest, ALinkOrSharedFolderAtOrAboveTheBaseIsRefusedByName)
{
    RunPlants(false);
}

TEST_F(PlantedResultsBaseTest, AFolderOfAnotherUserAtOrAboveTheBaseIsRefusedByName)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a folder of another user needs root";
    }
    RunPlants(true);
}

}  // namespace
