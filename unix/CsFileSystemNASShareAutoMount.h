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
// (CsFileSystemNASShareAutoMountRecord). The clean-up tries the lock of each folder's job without
// waiting and leaves the folders of a job whose lock is held alone: the platform may call the
// clean-up on its own at any time, and it must never pull a share from under a running job. Lock
// files are the job's; the clean-up neither reports nor removes them.
//
// Clean-up (NFSSnapAutoMountPathUnmount). It walks the root without following any link: entries
// are examined with lstat (fstatat, AT_SYMLINK_NOFOLLOW), "." and ".." are never examined, a link
// or a file is reported as foreign content and left alone, and a failed directory read ends the
// walk with false (no entry is examined twice). Each folder of the prefix not held by a running
// job is unmounted with UMOUNT_NOFOLLOW (ZTSnapOSUtilNASShare) and then removed when empty; a
// folder that cannot be unmounted or removed makes the result false and the walk goes on. True
// when everything found was cleaned or held by a running job, or the root does not exist.
#pragma once

#include <string>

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

    // Tries the lock of the named job without waiting: 1 the job is running (its lock is held),
    // 0 it is not (no lock file, or the lock was taken: `heldFd` then holds it, -1 without a lock
    // file; the caller closes it once done), -1 the lock file could not be examined.
    static int TryJobLock(int rootFd, const std::string& lockName, int& heldFd);
};
