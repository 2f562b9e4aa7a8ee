/*
 * Keeps a process-wide results base and, per writer, one open descriptor for a job's results file.
 * The base is chosen lazily from the environment under g_BaseMutex, replaced by SetBaseDirectory,
 * and recomputed on a call-point reset; each writer copies it at construction. openFile must
 * succeed before putLine, and a writer holds at most one file until closeFile; m_Mutex guards the
 * descriptor and path so threads can share a writer.
 */
#include "platform/index/StoreResults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/core/PrivateFile.h"

namespace {
std::mutex g_BaseMutex;
std::string g_BaseDirectory;
// Tells an empty base chosen from the environment apart from one not yet chosen, so the lookup
// runs only once.
bool g_BaseChosen = false;
}  // namespace

// Without a configured base, each user has a folder of their own where no other user can make
// it first: a folder in a shared place such as /tmp could be taken by anyone, failing every job
// of its owner or handing that user the job's files.
std::string StoreResults::DefaultBaseDirectory(uid_t euid, const char* resultsDir, const char* stateHome,
                                               const char* home)
{
    // Checked in this order: for example euid 1000 with no results dir, XDG_STATE_HOME unset and
    // home "/home/u" gives "/home/u/.local/state/ztpymsnap/results".
    if (resultsDir != nullptr && *resultsDir != '\0') {
        return resultsDir;
    }
    if (euid == 0) {
        return "/var/lib/ztpymsnap/results";
    }
    // Relative state folders are to be ignored, like an unset one.
    if (stateHome != nullptr && *stateHome == '/') {
        return std::string(stateHome) + "/ztpymsnap/results";
    }
    if (home != nullptr && *home == '/') {
        return std::string(home) + "/.local/state/ztpymsnap/results";
    }
    return "";
}

namespace {
std::string BaseFromEnvironment()
{
    const char* home = getenv("HOME");
    std::string passwdHome;
    // An unset or relative HOME falls back to the passwd entry of the effective user; passwdHome
    // is declared outside the branch so the pointer taken from it stays valid until
    // DefaultBaseDirectory returns, and a failed lookup leaves home "".
    if (home == nullptr || *home != '/') {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            passwdHome = found->pw_dir;
        }
        home = passwdHome.c_str();
    }
    return StoreResults::DefaultBaseDirectory(geteuid(), getenv("ZTPYMSNAP_RESULTS_DIR"), getenv("XDG_STATE_HOME"),
                                              home);
}

// Returns 0 when no failure is scripted for the point, else the scripted code, with EIO in place
// of 0 so a failure never reads as success.
int Refused(const char* point, const std::string& detail)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail);
    if (!failure) {
        return 0;
    }
    return failure->ResultCode(EIO);
}
}  // namespace

// A reset recomputes the base from the current environment, undoing SetBaseDirectory; writers
// already built keep the base they copied.
ZT_REGISTER_RESET("StoreResults", {
    std::lock_guard<std::mutex> guard(g_BaseMutex);
    g_BaseDirectory = BaseFromEnvironment();
    g_BaseChosen = true;
})

std::string StoreResults::BaseDirectory()
{
    std::lock_guard<std::mutex> guard(g_BaseMutex);
    if (!g_BaseChosen) {
        g_BaseDirectory = BaseFromEnvironment();
        g_BaseChosen = true;
    }
    return g_BaseDirectory;
}

void StoreResults::SetBaseDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> guard(g_BaseMutex);
    g_BaseDirectory = directory;
    g_BaseChosen = true;
}

std::string StoreResults::FileName(ResultsFile file)
{
    return file == RESULTS_FILE_JOB_FAILED_LIST ? "JobFailedList.txt" : "";
}

// A null or empty baseDirectory takes the process-wide base as it is at this moment.
StoreResults::StoreResults(unsigned int tarnholdId, long long jobId, bool jobLevel, const char* baseDirectory)
    : m_TarnholdId(tarnholdId),
      m_JobId(jobId),
      m_bJobLevel(jobLevel),
      m_BaseDirectory(baseDirectory && *baseDirectory ? baseDirectory : BaseDirectory()),
      m_Fd(-1)
{
}

StoreResults::~StoreResults()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Fd >= 0) {
        close(m_Fd);
    }
}

std::string StoreResults::Folder() const
{
    // For example base "/b", Tarnhold id 7, job 42 and job level give "/b/ZT_JobResults/7/0/42".
    std::string folder = FXFormat("%s/ZT_JobResults/%u", m_BaseDirectory.c_str(), m_TarnholdId);
    if (m_bJobLevel) {
        folder += FXFormat("/0/%lld", m_JobId);
    }
    return folder;
}

std::string StoreResults::PathOf(ResultsFile file) const { return Folder() + "/" + FileName(file); }

int StoreResults::openFile(ResultsFile file, bool create, bool append)
{
    std::string name = FileName(file);
    std::string path = PathOf(file);
    // The call point is entered before any argument check, so a scripted failure wins even for an
    // unknown kind.
    if (int refused = Refused("StoreResults::openFile", path)) {
        return refused;
    }
    if (name.empty()) {
        return EINVAL;
    }
    // Without a base the path would start at "/".
    if (m_BaseDirectory.empty() || m_BaseDirectory[0] != '/') {
        ZTLOG(LOG_ERROR, "No usable results base [%s]: set ZTPYMSNAP_RESULTS_DIR, or HOME for the user's own.",
              m_BaseDirectory.c_str());
        return EINVAL;
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Fd >= 0) {
        // Opening the same path again is a no-op answering 0; another path while one is open
        // answers EBUSY, since the writer holds one descriptor.
        return path == m_Path ? 0 : EBUSY;
    }
    struct stat st;
    // Without create, a missing file answers its lstat errno, such as ENOENT, before PrivateFile
    // is consulted.
    if (!create && lstat(path.c_str(), &st) != 0) {
        return errno;
    }
    // The results base may lie below a shared folder such as /tmp: no link, FIFO or file of
    // another user on the way may redirect, block or forge the list.
    int fd = -1;
    int error = append ? PrivateFile::OpenForAppend(path, 0640, fd, create)
                       : PrivateFile::CreateAfresh(path, 0640, fd, create);
    if (error != 0) {
        // These three codes get a log line naming the folder that refused; other errors are
        // returned without one.
        if (error == EPERM || error == ELOOP || error == ENOTDIR) {
            std::string why = PrivateFile::ExplainRefusal(Folder());
            ZTLOG(LOG_ERROR, "Results base [%s] cannot be used: %s.", m_BaseDirectory.c_str(),
                  why.empty() ? "a folder on the way cannot be walked safely" : why.c_str());
        }
        return error;
    }
    m_Fd = fd;
    m_Path = path;
    return 0;
}

int StoreResults::putLine(const char* line, bool flush)
{
    if (int refused = Refused("StoreResults::putLine", line ? line : "(null)")) {
        return refused;
    }
    // Checked before taking the lock or looking at the descriptor, so a bad line answers EINVAL
    // even on a closed writer.
    if (line == nullptr || strpbrk(line, "\r\n") != nullptr) {
        return EINVAL;
    }
    std::string entry(line);
    entry += '\n';
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Fd < 0) {
        return EBADF;
    }
    size_t done = 0;
    // Short writes are resumed and EINTR retried, all under m_Mutex, so another thread's line
    // cannot land inside this one.
    while (done < entry.size()) {
        ssize_t written = write(m_Fd, entry.data() + done, entry.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<size_t>(written);
    }
    if (flush && fdatasync(m_Fd) != 0) {
        return errno;
    }
    return 0;
}

int StoreResults::closeFile()
{
    if (int refused = Refused("StoreResults::closeFile", FilePath())) {
        return refused;
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Fd < 0) {
        return EBADF;
    }
    int result = close(m_Fd) == 0 ? 0 : errno;
    // The descriptor is forgotten even when close fails; m_Path is kept, so FilePath still names
    // the last opened file.
    m_Fd = -1;
    return result;
}

bool StoreResults::IsOpen() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Fd >= 0;
}

std::string StoreResults::FilePath() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Path;
}
