/*
 * Builds, parses and locks the per-job auto-mount folders below a production-data root that the
 * platform registers, and unmounts what ended jobs left there. DirectoryName, LockFileName and
 * CleanupPrefix all write the Tarnhold id through TarnholdOf, and the two Parse functions accept
 * those forms back, so the clean-up recognises the names a job made. OpenRoot, TryJobLock and the
 * WhyUntrusted checks are shared by the job's record and by NFSSnapAutoMountPathUnmount. The root
 * is checked first, and each lock is then opened relative to a descriptor of the root. The
 * clean-up walks the root entry by entry and holds a job's lock while it unmounts and removes that
 * job's folder and lock file.
 */
#include "unix/CsFileSystemNASShareAutoMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"
#include "platform/core/PrivateFile.h"
#include "platform/management/ZTPI_Production.h"
#include "platform/management/ZTPI_Tolvaner.h"
#include "platform/os/CYqDirReader.h"
#include "platform/os/CYqLibrary.h"
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"

// These three go together to RegisterProductionDataMount in getSnapAutoMountPath; the symbol is
// the name of the extern "C" overload that takes no argument, at the end of this file.
const char* const CsFileSystemNASShareAutoMount::kFolderName = "NFSSnapAutoMounts";
const char* const CsFileSystemNASShareAutoMount::kLibraryName = "ZtPYMSnap";
const char* const CsFileSystemNASShareAutoMount::kCleanupSymbol = "NFSSnapAutoMountPathUnmount";

namespace {

// sizeof(kPrefix) - 1 is the prefix length without the terminating NUL, and it is where both
// parsers start reading.
const char kPrefix[] = "AutoMnt_";
const char kLockSuffix[] = ".lock";

// Reads decimal digits at `pos` up to `stop` (or the end when stop is 0).
bool ReadNumber(const std::string& text, size_t& pos, char stop, unsigned long long& value)
{
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        // Refuses before value * 10 + digit can wrap: with value 1844674407370955161 and digit 6,
        // (max - 6) / 10 is 1844674407370955160, so the field is rejected, while digit 5 still
        // gives exactly the maximum.
        if (value > (~0ULL - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
        ++pos;
    }
    // An empty field, a sign or any other non-digit at pos fails, so "AutoMnt__45_7_3" is not a
    // name.
    if (pos == start) {
        return false;
    }
    // stop 0 marks the last field: any trailing text, even one more underscore, rejects the whole
    // name.
    if (stop == 0) {
        return pos == text.size();
    }
    // Otherwise the separator must follow the digits, and it is consumed so pos starts the next
    // field.
    if (pos >= text.size() || text[pos] != stop) {
        return false;
    }
    ++pos;
    return true;
}

// Parsed fields are cast to long long afterwards; values above the largest signed 64-bit number
// are refused rather than turned negative.
bool FitsSigned(unsigned long long value) { return value <= 0x7fffffffffffffffULL; }

// A job's lock taken by the clean-up, released when the folder is done.
class HeldLock {
public:
    // Takes over a descriptor from TryJobLock, where -1 means nothing to close; closing the
    // descriptor drops its flock, so the lock lasts exactly as long as this object's scope.
    explicit HeldLock(int fd) : m_Fd(fd) {}
    ~HeldLock()
    {
        if (m_Fd >= 0) {
            close(m_Fd);
        }
    }
    // Copying is forbidden so that one descriptor is never closed twice.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_Fd;
};

}  // namespace

// Zero and negative ids both become 2, so a job and a clean-up that each lack the domain id still
// agree on every name.
long long CsFileSystemNASShareAutoMount::TarnholdOf(long long tarnholdId) { return tarnholdId > 0 ? tarnholdId : 2; }

long long CsFileSystemNASShareAutoMount::DomainTarnholdId() { return TarnholdOf(ZTPI_Tolvaner().getTarnholdId()); }

std::string CsFileSystemNASShareAutoMount::DirectoryName(const std::string& root, long long tarnholdId,
                                                         long long appId, unsigned long long jobId,
                                                         long long archFileId)
{
    // Example: root "/r", Tarnhold 0, application 45, job 7, archive file 3 gives
    // "/r/AutoMnt_2_45_7_3"; the job id is printed unsigned, the others signed.
    return FXFormat("%s/%s%lld_%lld_%llu_%lld", root.c_str(), kPrefix, TarnholdOf(tarnholdId), appId, jobId,
                    archFileId);
}

std::string CsFileSystemNASShareAutoMount::CleanupPrefix(long long tarnholdId, long long appId)
{
    // With appId 0 or less the prefix stops after the Tarnhold id, so the clean-up covers every
    // application of the domain: "AutoMnt_2_" rather than "AutoMnt_2_45_".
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
    // Exactly four fields, the last running to the end of the name; the job id stays unsigned and
    // needs no FitsSigned check.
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

bool CsFileSystemNASShareAutoMount::ParseLockName(const std::string& name, long long& tarnholdId, long long& appId,
                                                  unsigned long long& jobId)
{
    const size_t suffix = sizeof(kLockSuffix) - 1;
    // A name that is only ".lock", or shorter, is refused before any substring is taken.
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kLockSuffix) != 0 ||
        name.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) {
        return false;
    }
    // Cutting off the suffix lets the job id be read as a last field that must end the string.
    const std::string numbers = name.substr(0, name.size() - suffix);
    size_t pos = sizeof(kPrefix) - 1;
    unsigned long long tarnhold = 0;
    unsigned long long app = 0;
    unsigned long long job = 0;
    if (!ReadNumber(numbers, pos, '_', tarnhold) || !ReadNumber(numbers, pos, '_', app) ||
        !ReadNumber(numbers, pos, 0, job) || !FitsSigned(tarnhold) || !FitsSigned(app)) {
        return false;
    }
    // Exactly the text the record makes: no leading zero, no Tarnhold id 0 (the record writes 2).
    if (name != LockFileName(static_cast<long long>(tarnhold), static_cast<long long>(app), job)) {
        return false;
    }
    tarnholdId = static_cast<long long>(tarnhold);
    appId = static_cast<long long>(app);
    jobId = job;
    return true;
}

std::string CsFileSystemNASShareAutoMount::WhyUntrusted(const struct stat& st)
{
    // Judges only the given stat, so the caller decides whether a link is followed; the owner may
    // be the effective user or root.
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return FXFormat("belongs to user %u, not to user %u", static_cast<unsigned int>(st.st_uid),
                        static_cast<unsigned int>(geteuid()));
    }
    // Any group or other write bit refuses the entry; the reported mode is masked with 07777, so
    // set-id and sticky bits are shown too.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FXFormat("may be written by others (mode %04o)", static_cast<unsigned int>(st.st_mode & 07777));
    }
    return std::string();
}

std::string CsFileSystemNASShareAutoMount::WhyUntrustedLock(const struct stat& st)
{
    std::string why = WhyUntrusted(st);
    // Stricter for lock files: any group or other bit at all refuses one, so mode 0640 is refused
    // and 0600 accepted.
    if (why.empty() && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        why = FXFormat("may be opened, and so locked, by others (mode %04o)",
                       static_cast<unsigned int>(st.st_mode & 07777));
    }
    return why;
}

CYqError CsFileSystemNASShareAutoMount::CheckRoot(const std::string& root)
{
    // Opens the root only to judge it; the descriptor is closed at once and only the verdict is
    // returned.
    int fd = -1;
    CYqError result = OpenRoot(root, fd);
    if (fd >= 0) {
        close(fd);
    }
    return result;
}

CYqError CsFileSystemNASShareAutoMount::OpenRoot(const std::string& root, int& rootFd)
{
    rootFd = -1;
    int fd = -1;
    int error = PrivateFile::OpenFolder(root, false, fd);
    if (error != 0) {
        // For a missing root, strerror's text is enough; for other refusals, PrivateFile is asked
        // to explain which step failed.
        std::string why = error == ENOENT ? std::string() : PrivateFile::ExplainRefusal(root);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Auto-mount root [%s] cannot be trusted: %s", root.c_str(),
                                       why.empty() ? strerror(error) : why.c_str());
    }
    struct stat st;
    std::string why;
    // fstat on the opened descriptor judges the very folder now held, not whatever the path names
    // later.
    if (fstat(fd, &st) != 0) {
        error = errno;
        why = strerror(error);
    } else {
        why = WhyUntrusted(st);
        error = why.empty() ? 0 : EPERM;
    }
    // Every refusal closes the descriptor, so rootFd stays -1 and the caller has nothing to close.
    if (error != 0) {
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Auto-mount root [%s] cannot be trusted: it %s", root.c_str(),
                                       why.c_str());
    }
    rootFd = fd;
    return CYqError::Success();
}

int CsFileSystemNASShareAutoMount::TryJobLock(int rootFd, const std::string& lockName, bool create, int& heldFd,
                                              std::string& why)
{
    heldFd = -1;
    why.clear();
    // A few rounds: the file may come or go between our steps (a job making or ending its lock).
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_NOFOLLOW makes a link under the lock name fail instead of being followed, and
        // O_NONBLOCK keeps the open from blocking on a FIFO planted under that name.
        int fd = openat(rootFd, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // With no lock file and no create, no job holds a lock: 0 is returned with heldFd
            // still -1.
            if (!create) {
                return 0;
            }
            fd = openat(rootFd, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0600);
            if (fd < 0 && errno == EEXIST) {
                continue;  // a job made it meanwhile: look again
            }
        }
        if (fd < 0) {
            const int err = errno;
            why = strerror(err);
            return -err;
        }
        struct stat held;
        if (fstat(fd, &held) != 0) {
            const int err = errno;
            why = strerror(err);
            close(fd);
            return -err;
        }
        if (!S_ISREG(held.st_mode)) {
            why = "it is not a regular file";
            close(fd);
            return -EINVAL;
        }
        why = WhyUntrustedLock(held);
        if (!why.empty()) {
            why = "it " + why;
            close(fd);
            return -EPERM;
        }
        // A non-blocking exclusive flock: EWOULDBLOCK means a holder exists, and 1 is returned
        // with nothing held and why left empty.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            if (err == EWOULDBLOCK) {
                return 1;
            }
            why = strerror(err);
            return -err;
        }
        // Taken on a file an ending job removed meanwhile: the name may name another file now.
        struct stat named;
        // Only when the name still names the same device and inode is the lock kept; otherwise the
        // descriptor is closed and the loop tries again.
        if (fstatat(rootFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            heldFd = fd;
            return 0;
        }
        close(fd);
    }
    // Eight rounds passed without a lock on a file the name still names.
    why = "it keeps changing";
    return -EAGAIN;
}

// Registers again on every call and returns whatever path the platform gives back, which may be
// empty.
std::string getSnapAutoMountPath()
{
    std::string library = CYqLibrary::GetLibraryNameForName(CsFileSystemNASShareAutoMount::kLibraryName);
    ZTPI_Production production;
    return production.RegisterProductionDataMount(CsFileSystemNASShareAutoMount::kFolderName, library,
                                                  CsFileSystemNASShareAutoMount::kCleanupSymbol);
}

bool NFSSnapAutoMountPathUnmount(long long appId)
{
    // Without a path there is nothing to check or walk, so this counts as a failure.
    std::string root = getSnapAutoMountPath();
    if (root.empty()) {
        ZTLOG(LOG_ERROR, "Production folder path is empty");
        return false;
    }
    struct stat rootStat;
    // Only a missing root counts as cleaned; other lstat failures go on to CheckRoot, which
    // reports them.
    if (lstat(root.c_str(), &rootStat) != 0 && errno == ENOENT) {
        return true;
    }
    ZTLOG(LOG_INFO, "Cleanup NFS snap auto mount paths from [%s]", root.c_str());
    CYqError result = CsFileSystemNASShareAutoMount::CheckRoot(root);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Leaving the auto-mount root alone - Err [%s]", result.AsString().c_str());
        return false;
    }
    // One prefix is built for the whole walk from the domain's id, since the clean-up knows no
    // job.
    long long tarnholdId = CsFileSystemNASShareAutoMount::DomainTarnholdId();
    std::string prefix = CsFileSystemNASShareAutoMount::CleanupPrefix(tarnholdId, appId);

    CYqDirReader reader;
    result = reader.Open(root);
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
        // The full path is used for logging, IsMountPoint and the unmount; lookups and removals go
        // through reader.Fd() and the bare name.
        std::string path = root + "/" + name;
        struct stat st;
        // Without following links, a symlink shows up as a link, so it is neither a folder nor a
        // lock and is reported below.
        if (fstatat(reader.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone meanwhile: a lock file this walk or a job removed
            }
            ZTLOG(LOG_ERROR, "Could not examine [%s]: %s", path.c_str(), strerror(errno));
            cleaned = false;
            continue;
        }
        long long entryTarnhold = 0;
        long long entryApp = 0;
        unsigned long long entryJob = 0;
        long long entryArch = 0;
        const bool ofPrefix = name.compare(0, prefix.size(), prefix) == 0;
        const bool folder = S_ISDIR(st.st_mode) && ofPrefix &&
                            CsFileSystemNASShareAutoMount::ParseDirectoryName(name, entryTarnhold, entryApp, entryJob,
                                                                              entryArch);
        // Lock names are recognised whatever their prefix, so a lock of another application still
        // gets the lock-file check before it is skipped.
        const bool lock = !folder && S_ISREG(st.st_mode) &&
                          CsFileSystemNASShareAutoMount::ParseLockName(name, entryTarnhold, entryApp, entryJob);
        // A folder with a share mounted on it shows the share's owner and mode, not its own: the
        // mount is what is left to take down.
        const bool examined = lock || (folder && ZTSnapOSUtilNASShare::IsMountPoint(path) != 1);
        const std::string untrusted = !examined ? std::string()
                                      : lock    ? CsFileSystemNASShareAutoMount::WhyUntrustedLock(st)
                                                : CsFileSystemNASShareAutoMount::WhyUntrusted(st);
        if (!untrusted.empty()) {
            ZTLOG(LOG_ERROR, "Found non-automount snap content [%s] in [%s]: it %s", name.c_str(), root.c_str(),
                  untrusted.c_str());
            cleaned = false;
            continue;
        }
        if (lock) {
            if (!ofPrefix) {
                continue;  // another application's or domain's job: not this clean-up's
            }
            // Left from a job that ended without unmounting: removed while held here, which a job
            // starting now notices (it locks only the file its name still names).
            int lockFd = -1;
            std::string why;
            // Without create, a vanished file gives 0 with no descriptor and a held lock gives 1;
            // in both cases nothing is removed.
            if (CsFileSystemNASShareAutoMount::TryJobLock(reader.Fd(), name, false, lockFd, why) == 0 && lockFd >= 0) {
                HeldLock lockGuard(lockFd);
                unlinkat(reader.Fd(), name.c_str(), 0);
            }
            continue;
        }
        if (!folder) {
            ZTLOG(LOG_ERROR, "Found non-automount snap content [%s] in [%s]", name.c_str(), root.c_str());
            cleaned = false;
            continue;
        }
        // Built from the folder's own parsed ids, so "AutoMnt_2_45_7_3" and "AutoMnt_2_45_7_4"
        // share "AutoMnt_2_45_7.lock", and a lock file removed after the first folder is made
        // again for the second.
        std::string lockName = CsFileSystemNASShareAutoMount::LockFileName(entryTarnhold, entryApp, entryJob);
        // Held while this folder is cleaned, made when the job has no lock file yet, so the job
        // cannot start on its folders meanwhile: it waits for the lock before it mounts.
        int lockFd = -1;
        std::string why;
        int running = CsFileSystemNASShareAutoMount::TryJobLock(reader.Fd(), lockName, true, lockFd, why);
        // The guard is set up before any check, so each path out of this entry closes the
        // descriptor, including -1.
        HeldLock lockGuard(lockFd);
        if (running == 1) {
            ZTLOG(LOG_INFO, "Leaving [%s] alone: its job is running", path.c_str());
            continue;
        }
        // A failed open, fstat, trust check or flock, or a name that kept changing, leaves the
        // folder untouched.
        if (running < 0 || lockFd < 0) {
            ZTLOG(LOG_ERROR, "Could not take the lock [%s] of [%s]: %s; leaving it alone", lockName.c_str(),
                  path.c_str(), why.c_str());
            cleaned = false;
            continue;
        }
        ZTLOG(LOG_INFO, "Unmounting path [%s]", path.c_str());
        ZTSnapOSUtilNASShare osUtil;
        // Called with an empty share and only the folder path.
        result = osUtil.UnMountNASShare(std::string(), path);
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "Could not unmount [%s] - Err [%s]", path.c_str(), result.AsString().c_str());
            cleaned = false;
        } else if (unlinkat(reader.Fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            ZTLOG(LOG_ERROR, "Could not remove [%s] (unmounted): %s", path.c_str(), strerror(errno));
            cleaned = false;
        }
        // Removed while still held, as the job does: a job that opened it meanwhile finds it
        // locked, and then locks only the file its name names afresh.
        unlinkat(reader.Fd(), lockName.c_str(), 0);
    }
    // A single failure anywhere in the walk makes the result false, but the other entries are
    // still processed.
    return cleaned;
}

// Lets the platform call the clean-up by its bare symbol with application id 0, which means every
// application of the domain.
extern "C" bool NFSSnapAutoMountPathUnmount() { return NFSSnapAutoMountPathUnmount(0); }
