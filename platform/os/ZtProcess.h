// Runs a program as a child process: by its full path, with an argument vector, through
// posix_spawn (the caller's address space is never copied, however large). No shell ever sees the arguments, so a blank, ";", "$(" or a leading "-" in one of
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
//   - Run runs one program to its end and says how it ended (ZtProcessOutcome): not started
//     (nothing ran), exited with a status, killed by a signal, or unknown (it ran, but its end
//     could not be read: the wait failed or the status was unreadable). A caller whose program
//     changes the machine must take a killed or unknown run as one that may have done its work;
//   - system is Run in one number: 0 when it ran and exited with 0; its exit status (or 128 +
//     signal) when it ran and failed; -1 when it could not be started or its end is unknown,
//     with errno set to the reason and the reason in `error`. `output` and `error` receive
//     the child's standard output and standard error;
//   - `environment` ("NAME=value" entries) replaces or adds those variables in the child's
//     environment, such as "LC_ALL=C" for a program whose messages a caller reads.
//
// Call points:
//   "ZtProcess::Start"  detail: the program, then each argument as " [arg]". An injected failure
//                       starts nothing and fails Start with the failure's code and message
//                       (system: -1, errno set to the code).
//   "ZtProcess::Wait"   detail: the program. An injected failure is a failed wait: the child is
//                       still awaited and reaped, but how it ended is unknown; Wait fails with
//                       the failure's code (errno-style, EIO when not positive) and message.
//   "ZtProcess::Status" detail: the program; entered once the child's end was read. An injected
//                       failure makes its status unreadable: how it ended is unknown, and Wait
//                       fails as above.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/core/CYqError.h"

// How one run of a program ended, as far as this process could see.
struct ZtProcessOutcome {
    enum End {
        NotStarted,  // nothing ran (error says why)
        Exited,      // it ended by itself: exitStatus is its answer
        Killed,      // a signal ended it (signal): it may have done all, part or none of its work
        Unknown,     // it ran, but how it ended could not be read (error says why)
    };

    std::string program;
    End end = NotStarted;
    int exitStatus = -1;  // Exited only
    int signal = 0;       // Killed only
    std::string output;
    std::string errorOutput;
    CYqError error;  // NotStarted and Unknown: the reason

    bool Succeeded() const { return end == Exited && exitStatus == 0; }
    // It ran and did not say how it went: whatever it was to do may have been done.
    bool MayHaveActed() const { return end == Killed || end == Unknown; }
    // The error a caller pushes its own text on when the run did not succeed: the reason it did not
    // start or why its end is unknown; for an exit, integer code the exit status; for a signal,
    // 128 + the signal. The text names the program, how it ended and its error output.
    CYqError Failure() const;
};

class ZtProcess {
public:
    static constexpr size_t kOutputLimit = 1024 * 1024;

    ZtProcess();
    ~ZtProcess();

    ZtProcess(const ZtProcess&) = delete;
    ZtProcess& operator=(const ZtProcess&) = delete;

    CYqError Start(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = std::vector<std::string>());
    // exitCode: the exit status, or 128 + signal. Fails when how the child ended is unknown.
    CYqError Wait(int& exitCode);
    bool HasEnded();

    pid_t GetPid() const { return m_Pid; }
    const std::string& GetOutput() const { return m_Output; }
    const std::string& GetErrorOutput() const { return m_ErrorOutput; }
    // After Wait: how the child ended (Exited, Killed or Unknown) and the signal that killed it.
    ZtProcessOutcome::End GetEnd() const { return m_End; }
    int GetSignal() const { return m_nSignal; }

    static ZtProcessOutcome Run(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = std::vector<std::string>());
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
    ZtProcessOutcome::End m_End;
    int m_nSignal;
    int m_OutFd;
    int m_ErrFd;
    std::string m_Output;
    std::string m_ErrorOutput;
};
