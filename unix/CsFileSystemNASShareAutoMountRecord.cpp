/*
 * Keeps the NAS share mounts of one job below the auto-mount root, all under the job's lock. Begin
 * checks the root and takes the lock, retrying within the bound that SetLockWait gives. Mount
 * requires that lock and records each folder in m_Mounts before it mounts. Unmount and UnmountAll
 * take entries down through Undo, and End closes the lock, removing its file only when nothing is
 * recorded any more. The destructor runs UnmountAll and then End, so entries that could not be
 * undone stay in m_Mounts and DescribeLeft can report them.
 */
#include "unix/CsFileSystemNASShareAutoMountRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"
#include "unix/CsFileSystemNASShareAutoMount.h"

// A given osUtil is used but not owned; with nullptr, OsUtil makes one on first use.
CsFileSystemNASShareAutoMountRecord::CsFileSystemNASShareAutoMountRecord(ZTSnapOSUtilNASShare* osUtil)
    : m_pOsUtil(osUtil)
{
}

CsFileSystemNASShareAutoMountRecord::~CsFileSystemNASShareAutoMountRecord()
{
    // Shares still recorded are taken down before the lock is released, so the clean-up cannot
    // find the job's folders unlocked while they are still mounted.
    if (!m_Mounts.empty()) {
        CYqError result = UnmountAll();
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "%s: %s", DescribeLeft().c_str(), result.AsString().c_str());
        }
    }
    End();
}

ZTSnapOSUtilNASShare& CsFileSystemNASShareAutoMountRecord::OsUtil()
{
    // Lazily made and owned through m_pOwnOsUtil; the pointer then refers to it for the object's
    // lifetime.
    if (m_pOsUtil == nullptr) {
        m_pOwnOsUtil.reset(new ZTSnapOSUtilNASShare());
        m_pOsUtil = m_pOwnOsUtil.get();
    }
    return *m_pOsUtil;
}

void CsFileSystemNASShareAutoMountRecord::SetLockWait(std::chrono::milliseconds bound,
                                                      std::function<CYqError()> stopPoll)
{
    // Read by TakeLock, so it must be set before Begin to apply to it.
    m_LockWait = bound;
    m_StopPoll = std::move(stopPoll);
}

CYqError CsFileSystemNASShareAutoMountRecord::Begin(const std::string& root, long long appId, unsigned long long jobId)
{
    // An open lock descriptor means Begin already succeeded; End must run before a second Begin.
    if (m_LockFd >= 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EBUSY, "The auto-mount record of job %llu is already begun", m_JobId);
    }
    // Mount checks folders by comparing their text against m_Root, which only works for an
    // absolute root.
    if (root.empty() || root[0] != '/') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Auto-mount root [%s] is not an absolute path", root.c_str());
    }
    // What is opened in the root is opened in the folder that was checked.
    int rootFd = -1;
    CYqError trusted = CsFileSystemNASShareAutoMount::OpenRoot(root, rootFd);
    if (trusted.IsError()) {
        return trusted.Push(FXLOC);
    }
    // Recorded before the lock is tried; if TakeLock fails, m_LockFd stays -1 and Mount refuses to
    // run.
    m_Root = root;
    m_TarnholdId = CsFileSystemNASShareAutoMount::DomainTarnholdId();
    m_AppId = appId;
    m_JobId = jobId;
    const std::string lockName = CsFileSystemNASShareAutoMount::LockFileName(m_TarnholdId, appId, jobId);
    m_LockPath = root + "/" + lockName;
    CYqError result = TakeLock(rootFd, lockName);
    // The root descriptor is needed only while the lock file is opened, so it is closed whether or
    // not the lock was taken.
    close(rootFd);
    return result;
}

CYqError CsFileSystemNASShareAutoMountRecord::TakeLock(int rootFd, const std::string& lockName)
{
    // Never waits on the lock itself: a holder that never lets go (a hung clean-up, a process of
    // the same job id) must not hang the job.
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + m_LockWait;
    for (;;) {
        int fd = -1;
        std::string why;
        const int taken = CsFileSystemNASShareAutoMount::TryJobLock(rootFd, lockName, true, fd, why);
        if (taken == 0) {
            m_LockFd = fd;
            return CYqError::Success();
        }
        // A lock file that fails the trust checks is reported on its own, with no retry.
        if (taken == -EPERM) {
            return FXErrorUtil::ErrorErrNo(FXLOC, EPERM, "Auto-mount lock [%s] cannot be trusted: %s",
                                           m_LockPath.c_str(), why.c_str());
        }
        if (taken < 0) {
            return FXErrorUtil::ErrorErrNo(FXLOC, -taken, "Could not take the auto-mount lock [%s]: %s",
                                           m_LockPath.c_str(), why.c_str());
        }
        // Checked only after a busy try, so a bound of zero still makes exactly one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            return FXErrorUtil::ErrorErrNo(FXLOC, EWOULDBLOCK,
                                           "Could not take the auto-mount lock [%s] within %g seconds: another "
                                           "process holds it",
                                           m_LockPath.c_str(), static_cast<double>(m_LockWait.count()) / 1000.0);
        }
        if (m_StopPoll) {
            // Lets the caller stop the wait between tries, for example when the job is being
            // cancelled.
            CYqError stop = m_StopPoll();
            if (stop.IsError()) {
                return stop.Push(FXLOC, "Stopped while waiting for the auto-mount lock [%s]", m_LockPath.c_str());
            }
        }
        const std::chrono::milliseconds left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Sleeps kLockRetry or just past the time left, whichever is shorter: with 0.4 ms left,
        // left is 0 and the sleep is 1 ms, so the next busy try fails on the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kLockRetry, left + std::chrono::milliseconds(1)));
    }
}

std::string CsFileSystemNASShareAutoMountRecord::FolderFor(long long archFileId) const
{
    // Uses the same DirectoryName as the clean-up, so the folder passes Mount's own name check.
    return CsFileSystemNASShareAutoMount::DirectoryName(m_Root, m_TarnholdId, m_AppId, m_JobId, archFileId);
}

CYqError CsFileSystemNASShareAutoMountRecord::Mount(const std::string& share, const std::string& folder,
                                                    const std::string& options)
{
    bool mountRan = false;
    return Mount(share, folder, options, mountRan);
}

CYqError CsFileSystemNASShareAutoMountRecord::Mount(const std::string& share, const std::string& folder,
                                                    const std::string& options, bool& mountRan)
{
    // Tells the caller whether MountNASShare was actually called, as distinct from a refusal
    // before it.
    mountRan = false;
    if (m_LockFd < 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOLCK, "Cannot mount NAS share [%s]: the job holds no auto-mount lock",
                                       share.c_str());
    }
    CYqError result = ZTSnapOSUtilNASShare::ValidateShare(share);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    size_t slash = folder.find_last_of('/');
    // Example with root "/r": "/r/AutoMnt_2_45_7_3" passes; "/r/x/AutoMnt_2_45_7_3" fails because
    // the last slash is not at m_Root.size(), and "/rr/..." fails the comparison.
    if (slash == std::string::npos || folder.compare(0, slash, m_Root) != 0 || slash != m_Root.size()) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Auto-mount folder [%s] is not directly below [%s]",
                                       folder.c_str(), m_Root.c_str());
    }
    std::string name = folder.substr(slash + 1);
    long long tarnhold = 0;
    long long app = 0;
    unsigned long long job = 0;
    long long arch = 0;
    // The ids must be this job's own; only the archive file id is free.
    if (!CsFileSystemNASShareAutoMount::ParseDirectoryName(name, tarnhold, app, job, arch) ||
        tarnhold != m_TarnholdId || app != m_AppId || job != m_JobId) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "[%s] is not an auto-mount folder of job %llu", folder.c_str(),
                                       m_JobId);
    }
    for (const CsNASShareMount& known : m_Mounts) {
        // The same share already mounted there succeeds without mounting again; a different share
        // is refused with EEXIST.
        if (known.folder == folder && known.mounted) {
            if (known.share == share) {
                return CYqError::Success();
            }
            return FXErrorUtil::ErrorErrNo(FXLOC, EEXIST, "Auto-mount folder [%s] holds NAS share [%s], not [%s]",
                                           folder.c_str(), known.share.c_str(), share.c_str());
        }
    }

    struct stat st;
    bool made = false;
    if (lstat(folder.c_str(), &st) != 0) {
        // A folder that is missing is created with mode 0700 and needs no ownership check
        // afterwards.
        if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0) {
            int err = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not make auto-mount folder [%s]: %s", folder.c_str(),
                                           strerror(err));
        }
        made = true;
    } else if (!S_ISDIR(st.st_mode)) {
        // A link in place of the folder is refused with ELOOP and is never followed.
        return FXErrorUtil::ErrorErrNo(FXLOC, S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR,
                                       "Auto-mount folder [%s] is not a folder", folder.c_str());
    } else if (ZTSnapOSUtilNASShare::IsMountPoint(folder) != 0) {
        // Left mounted by an earlier run: what is mounted there is not known to be this share.
        ZTLOG(LOG_INFO, "Auto-mount folder [%s] is mounted already; mounting it afresh", folder.c_str());
        // An IsMountPoint result that is not 0, an error included, leads to an unmount first.
        result = OsUtil().UnMountNASShare(share, folder);
        if (result.IsError()) {
            return result.Push(FXLOC, "Could not unmount left-over auto-mount folder [%s]", folder.c_str());
        }
    }
    if (!made) {
        // A folder the job finds rather than makes is mounted on only when no other user could
        // have planted it or can change it.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "Auto-mount folder [%s] is not a folder", folder.c_str());
        }
        const std::string untrusted = CsFileSystemNASShareAutoMount::WhyUntrusted(st);
        if (!untrusted.empty()) {
            return FXErrorUtil::ErrorErrNo(FXLOC, EPERM, "Auto-mount folder [%s] cannot be trusted: it %s",
                                           folder.c_str(), untrusted.c_str());
        }
    }

    // Recorded before the mount, so a mount that fails halfway is still undone later by UnmountAll
    // or by the destructor.
    bool recorded = false;
    for (CsNASShareMount& known : m_Mounts) {
        if (known.folder == folder) {
            known.share = share;
            recorded = true;
        }
    }
    if (!recorded) {
        CsNASShareMount entry;
        entry.share = share;
        entry.folder = folder;
        m_Mounts.push_back(entry);
    }
    mountRan = true;
    result = OsUtil().MountNASShare(share, folder, options, std::string());
    // A reported failure that still left a mount point counts as mounted, so Undo will unmount it.
    bool mountedNow = !result.IsError() || ZTSnapOSUtilNASShare::IsMountPoint(folder) == 1;
    for (CsNASShareMount& known : m_Mounts) {
        if (known.folder == folder) {
            known.mounted = mountedNow;
        }
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareAutoMountRecord::Undo(CsNASShareMount& entry)
{
    // A failed unmount returns at once with the entry still marked mounted, and rmdir is not
    // tried.
    if (entry.mounted) {
        CYqError result = OsUtil().UnMountNASShare(entry.share, entry.folder);
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to unmount [%s], Error[%s]", entry.folder.c_str(), result.AsString().c_str());
            return result.Push(FXLOC, "Could not unmount NAS share [%s] from [%s]", entry.share.c_str(),
                               entry.folder.c_str());
        }
        entry.mounted = false;
    }
    // A folder that is already gone counts as removed; a folder that is not empty makes this fail.
    if (rmdir(entry.folder.c_str()) != 0 && errno != ENOENT) {
        int err = errno;
        ZTLOG(LOG_ERROR, "Could not remove auto-mount folder [%s]: %s", entry.folder.c_str(), strerror(err));
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not remove auto-mount folder [%s]: %s",
                                       entry.folder.c_str(), strerror(err));
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareAutoMountRecord::Unmount(const std::string& folder)
{
    // Only the first entry with this folder is undone; it is erased only on success, so a failed
    // undo can be retried.
    for (auto it = m_Mounts.begin(); it != m_Mounts.end(); ++it) {
        if (it->folder == folder) {
            CYqError result = Undo(*it);
            if (result.IsError()) {
                return result.Push(FXLOC);
            }
            m_Mounts.erase(it);
            return CYqError::Success();
        }
    }
    // A folder that was never recorded is not an error.
    return CYqError::Success();
}

CYqError CsFileSystemNASShareAutoMountRecord::UnmountAll()
{
    CYqError first;
    std::vector<CsNASShareMount> kept;
    // Undone newest first; each entry is worked on as a copy, so an entry whose unmount succeeds
    // but whose rmdir fails is kept with mounted false.
    for (auto it = m_Mounts.rbegin(); it != m_Mounts.rend(); ++it) {
        CsNASShareMount entry = *it;
        CYqError result = Undo(entry);
        if (result.IsError()) {
            if (!first.IsError()) {
                first = result.Push(FXLOC);
            }
            kept.push_back(entry);
        }
    }
    // kept was filled in reverse, so reversing it again restores the recorded order; only the
    // first error is returned, and Undo logs the rest.
    m_Mounts.assign(kept.rbegin(), kept.rend());
    return first;
}

std::string CsFileSystemNASShareAutoMountRecord::DescribeLeft() const
{
    std::string mounted;
    std::string folders;
    for (const CsNASShareMount& entry : m_Mounts) {
        if (entry.mounted) {
            // Example: "NAS shares left mounted: [s1 on /r/A]; Auto-mount folders unmounted but
            // not removed: [/r/B]"; with nothing left the text is empty.
            mounted += (mounted.empty() ? "" : ", ") + entry.share + " on " + entry.folder;
        } else {
            folders += (folders.empty() ? "" : ", ") + entry.folder;
        }
    }
    std::string text;
    if (!mounted.empty()) {
        text = "NAS shares left mounted: [" + mounted + "]";
    }
    if (!folders.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("Auto-mount folders unmounted but not removed: [") + folders +
                "]";
    }
    return text;
}

void CsFileSystemNASShareAutoMountRecord::End()
{
    // Without a lock there is nothing to release, so End may be called more than once.
    if (m_LockFd < 0) {
        return;
    }
    // Removed while still held, so a clean-up that opened it meanwhile finds it locked.
    if (m_Mounts.empty()) {
        // While entries remain, the lock file stays and only the descriptor is closed; the
        // clean-up can then take that lock and deal with the folders.
        unlink(m_LockPath.c_str());
    }
    close(m_LockFd);
    // Reset so that a later End does nothing and Begin can run again.
    m_LockFd = -1;
}
