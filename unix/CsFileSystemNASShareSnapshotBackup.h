// The snapshot backup of NAS shares (NFS exports of a NAS device, written host/export/dir) from a
// proxy. The content is expanded through the NAS client's share expander; every share is mounted
// on the proxy in a folder of its own below the auto-mount root, the snapshot manager snapshots
// the exports, and a share whose mount or snapshot failed is dropped from the job (its archive
// file invalidated, its path on the failed list) while the others continue.
//
// What holds:
//   - the job keeps its own record of what it mounted (share, folder). The unmount step and the
//     abort unmount exactly those, shares whose snapshot failed included, and remove the folders
//     once unmounted; an item's logical text never decides what is unmounted, and the abort
//     unmounts whatever the record still holds, also after an unmount step that failed;
//   - an auto-mount folder that exists already is taken as mounted only when the mount table
//     shows the expected share mounted on it; otherwise the share is mounted on it;
//   - share texts are validated where they enter, as the share item will hold them (without a
//     leading "+"): an empty host part, a host part starting with "-", a host holding ":" or
//     brackets other than as a bracketed IPv6 literal, or a control character fails the content
//     validation (and so Initialize, with the content's pending cause) with an error naming the
//     share, before anything is mounted;
//   - the subclient's mount options are checked before the first mount: options with a quote or
//     a backslash, which could swallow the ",nosuid,nodev" the mount always carries, fail the
//     mount step with nothing mounted;
//   - the mount step never waits without bound for the auto-mount lock (m_AutoMountLockWait,
//     the quit flag polled meanwhile), and an auto-mount root, folder or lock file that another
//     user owns or may write fails it naming the path;
//   - pending causes and events for the job manager go through the backup-job client only when
//     the job has one (an offline job has none): the job's outcome does not depend on it;
//   - a volume with no snapshot status after the create counts as failed;
//   - failed shares leave the content by exact path, every item of that path;
//   - the Tarnhold id reaches the archive manager and the job manager at its full width; a value
//     a request cannot carry is refused, never cut.
// The mounting, the folders' names and lock, and the record of what was mounted are
// CsFileSystemNASShareAutoMountRecord's; the root and the clean-up of earlier jobs' folders are
// CsFileSystemNASShareAutoMount's.
#pragma once

#include <boost/shared_ptr.hpp>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"
#include "unix/CsFileSystemNASShareAutoMountRecord.h"
#include "unix/CsFileSystemUNIXNetAppSnapshotBackup.h"

class CsFileSystemNASShareSnapshotBackup : public CsFileSystemUNIXNetAppSnapshotBackup {
public:
    CsFileSystemNASShareSnapshotBackup();
    explicit CsFileSystemNASShareSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemNASShareSnapshotBackup() override;

    CYqError InitializeJobObjects() override;
    CYqError RetrieveJobOptions() override;
    CYqError ValidateSubclientContent() override;
    CYqError BuildBackupContent() override;
    CYqError ValidateBackupContent() override;
    CYqError CreateSnapContentObject() override;
    CYqError PrepareSnap() override;
    CYqError CreateSnap() override;
    CYqError SetVolumeSnapshotParameters(SMVolSnapInfo& record) override;
    CYqError UnmountVolumeSnapshots() override;
    CYqError Abort(CFSSAbortSnapPhases phases) override;
    CYqError CollectMountPathTimes(std::map<std::string, CFileStat>& times) override;
    CYqError SendJMMiscOptions(bool send, const std::string& value) override;

    virtual CYqError CheckSnapStatusAndInvalidateAFile();

    CYqError AutoMountVolume();
    CYqError AutoUnMountVolume();
    // /filer1/vol/data (or filer1/vol/data) becomes filer1:/vol/data; a path without a "/" after
    // the host fails with 774 and leaves `mountSource` as it was.
    CYqError getMountPathFromNASShare(const std::string& share, std::string& mountSource);
    void SetAutoUnmounted(bool value) { m_bAutoUnmounted = value; }

    // What the job mounted and has not unmounted yet (share, folder); empty before the first mount.
    std::vector<CsNASShareMount> AutoMounts() const;

protected:
    // The auto-mount root folder of the platform (empty: not available).
    virtual std::string AutoMountRoot();
    // Unmounts what earlier jobs of the application left below the root; the result is logged only.
    virtual void CleanEarlierAutoMounts();

    std::string m_strAutoMountRoot;
    bool m_bAutoUnmounted;
    boost::shared_ptr<ZTSnapOSUtilNASShare> m_ptrOSUtil;
    bool m_bContentExpanded;
    // Made by the first mount; holds the lock on the job's folders until they are unmounted.
    std::unique_ptr<CsFileSystemNASShareAutoMountRecord> m_AutoMountRecord;
    // How long the mount step tries for its auto-mount lock while another process holds it,
    // polling the quit flag between tries (a minute; tests shorten it).
    std::chrono::milliseconds m_AutoMountLockWait;

private:
    void Init();
    // Pending cause without arguments, through the backup-job client when there is one.
    void SetPendingCause(int code);
    CYqError RemoveContentPath(const std::string& path, bool& removedAny);
    CYqError InvalidateArchiveFiles(const std::vector<long>& archFileIds, bool& invalidated);
};
