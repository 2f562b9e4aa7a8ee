#include "platform/index/StoreResults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/core/PrivateFile.h"

namespace {
std::mutex g_BaseMutex;
std::string g_BaseDirectory;

// Without a configured base, each user has a folder of their own: a base shared by all users
// would let one of them plant links or lists for another's jobs.
std::string DefaultBase()
{
    const char* env = getenv("ZTPYMSNAP_RESULTS_DIR");
    if (env && *env) {
        return env;
    }
    return FXFormat("/tmp/ztpymsnap-results-%u", static_cast<unsigned int>(geteuid()));
}

int Refused(const char* point, const std::string& detail)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail);
    if (!failure) {
        return 0;
    }
    return failure->ResultCode(EIO);
}
}  // namespace

ZT_REGISTER_RESET("StoreResults", {
    std::lock_guard<std::mutex> guard(g_BaseMutex);
    g_BaseDirectory = DefaultBase();
})

std::string StoreResults::BaseDirectory()
{
    std::lock_guard<std::mutex> guard(g_BaseMutex);
    if (g_BaseDirectory.empty()) {
        g_BaseDirectory = DefaultBase();
    }
    return g_BaseDirectory;
}

void StoreResults::SetBaseDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> guard(g_BaseMutex);
    g_BaseDirectory = directory;
}

std::string StoreResults::FileName(ResultsFile file)
{
    return file == RESULTS_FILE_JOB_FAILED_LIST ? "JobFailedList.txt" : "";
}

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
    std::string folder = FXFormat("%s/ZT_JobResults/%u", m_BaseDirectory.c_str(), m_TarnholdId);
    if (m_bJobLevel) {
        folder += FXFormat("/0/%lld", m_JobId);
    }
    return folder;
}

int StoreResults::openFile(ResultsFile file, bool create, bool append)
{
    std::string name = FileName(file);
    std::string path = Folder() + "/" + name;
    if (int refused = Refused("StoreResults::openFile", path)) {
        return refused;
    }
    if (name.empty()) {
        return EINVAL;
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Fd >= 0) {
        return path == m_Path ? 0 : EBUSY;
    }
    struct stat st;
    if (!create && lstat(path.c_str(), &st) != 0) {
        return errno;
    }
    // The results base may lie below a shared folder such as /tmp: no link, FIFO or file of
    // another user on the way may redirect, block or forge the list.
    int fd = -1;
    int error = append ? PrivateFile::OpenForAppend(path, 0640, fd, create)
                       : PrivateFile::CreateAfresh(path, 0640, fd, create);
    if (error != 0) {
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
