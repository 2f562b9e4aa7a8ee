// The auto-mount folders of NAS share jobs: their root, their names, the lock a running job
// holds on them, and the clean-up that unmounts what jobs left behind.
//
// Root. getSnapAutoMountPath registers the production-data folder "NFSSnapAutoMounts" with the
// platform on every call, naming this library ("ZtPYMSnap") and the clean-up symbol
// "NFSSnapAutoMountPathUnmount", and returns its path ("" when the platform has none).
//
// Names. One folder per share and job directly below the root:
//     <root>/AutoMnt_<Tarnhold>_<application>_<job>_<archive file>
// every number in full decimal. The Tarnhold id is always TarnholdOf(id): 0 (not known) stands
// for 2, the same value in the names the job makes and in the prefix the clean-up looks for, so
// a folder a job made is always one the clean-up finds. The clean-up prefix is
// "AutoMnt_<Tarnhold>_" and, for an application id above 0, "AutoMnt_<Tarnhold>_<application>_";
// the "_" after the application keeps application 45 from matching 451. A name is an auto-mount
// folder only when it has exactly the four numbers (ParseDirectoryName).
//
// Lock. A job holds an exclusive flock on "<root>/AutoMnt_<Tarnhold>_<application>_<job>.lock"
// from before it makes its first folder until it has unmounted and removed them
// (CsFileSystemNASShareAutoMountRecord). A name is a lock name only when it has exactly the three
// numbers and ".lock" (ParseLockName). The clean-up takes the lock of each folder's job without
// waiting, making the lock file (no link followed) when the job has none, and leaves the folders
// of a job whose lock is held alone: the platform may call the clean-up on its own at any time,
// and it must never pull a share from under a running job. A lock counts only on the file its
// name still names, both for the job and for the clean-up.
//
// Trust. The root, the job folders and the lock files are used only when they belong to the user
// the job runs as (or root) and no other user may write them; the root's own folders on the way
// down are walked without following a link (PrivateFile). Anything else is refused with a text
// naming the path and saying why (WhyUntrusted): another user could otherwise plant the folder a
// share is mounted on, or hold a job's lock.
//
// Clean-up (NFSSnapAutoMountPathUnmount). It checks the root (Trust: an untrusted root is an error
// and nothing in it is touched), then walks it without following any link: entries are examined
// with lstat (fstatat, AT_SYMLINK_NOFOLLOW), "." and ".." are never examined, an entry gone
// meanwhile is skipped, and a failed directory read ends the walk with false (no entry is
// examined twice). Each folder of the prefix is cleaned only while the clean-up holds its job's
// lock: it is unmounted with UMOUNT_NOFOLLOW (ZTSnapOSUtilNASShare), removed when empty, and the
// lock file is removed while still held. A lock file of the prefix that no job holds is removed
// the same way; a lock file of another prefix is left alone unreported. Everything else (a link,
// a folder or file of another form, a name that only looks like a lock, an untrusted lock, an
// untrusted folder with no share mounted on it: a mounted folder shows the share's owner and
// mode, and its mount is what is left to take down) is reported as foreign content and left
// alone. A folder that cannot be unmounted or
// removed makes the result false and the walk goes on. True when everything found was cleaned or
// held by a running job, or the root does not exist.
#pragma once

#include <string>
#include <sys/stat.h>

#include "platform/core/CYqError.h"

// Exported for the platform and for the NAS share job.
__attribute__((visibility("default"))) std::string getSnapAutoMountPath();
__attribute__((visibility("default"))) bool NFSSnapAutoMountPathUnmount(long long appId);
// The entry the platform finds by its bare name; the same as NFSSnapAutoMountPathUnmount(0).
extern "C" __attribute__((visibility("default"))) bool NFSSnapAutoMountPathUnmount();

class CsFileSystemNASShareAutoMount {
public:
    static const char* const kFolderName;     // "NFSSnapAutoMounts"
    static const char* const kLibraryName;    // "ZtPYMSnap"
    static const char* const kCleanupSymbol;  // "NFSSnapAutoMountPathUnmount"

    // The Tarnhold id written into names and prefixes: 0 or less stands for 2.
    static long long TarnholdOf(long long tarnholdId);
    // The management domain's Tarnhold id (ZTPI_Tolvaner), through TarnholdOf. The NAS job names
    // its folders with this id, as the clean-up, which knows no job, looks for it.
    static long long DomainTarnholdId();

    static std::string DirectoryName(const std::string& root, long long tarnholdId, long long appId,
                                     unsigned long long jobId, long long archFileId);
    static std::string CleanupPrefix(long long tarnholdId, long long appId);
    // True for a name of exactly the form AutoMnt_<n>_<n>_<n>_<n> (decimal digits only).
    static bool ParseDirectoryName(const std::string& name, long long& tarnholdId, long long& appId,
                                   unsigned long long& jobId, long long& archFileId);
    // The name of the lock file of a job's folders, below the root.
    static std::string LockFileName(long long tarnholdId, long long appId, unsigned long long jobId);
    // True for a name that is exactly what LockFileName makes for some job: AutoMnt_<n>_<n>_<n>.lock
    // in decimal digits, without a leading zero and with a Tarnhold id above 0.
    static bool ParseLockName(const std::string& name, long long& tarnholdId, long long& appId,
                              unsigned long long& jobId);

    // Tries the lock of the named job without waiting, for the job (Begin) and the clean-up alike.
    // With `create`, a missing lock file is made (exclusively, no link followed, mode 0600).
    // 1: the job is running (its lock is held); 0: it is not, and `heldFd` holds the lock on the
    // file the name names (-1 when there is no lock file and `create` is false); the caller closes
    // it once done. Below 0: minus an errno, and `why` says why ("it ..."): the lock file could not
    // be opened or locked (its own errno), is not a regular file (EINVAL), is not to be trusted
    // (EPERM), or kept changing under the lock (EAGAIN).
    static int TryJobLock(int rootFd, const std::string& lockName, bool create, int& heldFd, std::string& why);

    // "" when an entry may be trusted: owned by the user the job runs as or root, and writable by
    // no other user (a sticky bit does not help: others could still add entries). Else why not.
    static std::string WhyUntrusted(const struct stat& st);
    // The same for a lock file, which no other user may even open: an open file is enough to
    // hold its flock.
    static std::string WhyUntrustedLock(const struct stat& st);
    // Success when the root exists, every folder on the way to it passes PrivateFile's walk and
    // the root itself passes WhyUntrusted; else an errno-style error naming the path and the reason.
    static CYqError CheckRoot(const std::string& root);
    // CheckRoot, keeping the descriptor of the root it checked (close-on-exec; the caller closes
    // it) so that what is then opened in the root is opened in the folder that was checked.
    static CYqError OpenRoot(const std::string& root, int& rootFd);
};
