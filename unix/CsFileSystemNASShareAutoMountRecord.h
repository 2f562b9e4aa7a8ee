// What one NAS share job mounted: the job's own record of (share, folder) pairs, the folders it
// made, and the lock that keeps the clean-up away from them while the job runs.
//
// What holds:
//   - Begin takes the job's lock (an exclusive flock on the lock file named by
//     CsFileSystemNASShareAutoMount::LockFileName, made in the root if missing, taken only on
//     the file the name still names) and holds it until End or destruction. Nothing is mounted
//     without it. The root must be one CsFileSystemNASShareAutoMount::CheckRoot trusts, and the
//     lock file one WhyUntrustedLock passes; otherwise Begin fails naming the path. Begin never
//     blocks on a lock another process holds: it tries again every kLockRetry, asks the stop poll
//     between tries, and fails naming the lock once the bound of SetLockWait (a minute unless
//     set) has passed. The Tarnhold id of the job's names is the domain's
//     (CsFileSystemNASShareAutoMount::DomainTarnholdId), the one the clean-up looks for;
//   - Mount(share, folder, options) mounts one share on one folder of this job (FolderFor)
//     directly below the root; a folder of another job is refused. The folder is made (mode
//     0700) when missing; either way it is the job's, removed once unmounted. A folder this record already
//     mounted with the same share is used as it is; with another share it is refused. A folder
//     that exists and is a mount point the record does not know (left by an earlier run) is
//     unmounted first and mounted again, so the share mounted there is always the one asked for
//     and a left-over folder is never used empty. A link or a non-folder is refused, and so is a
//     folder found in place that another user owns or may write (EPERM, naming the folder). The pair is
//     recorded before the mount runs, so a failed mount still leaves its folder to remove, and a
//     mount that failed but left the folder mounted is recorded as mounted;
//   - UnmountAll unmounts exactly what the record holds as mounted, in reverse order, whatever
//     the content of the job says now, then removes the job's folders (only when empty; a folder
//     with data is never removed). What was undone leaves the record; a failure stays
//     recorded (so a later call, the abort, retries it) and the first error is returned;
//     DescribeLeft tells a share left mounted from a folder that was unmounted but not removed;
//   - End releases the lock; once nothing is recorded any more it also removes the lock file (else
//     the clean-up removes it once it has taken what is left). The
//     destructor runs UnmountAll and End for a job that did neither.
// The operating-system utility is the caller's (it outlives the record) or the record's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/CYqError.h"

class ZTSnapOSUtilNASShare;

struct CsNASShareMount {
    std::string share;   // host:/export/dir
    std::string folder;  // the auto-mount folder
    bool mounted = false;
};

class CsFileSystemNASShareAutoMountRecord {
public:
    explicit CsFileSystemNASShareAutoMountRecord(ZTSnapOSUtilNASShare* osUtil = nullptr);
    ~CsFileSystemNASShareAutoMountRecord();

    CsFileSystemNASShareAutoMountRecord(const CsFileSystemNASShareAutoMountRecord&) = delete;
    CsFileSystemNASShareAutoMountRecord& operator=(const CsFileSystemNASShareAutoMountRecord&) = delete;

    CYqError Begin(const std::string& root, long long appId, unsigned long long jobId);
    // The auto-mount folder of one share's archive file for this job (after Begin).
    std::string FolderFor(long long archFileId) const;
    CYqError Mount(const std::string& share, const std::string& folder, const std::string& options);
    // The same; `mountRan` tells whether the mount itself was tried. An error with `mountRan`
    // false is the folder's (it could not be made or used), not the share's.
    CYqError Mount(const std::string& share, const std::string& folder, const std::string& options, bool& mountRan);
    CYqError UnmountAll();
    // UnmountAll for one folder: the share mounted there (if any) is unmounted and the folder
    // removed; a folder the record does not hold is success. A failure stays recorded.
    CYqError Unmount(const std::string& folder);
    void End();
    // What the record still holds after a failed UnmountAll, for an error text: the shares left
    // mounted (share on folder) apart from the folders that were unmounted but could not be
    // removed; "" when nothing is held.
    std::string DescribeLeft() const;

    // How long Begin tries for the lock that another process holds, and how it learns of a stop
    // request meanwhile (an error from `stopPoll` ends the wait with that error). Begin never
    // blocks on the lock: it tries without waiting every kLockRetry until the bound has passed.
    void SetLockWait(std::chrono::milliseconds bound, std::function<CYqError()> stopPoll = nullptr);
    static constexpr std::chrono::milliseconds kDefaultLockWait{60000};
    static constexpr std::chrono::milliseconds kLockRetry{100};

    const std::vector<CsNASShareMount>& Mounts() const { return m_Mounts; }
    bool HoldsLock() const { return m_LockFd >= 0; }

private:
    ZTSnapOSUtilNASShare& OsUtil();
    // Begin's wait for the lock, in the root's checked folder.
    CYqError TakeLock(int rootFd, const std::string& lockName);
    // Unmounts one entry if mounted, then removes its folder when empty.
    CYqError Undo(CsNASShareMount& entry);

    ZTSnapOSUtilNASShare* m_pOsUtil;
    std::unique_ptr<ZTSnapOSUtilNASShare> m_pOwnOsUtil;
    std::string m_Root;
    long long m_TarnholdId = 0;
    long long m_AppId = 0;
    unsigned long long m_JobId = 0;
    std::string m_LockPath;
    int m_LockFd = -1;
    std::vector<CsNASShareMount> m_Mounts;
    std::chrono::milliseconds m_LockWait = kDefaultLockWait;
    std::function<CYqError()> m_StopPoll;
};
