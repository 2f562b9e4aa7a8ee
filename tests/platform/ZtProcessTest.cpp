#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/os/ZtProcess.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

class ZtProcessTest : public StandInTest {};

const char* const kSh = "/bin/sh";

// True when the pid is no child of this process any more: it was reaped.
bool IsReaped(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST_F(ZtProcessTest, EveryArgumentReachesTheProgramAsItStands)
{
    // The texts a shell would split, expand or take as an option.
    const std::vector<std::string> args = {"%s\n", "a b", ";", "$(touch /tmp/never)", "-f", "--", "*", "`x`", ""};
    std::string output;
    std::string error;
    ASSERT_EQ(0, ZtProcess::system("/usr/bin/printf", args, output, error)) << error;
    EXPECT_EQ("a b\n;\n$(touch /tmp/never)\n-f\n--\n*\n`x`\n\n", output);
    EXPECT_EQ("", error);
    std::vector<CallRecord> starts = Calls().Journal("ZtProcess::Start");
    ASSERT_EQ(1U, starts.size());
    EXPECT_EQ("/usr/bin/printf [%s\n] [a b] [;] [$(touch /tmp/never)] [-f] [--] [*] [`x`] []", starts[0].detail);
}

TEST_F(ZtProcessTest, ExitStatusAndBothOutputsAreKeptApart)
{
    struct Case {
        const char* script;
        int exitCode;
        const char* output;
        const char* error;
    } cases[] = {
        {"echo out", 0, "out\n", ""},
        {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
        {"exit 255", 255, "", ""},
        {"kill -TERM $$", 128 + SIGTERM, "", ""},
        {"read line; echo \"[$line]\"", 0, "[]\n", ""},  // standard input is empty
    };
    for (const Case& c : cases) {
        std::string output;
        std::string error;
        EXPECT_EQ(c.exitCode, ZtProcess::system(kSh, {"-c", c.script}, output, error)) << c.script;
        EXPECT_EQ(c.output, output) << c.script;
        EXPECT_EQ(c.error, error) << c.script;
    }
}

TEST_F(ZtProcessTest, RefusesWhatCannotBeRunWithTheReason)
{
    TempDir dir;
    std::string notExecutable = dir.Path() + "/plain";
    {
        FILE* f = fopen(notExecutable.c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs("#!/bin/sh\n", f);
        fclose(f);
    }

    struct Case {
        std::string program;
        int errnoCode;
    } cases[] = {
        {"sh", EINVAL},  // the search path never decides what runs
        {"./sh", EINVAL}, {"", EINVAL}, {dir.Path() + "/missing", ENOENT}, {notExecutable, EACCES},
    };
    for (const Case& c : cases) {
        ZtProcess process;
        CYqError started = process.Start(c.program, {});
        EXPECT_TRUE(FXErrorUtil::IsErrNo(started, c.errnoCode)) << c.program << ": " << started.AsString();
        if (process.GetPid() > 0) {
            EXPECT_TRUE(IsReaped(process.GetPid())) << c.program;
        }

        std::string output;
        std::string error;
        errno = 0;
        EXPECT_EQ(-1, ZtProcess::system(c.program, {}, output, error)) << c.program;
        EXPECT_EQ(c.errnoCode, errno) << c.program;
        EXPECT_NE(std::string::npos, error.find(c.program)) << c.program;
    }
}

TEST_F(ZtProcessTest, ChildHoldsNoDescriptorOfTheCaller)
{
    TempDir dir;
    std::string marker = dir.Path() + "/held-open-by-the-caller";
    int file = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable on purpose
    int pipeFds[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(0, pipe(pipeFds));

    // ls lists its own descriptors: the three standard ones and the directory it reads.
    std::string output;
    std::string error;
    ASSERT_EQ(0, ZtProcess::system("/usr/bin/ls", {"-1", "/proc/self/fd/"}, output, error)) << error;
    EXPECT_EQ("0\n1\n2\n3\n", output);
    close(file);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(ZtProcessTest, ReadsMoreThanAPipeHoldsAndKeepsTheFirstPartOfAFlood)
{
    std::string output;
    std::string error;
    ASSERT_EQ(0, ZtProcess::system("/usr/bin/head", {"-c", "300000", "/dev/zero"}, output, error));
    EXPECT_EQ(300000U, output.size());

    ASSERT_EQ(0, ZtProcess::system(kSh, {"-c", "head -c 3000000 /dev/zero >&2; echo end"}, output, error));
    EXPECT_EQ(ZtProcess::kOutputLimit, error.size());
    EXPECT_EQ("end\n", output);
}

TEST_F(ZtProcessTest, WaitReturnsWhenTheChildEndsThoughAGrandchildHoldsItsOutput)
{
    ZtProcess process;
    ASSERT_FALSE(process.Start(kSh, {"-c", "sleep 1000 & echo $!"}).IsError());
    int exitCode = -1;
    ASSERT_FALSE(process.Wait(exitCode).IsError());
    EXPECT_EQ(0, exitCode);
    pid_t grandchild = static_cast<pid_t>(std::stol(process.GetOutput()));
    EXPECT_EQ(0, kill(grandchild, SIGKILL));
    EXPECT_TRUE(IsReaped(process.GetPid()));
}

TEST_F(ZtProcessTest, NoZombieIsLeftWhateverTheObjectSawOfItsChild)
{
    pid_t running;
    {
        ZtProcess process;
        ASSERT_FALSE(process.Start("/bin/sleep", {"1000"}).IsError());
        running = process.GetPid();
        EXPECT_FALSE(process.HasEnded());
    }
    EXPECT_TRUE(IsReaped(running));

    ZtProcess ended;
    ASSERT_FALSE(ended.Start("/bin/true", {}).IsError());
    while (!ended.HasEnded()) {
        usleep(1000);
    }
    EXPECT_TRUE(IsReaped(ended.GetPid()));
    int exitCode = -1;
    ASSERT_FALSE(ended.Wait(exitCode).IsError());
    EXPECT_EQ(0, exitCode);

    EXPECT_TRUE(FXErrorUtil::IsErrNo(ended.Start("/bin/true", {}), EBUSY));
}

TEST_F(ZtProcessTest, InjectedFailuresOfStartAndResult)
{
    Calls().FailNth("ZtProcess::Start", 1, CallFailure{EPERM, "no process for you"});
    std::string output;
    std::string error;
    errno = 0;
    EXPECT_EQ(-1, ZtProcess::system("/bin/true", {}, output, error));
    EXPECT_EQ(EPERM, errno);
    EXPECT_NE(std::string::npos, error.find("no process for you"));

    // A failed result: the program ran and was reaped, and reads as failed.
    Calls().FailNth("ZtProcess::Wait", 1, CallFailure{0, "result lost"});
    EXPECT_EQ(1, ZtProcess::system(kSh, {"-c", "echo ran"}, output, error));
    EXPECT_EQ("ran\n", output);
    EXPECT_EQ("result lost", error);

    Calls().FailNth("ZtProcess::Wait", 2, CallFailure{7, "seven"});
    EXPECT_EQ(7, ZtProcess::system("/bin/true", {}, output, error));
    EXPECT_EQ(0, ZtProcess::system("/bin/true", {}, output, error));
    EXPECT_EQ((std::vector<std::string>{"ZtProcess::Start", "ZtProcess::Start", "ZtProcess::Wait", "ZtProcess::Start",
                                        "ZtProcess::Wait", "ZtProcess::Start", "ZtProcess::Wait"}),
              Calls().Points("ZtProcess::"));
}

}  // namespace
