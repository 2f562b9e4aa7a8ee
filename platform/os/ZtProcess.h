// Runs a program as a child process: by its full path, with an argument vector, through
// fork/exec. No shell ever sees the arguments, so a blank, ";", "$(" or a leading "-" in one of
// them is that argument's text and nothing more.
//
// What holds:
//   - the program must be a full path (one that begins with "/"); anything else is refused with
//     errno-style EINVAL before anything starts. The child's argv[0] is that path; the arguments
//     follow, one argv entry each, unchanged;
//   - the child gets /dev/null as standard input and pipes as standard output and standard error;
//     every other descriptor of this process is closed in it, so it holds no file, socket or lock
//     of the caller's. Its signal mask is empty and SIGPIPE has its default action; it inherits
//     the environment and the working directory;
//   - a program that cannot be executed (missing, not executable, bad format) fails Start with
//     the errno of the exec, and the child is already reaped;
//   - Wait collects both outputs until the child ends and reaps it. It returns when the child
//     has ended, even if a grandchild still holds the pipes open. Each output keeps its first
//     kOutputLimit bytes; the rest is read and dropped, so a chatty child never blocks on a full
//     pipe while Wait runs;
//   - the exit code is the child's exit status, or 128 + the signal number when a signal ended
//     it;
//   - HasEnded asks without blocking whether the child has ended (and reaps it if so). While
//     nobody reads its pipes, a child that writes more than a pipe holds waits for Wait;
//   - no zombie is left: an object destroyed while its child runs kills it (SIGKILL) and reaps
//     it. The object runs one child; Start on an object that already started one is refused
//     (EBUSY).
//   - system runs one program to its end: 0 when it ran and exited with 0; its exit code
//     (or 128 + signal) when it ran and failed; -1 when it could not be started or waited for,
//     with errno set to the reason and the reason in `error`. `output` and `error` receive
//     the child's standard output and standard error.
//
// Call points:
//   "ZtProcess::Start"  detail: the program, then each argument as " [arg]". An injected failure
//                       starts nothing and fails Start with the failure's code and message
//                       (system: -1, errno set to the code).
//   "ZtProcess::Wait"   detail: the program. The child is still awaited and reaped; an injected
//                       failure then stands for its result: the exit code becomes the failure's
//                       code (1 when that is 0) and its message is appended to the error output.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/core/CYqError.h"

class ZtProcess {
public:
    static constexpr size_t kOutputLimit = 1024 * 1024;

    ZtProcess();
    ~ZtProcess();

    ZtProcess(const ZtProcess&) = delete;
    ZtProcess& operator=(const ZtProcess&) = delete;

    CYqError Start(const std::string& program, const std::vector<std::string>& args);
    CYqError Wait(int& exitCode);
    bool HasEnded();

    pid_t GetPid() const { return m_Pid; }
    const std::string& GetOutput() const { return m_Output; }
    const std::string& GetErrorOutput() const { return m_ErrorOutput; }

    static int system(const std::string& program, const std::vector<std::string>& args, std::string& output,
                      std::string& error);

private:
    void CloseStreams();
    void KillAndReap();

    std::string m_Program;
    pid_t m_Pid;
    bool m_bStarted;
    bool m_bReaped;
    int m_nStatus;
    int m_OutFd;
    int m_ErrFd;
    std::string m_Output;
    std::string m_ErrorOutput;
};
