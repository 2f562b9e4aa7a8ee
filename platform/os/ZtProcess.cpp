#include "platform/os/ZtProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

extern char** environ;

// The child must hold no descriptor of the caller's, also none opened without close-on-exec.
#if defined(__GLIBC__)
#if !__GLIBC_PREREQ(2, 34)
#error "ZtProcess needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or later)"
#endif
#else
#error "ZtProcess needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or later)"
#endif

namespace {

// What the child gets before its exec: /dev/null and the two pipes as its standard descriptors,
// nothing else of this process's (the pipes' own ends are close-on-exec, and every other
// descriptor from 3 up is closed, also those opened without close-on-exec), an empty signal
// mask and SIGPIPE at its default action (a caller that ignores it must not pass that on).
struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool hasActions = false;
    bool hasAttributes = false;

    SpawnPlan() = default;
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    ~SpawnPlan()
    {
        if (hasActions) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (hasAttributes) {
            posix_spawnattr_destroy(&attributes);
        }
    }

    // 0, or the error number of the step that failed.
    int Prepare(int stdinFd, int stdoutFd, int stderrFd)
    {
        int error = posix_spawn_file_actions_init(&actions);
        hasActions = error == 0;
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        }
        if (error == 0) {
            error = posix_spawnattr_init(&attributes);
            hasAttributes = error == 0;
        }
        sigset_t none;
        sigset_t pipeSignal;
        sigemptyset(&none);
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        if (error == 0) {
            error = posix_spawnattr_setsigmask(&attributes, &none);
        }
        if (error == 0) {
            error = posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
        }
        if (error == 0) {
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        return error;
    }
};

// Moves a descriptor to 3 or above (close-on-exec); false when it cannot.
bool AboveStandard(int& fd)
{
    if (fd > 2) {
        return true;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        return false;
    }
    close(fd);
    fd = moved;
    return true;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Reads what is there without blocking; false once the pipe is at its end (or broken).
bool Drain(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            size_t room = into.size() < ZtProcess::kOutputLimit ? ZtProcess::kOutputLimit - into.size() : 0;
            into.append(buffer, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int OpenChildEndFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

// The caller's environment with the given "NAME=value" entries put in place of (or beside) the
// variables of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> names;
    for (const std::string& entry : overrides) {
        names.push_back(entry.substr(0, entry.find('=') + 1));
    }
    std::vector<std::string> result;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        std::string entry(*variable);
        bool replaced = false;
        for (const std::string& name : names) {
            replaced = replaced || entry.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            result.push_back(entry);
        }
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// The error output as one line of reason: trailing line breaks and blanks dropped.
std::string Trimmed(const std::string& text)
{
    size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string DetailOf(const std::string& program, const std::vector<std::string>& args)
{
    std::string detail = program;
    for (const std::string& arg : args) {
        detail += " [" + arg + "]";
    }
    return detail;
}

// The errno a failed start or wait leaves for callers of system: the error's own code when it is
// one, EIO otherwise (an injected failure may carry any number).
int ErrnoOf(const CYqError& error)
{
    long long code = error.Details() ? error.Details()->m_Code : 0;
    return code > 0 ? static_cast<int>(code) : EIO;
}

}  // namespace

CYqError ZtProcessOutcome::Failure() const
{
    switch (end) {
    case Exited:
        return FXErrorUtil::ErrorInt(FXLOC, exitStatus, "[%s] exited with status %d: %s", program.c_str(), exitStatus,
                                     Trimmed(errorOutput).c_str());
    case Killed:
        return FXErrorUtil::ErrorInt(FXLOC, 128 + signal, "[%s] was killed by signal %d (%s): %s", program.c_str(),
                                     signal, strsignal(signal), Trimmed(errorOutput).c_str());
    case NotStarted:
    case Unknown:
        break;
    }
    if (error.IsError()) {
        return error;
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, EIO, "[%s] did not run", program.c_str());
}

ZtProcess::ZtProcess()
    : m_Pid(-1),
      m_bStarted(false),
      m_bReaped(false),
      m_nStatus(0),
      m_End(ZtProcessOutcome::NotStarted),
      m_nSignal(0),
      m_OutFd(-1),
      m_ErrFd(-1)
{
}

ZtProcess::~ZtProcess()
{
    KillAndReap();
    CloseStreams();
}

CYqError ZtProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment)
{
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ZtProcess::Start", DetailOf(program, args))) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (m_bStarted) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EBUSY, "A process was already started by this object [%s]",
                                       m_Program.c_str());
    }
    if (program.empty() || program[0] != '/') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Refusing to run [%s]: not a full path", program.c_str());
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envTexts = ChildEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& entry : envTexts) {
        envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    bool ready = devNull >= 0 && pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0;
    // The child's ends must lie above the standard descriptors: when the caller had closed its
    // own 0, 1 or 2, one of them may be one, and putting another in its place would lose it.
    for (int* fd : {&devNull, &outPipe[1], &errPipe[1]}) {
        ready = ready && AboveStandard(*fd);
    }
    if (!ready) {
        int code = errno;
        for (int* fd : {&devNull, &outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) {
            CloseFd(*fd);
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, code, "Could not prepare the descriptors to run [%s]", program.c_str());
    }

    // posix_spawn starts the child without copying this process's address space (a large one,
    // under the sanitizers above all, made fork the most costly step of a run), and reports a
    // failed exec as its result, with that child already reaped.
    SpawnPlan plan;
    int planError = plan.Prepare(devNull, outPipe[1], errPipe[1]);
    pid_t pid = -1;
    int spawnError = planError != 0 ? planError
                                    : posix_spawn(&pid, program.c_str(), &plan.actions, &plan.attributes, argv.data(),
                                                  envp.data());
    for (int* fd : {&devNull, &outPipe[1], &errPipe[1]}) {
        CloseFd(*fd);
    }
    if (spawnError != 0) {
        for (int* fd : {&outPipe[0], &errPipe[0]}) {
            CloseFd(*fd);
        }
        if (planError != 0) {
            return FXErrorUtil::ErrorErrNo(FXLOC, planError, "Could not prepare the start of [%s]", program.c_str());
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, spawnError, "Could not execute [%s]", program.c_str());
    }

    m_Program = program;
    m_Pid = pid;
    m_bStarted = true;
    m_bReaped = false;
    m_OutFd = outPipe[0];
    m_ErrFd = errPipe[0];
    fcntl(m_OutFd, F_SETFL, O_NONBLOCK);
    fcntl(m_ErrFd, F_SETFL, O_NONBLOCK);
    return CYqError::Success();
}

CYqError ZtProcess::Wait(int& exitCode)
{
    if (!m_bStarted) {
        return FXErrorUtil::ErrorErrNo(FXLOC, ECHILD, "No process was started");
    }
    int childEnd = m_bReaped ? -1 : OpenChildEndFd(m_Pid);
    bool outOpen = m_OutFd >= 0;
    bool errOpen = m_ErrFd >= 0;
    while ((outOpen || errOpen) && !m_bReaped) {
        pollfd fds[3];
        nfds_t count = 0;
        if (outOpen) {
            fds[count++] = pollfd{m_OutFd, POLLIN, 0};
        }
        if (errOpen) {
            fds[count++] = pollfd{m_ErrFd, POLLIN, 0};
        }
        if (childEnd >= 0) {
            fds[count++] = pollfd{childEnd, POLLIN, 0};
        }
        // Without a descriptor for the child's end, look again now and then, so that a
        // grandchild holding the pipes open cannot keep Wait from returning.
        int ready = poll(fds, count, childEnd >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (outOpen) {
            outOpen = Drain(m_OutFd, m_Output);
        }
        if (errOpen) {
            errOpen = Drain(m_ErrFd, m_ErrorOutput);
        }
        HasEnded();
    }
    CloseFd(childEnd);

    if (!m_bReaped) {
        int status = 0;
        pid_t done;
        do {
            done = waitpid(m_Pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done != m_Pid) {
            int code = errno;
            CloseStreams();
            m_End = ZtProcessOutcome::Unknown;
            return FXErrorUtil::ErrorErrNo(FXLOC, code, "Could not wait for [%s] (pid %d)", m_Program.c_str(),
                                           static_cast<int>(m_Pid));
        }
        m_bReaped = true;
        m_nStatus = status;
    }
    // The child has ended: whatever it wrote is in the pipes now.
    if (m_OutFd >= 0) {
        Drain(m_OutFd, m_Output);
    }
    if (m_ErrFd >= 0) {
        Drain(m_ErrFd, m_ErrorOutput);
    }
    CloseStreams();

    m_End = ZtProcessOutcome::Unknown;
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZtProcess::Wait", m_Program)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, failure->code > 0 ? static_cast<int>(failure->code) : EIO,
                                       "Could not wait for [%s]: %s", m_Program.c_str(), failure->message.c_str());
    }
    boost::optional<CallFailure> unreadable = CallPoints::Instance().Enter("ZtProcess::Status", m_Program);
    if (unreadable || !(WIFEXITED(m_nStatus) || WIFSIGNALED(m_nStatus))) {
        int code = unreadable && unreadable->code > 0 ? static_cast<int>(unreadable->code) : EIO;
        return FXErrorUtil::ErrorErrNo(FXLOC, code, "The exit status of [%s] could not be read: %s",
                                       m_Program.c_str(),
                                       unreadable ? unreadable->message.c_str() : "neither an exit nor a signal");
    }
    if (WIFSIGNALED(m_nStatus)) {
        m_End = ZtProcessOutcome::Killed;
        m_nSignal = WTERMSIG(m_nStatus);
        exitCode = 128 + m_nSignal;
    } else {
        m_End = ZtProcessOutcome::Exited;
        exitCode = WEXITSTATUS(m_nStatus);
    }
    return CYqError::Success();
}

bool ZtProcess::HasEnded()
{
    if (!m_bStarted || m_bReaped) {
        return m_bStarted;
    }
    int status = 0;
    pid_t done;
    do {
        done = waitpid(m_Pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == m_Pid) {
        m_bReaped = true;
        m_nStatus = status;
    }
    return m_bReaped;
}

ZtProcessOutcome ZtProcess::Run(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment)
{
    ZtProcessOutcome outcome;
    outcome.program = program;
    ZtProcess process;
    CYqError started = process.Start(program, args, environment);
    if (started.IsError()) {
        outcome.error = started;
        return outcome;
    }
    int exitCode = 0;
    CYqError waited = process.Wait(exitCode);
    outcome.output = process.GetOutput();
    outcome.errorOutput = process.GetErrorOutput();
    outcome.end = process.GetEnd();
    if (waited.IsError()) {
        outcome.error = waited;
    } else if (outcome.end == ZtProcessOutcome::Killed) {
        outcome.signal = process.GetSignal();
    } else {
        outcome.exitStatus = exitCode;
    }
    return outcome;
}

int ZtProcess::system(const std::string& program, const std::vector<std::string>& args, std::string& output,
                      std::string& error)
{
    ZtProcessOutcome outcome = Run(program, args);
    output = outcome.output;
    error = outcome.errorOutput;
    switch (outcome.end) {
    case ZtProcessOutcome::Exited:
        return outcome.exitStatus;
    case ZtProcessOutcome::Killed:
        return 128 + outcome.signal;
    case ZtProcessOutcome::NotStarted:
    case ZtProcessOutcome::Unknown:
        break;
    }
    error += outcome.error.AsString();
    errno = ErrnoOf(outcome.error);
    return -1;
}

void ZtProcess::CloseStreams()
{
    CloseFd(m_OutFd);
    CloseFd(m_ErrFd);
}

void ZtProcess::KillAndReap()
{
    if (!m_bStarted || m_bReaped) {
        return;
    }
    kill(m_Pid, SIGKILL);
    int status = 0;
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_bReaped = true;
    m_nStatus = status;
}
