#include "unix/CsFileSystemNASShareAutoMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTPI_Production.h"
#include "platform/management/ZTPI_Tolvaner.h"
#include "platform/os/CYqDirReader.h"
#include "platform/os/CYqLibrary.h"
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"

const char* const CsFileSystemNASShareAutoMount::kFolderName = "NFSSnapAutoMounts";
const char* const CsFileSystemNASShareAutoMount::kLibraryName = "ZtPYMSnap";
const char* const CsFileSystemNASShareAutoMount::kCleanupSymbol = "NFSSnapAutoMountPathUnmount";

namespace {

const char kPrefix[] = "AutoMnt_";
const char kLockSuffix[] = ".lock";

// Reads decimal digits at `pos` up to `stop` (or the end when stop is 0).
bool ReadNumber(const std::string& text, size_t& pos, char stop, unsigned long long& value)
{
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        if (value > (~0ULL - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
        ++pos;
    }
    if (pos == start) {
        return false;
    }
    if (stop == 0) {
        return pos == text.size();
    }
    if (pos >= text.size() || text[pos] != stop) {
        return false;
    }
    ++pos;
    return true;
}

bool FitsSigned(unsigned long long value) { return value <= 0x7fffffffffffffffULL; }

// A job's lock taken by the clean-up, released when the folder is done.
class HeldLock {
public:
    explicit HeldLock(int fd) : m_Fd(fd) {}
    ~HeldLock()
    {
        if (m_Fd >= 0) {
            close(m_Fd);
        }
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_Fd;
};

}  // namespace

long long CsFileSystemNASShareAutoMount::TarnholdOf(long long tarnholdId) { return tarnholdId > 0 ? tarnholdId : 2; }

long long CsFileSystemNASShareAutoMount::DomainTarnholdId() { return TarnholdOf(ZTPI_Tolvaner().getTarnholdId()); }

std::string CsFileSystemNASShareAutoMount::DirectoryName(const std::string& root, long long tarnholdId,
                                                         long long appId, unsigned long long jobId,
                                                         long long archFileId)
{
    return FXFormat("%s/%s%lld_%lld_%llu_%lld", root.c_str(), kPrefix, TarnholdOf(tarnholdId), appId, jobId,
                    archFileId);
}

std::string CsFileSystemNASShareAutoMount::CleanupPrefix(long long tarnholdId, long long appId)
{
    std::string prefix = FXFormat("%s%lld_", kPrefix, TarnholdOf(tarnholdId));
    if (appId > 0) {
        prefix += FXFormat("%lld_", appId);
    }
    return prefix;
}

bool CsFileSystemNASShareAutoMount::ParseDirectoryName(const std::string& name, long long& tarnholdId,
                                                       long long& appId, unsigned long long& jobId,
                                                       long long& archFileId)
{
    if (name.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) {
        return false;
    }
    size_t pos = sizeof(kPrefix) - 1;
    unsigned long long tarnhold = 0;
    unsigned long long app = 0;
    unsigned long long job = 0;
    unsigned long long arch = 0;
    if (!ReadNumber(name, pos, '_', tarnhold) || !ReadNumber(name, pos, '_', app) || !ReadNumber(name, pos, '_', job) ||
        !ReadNumber(name, pos, 0, arch) || !FitsSigned(tarnhold) || !FitsSigned(app) || !FitsSigned(arch)) {
        return false;
    }
    tarnholdId = static_cast<long long>(tarnhold);
    appId = static_cast<long long>(app);
    jobId = job;
    archFileId = static_cast<long long>(arch);
    return true;
}

std::string CsFileSystemNASShareAutoMount::LockFileName(long long tarnholdId, long long appId, unsigned long long jobId)
{
    return FXFormat("%s%lld_%lld_%llu%s", kPrefix, TarnholdOf(tarnholdId), appId, jobId, kLockSuffix);
}

int CsFileSystemNASShareAutoMount::TryJobLock(int rootFd, const std::string& lockName, int& heldFd)
{
    heldFd = -1;
    int fd = openat(rootFd, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    struct stat st;
    int answer = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            heldFd = fd;
            return 0;
        }
        if (errno == EWOULDBLOCK) {
            answer = 1;
        }
    }
    close(fd);
    return answer;
}

std::string getSnapAutoMountPath()
{
    std::string library = CYqLibrary::GetLibraryNameForName(CsFileSystemNASShareAutoMount::kLibraryName);
    ZTPI_Production production;
    return production.RegisterProductionDataMount(CsFileSystemNASShareAutoMount::kFolderName, library,
                                                  CsFileSystemNASShareAutoMount::kCleanupSymbol);
}

bool NFSSnapAutoMountPathUnmount(long long appId)
{
    std::string root = getSnapAutoMountPath();
    if (root.empty()) {
        ZTLOG(LOG_ERROR, "Production folder path is empty");
        return false;
    }
    struct stat rootStat;
    if (lstat(root.c_str(), &rootStat) != 0 && errno == ENOENT) {
        return true;
    }
    ZTLOG(LOG_INFO, "Cleanup NFS snap auto mount paths from [%s]", root.c_str());
    long long tarnholdId = CsFileSystemNASShareAutoMount::DomainTarnholdId();
    std::string prefix = CsFileSystemNASShareAutoMount::CleanupPrefix(tarnholdId, appId);

    CYqDirReader reader;
    CYqError result = reader.Open(root);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Could not open directory [%s] - Err [%s]", root.c_str(), result.AsString().c_str());
        return false;
    }
    bool cleaned = true;
    for (;;) {
        std::string name;
        bool end = false;
        result = reader.Next(name, end);
        if (result.IsError()) {
            // The reader cannot say where it stands: nothing more is examined.
            ZTLOG(LOG_ERROR, "Could not get directory entry within [%s] - Err [%s]", root.c_str(),
                  result.AsString().c_str());
            return false;
        }
        if (end) {
            break;
        }
        std::string path = root + "/" + name;
        struct stat st;
        if (fstatat(reader.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ZTLOG(LOG_ERROR, "Could not examine [%s]: %s", path.c_str(), strerror(errno));
            cleaned = false;
            continue;
        }
        long long entryTarnhold = 0;
        long long entryApp = 0;
        unsigned long long entryJob = 0;
        long long entryArch = 0;
        bool ours = S_ISDIR(st.st_mode) && name.compare(0, prefix.size(), prefix) == 0 &&
                    CsFileSystemNASShareAutoMount::ParseDirectoryName(name, entryTarnhold, entryApp, entryJob,
                                                                      entryArch);
        if (!ours) {
            size_t suffix = sizeof(kLockSuffix) - 1;
            if (S_ISREG(st.st_mode) && name.size() > suffix &&
                name.compare(name.size() - suffix, suffix, kLockSuffix) == 0 &&
                name.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0) {
                // A job's lock file. One of this prefix that no job holds is left from a job that
                // ended without unmounting: removed while held here, which a job starting now
                // notices (it locks only the file its name still names).
                int lockFd = -1;
                if (name.compare(0, prefix.size(), prefix) == 0 &&
                    CsFileSystemNASShareAutoMount::TryJobLock(reader.Fd(), name, lockFd) == 0 && lockFd >= 0) {
                    HeldLock lockGuard(lockFd);
                    unlinkat(reader.Fd(), name.c_str(), 0);
                }
                continue;
            }
            ZTLOG(LOG_ERROR, "Found non-automount snap content [%s] in [%s]", name.c_str(), root.c_str());
            cleaned = false;
            continue;
        }
        std::string lockName = CsFileSystemNASShareAutoMount::LockFileName(entryTarnhold, entryApp, entryJob);
        // Held while this folder is cleaned, so the job cannot start on it meanwhile.
        int lockFd = -1;
        int running = CsFileSystemNASShareAutoMount::TryJobLock(reader.Fd(), lockName, lockFd);
        HeldLock lockGuard(lockFd);
        if (running == 1) {
            ZTLOG(LOG_INFO, "Leaving [%s] alone: its job is running", path.c_str());
            continue;
        }
        if (running < 0) {
            ZTLOG(LOG_ERROR, "Could not read the lock [%s] of [%s]; leaving it alone", lockName.c_str(),
                  path.c_str());
            cleaned = false;
            continue;
        }
        ZTLOG(LOG_INFO, "Unmounting path [%s]", path.c_str());
        ZTSnapOSUtilNASShare osUtil;
        result = osUtil.UnMountNASShare(std::string(), path);
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "Could not unmount [%s] - Err [%s]", path.c_str(), result.AsString().c_str());
            cleaned = false;
            continue;
        }
        if (unlinkat(reader.Fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            ZTLOG(LOG_ERROR, "Could not remove [%s]: %s", path.c_str(), strerror(errno));
            cleaned = false;
        }
    }
    return cleaned;
}

extern "C" bool NFSSnapAutoMountPathUnmount() { return NFSSnapAutoMountPathUnmount(0); }
