/*
 * Checks that ZtProcess runs a program given by absolute path with no shell. Each argument reaches
 * the program as it stands, and standard output, error output and exit status come back
 * separately. system returns the status, or -1 with errno and a reason in the error text. Start,
 * Wait, HasEnded and GetOutput drive one child step by step, and Run returns a ZtProcessOutcome
 * that says how the program ended. The tests cover descriptor inheritance, a caller with closed
 * standard descriptors, large outputs, grandchildren that keep a pipe open, zombies, failures
 * injected through Calls() and added environment variables.
 */
#include <algorithm>
#include <cerrno>
#include <sstream>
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
    // With WNOHANG, a child that is still running makes waitpid return 0, so the result is false.
    // Only a pid that is no longer a child gives -1 with ECHILD.
    return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// printf uses the first argument as its format and applies it to each of the remaining eight
// arguments, giving eight lines; the empty last argument makes the final empty line. If a shell
// were involved, "$(...)" would run and "*" would expand. The journal brackets each argument, so
// an empty one shows as "[]".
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
        // A child killed by SIGTERM reports 128 + SIGTERM, as a shell does. The child's standard
        // input is empty, so read gets an empty line.
        EXPECT_EQ(c.exitCode, ZtProcess::system(kSh, {"-c", c.script}, output, error)) << c.script;
        EXPECT_EQ(c.output, output) << c.script;
        EXPECT_EQ(c.error, error) << c.script;
    }
}

TEST_F(ZtProcessTest, RefusesWhatCannotBeRunWithTheReason)
{
    TempDir dir;
    // fopen creates the file without an execute bit, so exec refuses it with EACCES.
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
        // If Start forked a child before exec failed, that child must already have been reaped.
        if (process.GetPid() > 0) {
            EXPECT_TRUE(IsReaped(process.GetPid())) << c.program;
        }

        std::string output;
        std::string error;
        errno = 0;
        EXPECT_EQ(-1, ZtProcess::system(c.program, {}, output, error)) << c.program;
        EXPECT_EQ(c.errnoCode, errno) << c.program;
        // The error text names the program that could not run.
        EXPECT_NE(std::string::npos, error.find(c.program)) << c.program;
    }
}

TEST_F(ZtProcessTest, ChildHoldsNoDescriptorOfTheCaller)
{
    TempDir dir;
    std::string marker = dir.Path() + "/held-open-by-the-caller";
    // Neither the file nor the pipe below is opened with O_CLOEXEC, so only ZtProcess can keep
    // them out of the child.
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

// A caller that closed its own standard descriptors: the descriptors made for the child take
// their numbers, and none may be lost when the child's 0, 1 and 2 are put in place.
TEST_F(ZtProcessTest, TheChildsStandardDescriptorsHoldWhenTheCallerClosedItsOwn)
{
    // The copies are placed at descriptor 10 or above and marked close-on-exec, so the child
    // cannot see them. Closing 0 to 2 afterwards makes the pipes created for the child take those
    // numbers.
    int saved[3];
    for (int fd = 0; fd < 3; ++fd) {
        saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ASSERT_GE(saved[fd], 0);
    }
    for (int fd = 0; fd < 3; ++fd) {
        close(fd);
    }
    std::string output;
    std::string error;
    int exitCode = ZtProcess::system(kSh, {"-c", "read line; echo \"[$line]\"; echo err >&2; ls /proc/self/fd/"},
                                     output, error);
    // The caller's standard descriptors are put back before any EXPECT, so failure messages reach
    // the real output.
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    EXPECT_EQ(0, exitCode) << error;
    EXPECT_EQ("[]\n0\n1\n2\n3\n", output);
    EXPECT_EQ("err\n", error);
}

TEST_F(ZtProcessTest, ReadsMoreThanAPipeHoldsAndKeepsTheFirstPartOfAFlood)
{
    std::string output;
    std::string error;
    // 300000 bytes is more than a pipe holds, so the output must be read while the child runs, or
    // the child would block and never exit.
    ASSERT_EQ(0, ZtProcess::system("/usr/bin/head", {"-c", "300000", "/dev/zero"}, output, error));
    EXPECT_EQ(300000U, output.size());

    // Error output beyond kOutputLimit is dropped, yet it is still drained, so the child keeps
    // running and its "end" reaches standard output.
    ASSERT_EQ(0, ZtProcess::system(kSh, {"-c", "head -c 3000000 /dev/zero >&2; echo end"}, output, error));
    EXPECT_EQ(ZtProcess::kOutputLimit, error.size());
    EXPECT_EQ("end\n", output);
}

TEST_F(ZtProcessTest, WaitReturnsWhenTheChildEndsThoughAGrandchildHoldsItsOutput)
{
    ZtProcess process;
    // The background sleep inherits the output pipe and holds it open, so end-of-file never
    // arrives. Wait has to return on the child's exit instead. The child's output is the
    // grandchild's pid followed by a newline, which stol ignores.
    ASSERT_FALSE(process.Start(kSh, {"-c", "sleep 1000 & echo $!"}).IsError());
    int exitCode = -1;
    ASSERT_FALSE(process.Wait(exitCode).IsError());
    EXPECT_EQ(0, exitCode);
    pid_t grandchild = static_cast<pid_t>(std::stol(process.GetOutput()));
    // Killing the grandchild ends it, since it would otherwise sleep on after the test.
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
    // HasEnded reaps the child as it polls, yet a later Wait still reports exit status 0.
    while (!ended.HasEnded()) {
        usleep(1000);
    }
    EXPECT_TRUE(IsReaped(ended.GetPid()));
    int exitCode = -1;
    ASSERT_FALSE(ended.Wait(exitCode).IsError());
    EXPECT_EQ(0, exitCode);

    // An object that has already run a child refuses a second Start with EBUSY.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(ended.Start("/bin/true", {}), EBUSY));
}

TEST_F(ZtProcessTest, InjectedFailuresOfStartWaitAndStatus)
{
    Calls().FailNth("ZtProcess::Start", 1, CallFailure{EPERM, "no process for you"});
    std::string output;
    std::string error;
    errno = 0;
    EXPECT_EQ(-1, ZtProcess::system("/bin/true", {}, output, error));
    EXPECT_EQ(EPERM, errno);
    EXPECT_NE(std::string::npos, error.find("no process for you"));

    // The program ran and was reaped, but how it ended is unknown: -1, never a status.
    Calls().FailNth("ZtProcess::Wait", 1, CallFailure{0, "wait lost"});
    errno = 0;
    EXPECT_EQ(-1, ZtProcess::system(kSh, {"-c", "echo ran; echo said >&2"}, output, error));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ("ran\n", output);
    EXPECT_EQ(0U, error.find("said\n")) << error;
    EXPECT_NE(std::string::npos, error.find("wait lost")) << error;

    // Status fails on its second call, so the first system call below succeeds and the second
    // answers EPROTO.
    Calls().FailNth("ZtProcess::Status", 2, CallFailure{EPROTO, "garbled"});
    EXPECT_EQ(0, ZtProcess::system("/bin/true", {}, output, error));
    errno = 0;
    EXPECT_EQ(-1, ZtProcess::system("/bin/true", {}, output, error));
    EXPECT_EQ(EPROTO, errno);
    // The trace runs: a failed Start alone, then Start and a failed Wait with no Status, then a
    // full Start, Wait, Status, then Start, Wait and the failing Status.
    EXPECT_EQ((std::vector<std::string>{"ZtProcess::Start", "ZtProcess::Start", "ZtProcess::Wait", "ZtProcess::Start",
                                        "ZtProcess::Wait", "ZtProcess::Status", "ZtProcess::Start", "ZtProcess::Wait",
                                        "ZtProcess::Status"}),
              Calls().Points("ZtProcess::"));
}

// How a run ended decides what a caller may assume the program did: nothing (not started), what
// its status says (exited), or possibly anything (killed, or its end unknown).
TEST_F(ZtProcessTest, RunSaysHowTheProgramEnded)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string program;
        std::string script;
        const char* failPoint;  // null: nothing injected
        // SIG_IGN for SIGCHLD makes the kernel reap the child itself, so the later wait gets
        // ECHILD and the end is Unknown.
        bool ignoreChildren;    // SIGCHLD ignored: the kernel takes the status before the wait
        ZtProcessOutcome::End end;
        int exitStatus;
        int signal;
        long long failureCode;  // the integer or errno code of Failure()
        std::string failureText;
    } cases[] = {
        {"success", kSh, "echo out", nullptr, false, ZtProcessOutcome::Exited, 0, 0, 0, ""},
        {"an exit status and the error output", kSh, "echo 'cannot do it' >&2; exit 3", nullptr, false,
         ZtProcessOutcome::Exited, 3, 0, 3, "] exited with status 3: cannot do it"},
        {"killed after it started", kSh, "echo partly >&2; kill -KILL $$", nullptr, false, ZtProcessOutcome::Killed,
         -1, SIGKILL, 128 + SIGKILL, "] was killed by signal 9 (Killed): partly"},
        {"the wait failed", kSh, "exit 0", "ZtProcess::Wait", false, ZtProcessOutcome::Unknown, -1, 0, EIO,
         "Could not wait for [/bin/sh]: injected failure"},
        {"the status was unreadable", kSh, "exit 0", "ZtProcess::Status", false, ZtProcessOutcome::Unknown, -1, 0,
         EIO, "The exit status of [/bin/sh] could not be read: injected failure"},
        {"the status was taken before the wait", kSh, "exit 0", nullptr, true, ZtProcessOutcome::Unknown, -1, 0,
         ECHILD, "Could not wait for [/bin/sh]"},
        {"not started", dir.Path() + "/missing", "", nullptr, false, ZtProcessOutcome::NotStarted, -1, 0, ENOENT,
         "Could not execute ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset clears injected failures, so FailNth counts from this case.
        Calls().Reset();
        if (c.failPoint != nullptr) {
            Calls().FailNth(c.failPoint, 1);
        }
        struct sigaction ignore = {};
        struct sigaction saved = {};
        ignore.sa_handler = SIG_IGN;
        if (c.ignoreChildren) {
            sigaction(SIGCHLD, &ignore, &saved);
        }
        ZtProcessOutcome outcome = ZtProcess::Run(c.program, {"-c", c.script});
        // The saved action is restored at once, so later cases and tests wait for children
        // normally.
        if (c.ignoreChildren) {
            sigaction(SIGCHLD, &saved, nullptr);
        }

        EXPECT_EQ(c.end, outcome.end);
        EXPECT_EQ(c.exitStatus, outcome.exitStatus);
        EXPECT_EQ(c.signal, outcome.signal);
        EXPECT_EQ(c.end == ZtProcessOutcome::Exited && c.exitStatus == 0, outcome.Succeeded());
        // Only a killed run or one whose end is unknown may have done work. A run that was never
        // started, or one that exited with any status, may not.
        EXPECT_EQ(c.end == ZtProcessOutcome::Killed || c.end == ZtProcessOutcome::Unknown, outcome.MayHaveActed());
        if (outcome.Succeeded()) {
            EXPECT_EQ("out\n", outcome.output);
            continue;
        }
        CYqError failure = outcome.Failure();
        ASSERT_TRUE(failure.IsError());
        // The failure code is the exit status (3), 128 + signal for a kill, or the errno of the
        // step that failed. The text adds the child's error output after a colon.
        EXPECT_EQ(c.failureCode, failure.Details()->m_Code) << failure.AsString();
        EXPECT_TRUE(Says(failure, c.failureText)) << failure.AsString();
    }
}

TEST_F(ZtProcessTest, TheEnvironmentGainsOrReplacesTheGivenVariables)
{
    setenv("ZT_PROCESS_TEST_KEPT", "kept", 1);
    setenv("ZT_PROCESS_TEST_SET", "old", 1);
    // Run's third argument replaces variables that already exist and adds new ones; everything
    // else is inherited.
    ZtProcessOutcome outcome =
        ZtProcess::Run("/usr/bin/env", {}, {"ZT_PROCESS_TEST_SET=new", "ZT_PROCESS_TEST_ADDED=added"});
    // The variables are removed before any ASSERT, so a failing assertion cannot leave them set
    // for later tests.
    unsetenv("ZT_PROCESS_TEST_KEPT");
    unsetenv("ZT_PROCESS_TEST_SET");
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Failure().AsString();
    std::vector<std::string> ours;
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) {
        // "ZT_PROCESS_TEST" is 15 characters, so only this test's variables are kept. They are
        // sorted because env prints in no fixed order.
        if (line.compare(0, 15, "ZT_PROCESS_TEST") == 0) {
            ours.push_back(line);
        }
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ((std::vector<std::string>{"ZT_PROCESS_TEST_ADDED=added", "ZT_PROCESS_TEST_KEPT=kept",
                                        "ZT_PROCESS_TEST_SET=new"}),
              ours);
}

}  // namespace
