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
//   - share texts are validated where they enter: an empty host part, a host part starting with
//     "-" or a control character fails the content validation with an error naming the share;
//   - pending causes and events for the job manager go through the backup-job client only when
//     the job has one (an offline job has none): the job's outcome does not depend on it;
//   - a volume with no snapshot status after the create counts as failed;
//   - failed shares leave the content by exact path, every item of that path;
//   - the Tarnhold id reaches the archive manager and the job manager at its full width; a value
//     a request cannot carry is refused, never cut.
// The mounting itself, the auto-mount root and the clean-up of earlier jobs' folders are the
// seams below (MountShare, UnmountShare, IsAutoMountOf, AutoMountRoot, CleanEarlierAutoMounts).
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

    // The auto-mount folder of one share of a job: root/AutoMnt_<tarnhold>_<app>_<job>_<archive file>.
    static std::string AutoMountFolder(const std::string& root, long long tarnholdId, long long appId,
                                       unsigned long long jobId, long long archFileId);

    // One share the job mounted (or found mounted on its folder), until it is unmounted.
    struct AutoMount {
        std::string share;   // host:/export/dir
        std::string folder;  // the auto-mount folder
    };
    const std::vector<AutoMount>& AutoMounts() const { return m_AutoMounts; }

protected:
    // Seams of the mounting machinery. MountShare mounts the share (host:/export/dir) on the
    // folder with the subclient's options; UnmountShare unmounts it; success means it is, or is
    // no longer, mounted there. The defaults refuse: this build has no mount program.
    virtual CYqError MountShare(const std::string& share, const std::string& folder, const std::string& options);
    virtual CYqError UnmountShare(const std::string& share, const std::string& folder);
    // Whether the mount table shows the share mounted on the folder.
    virtual bool IsAutoMountOf(const std::string& folder, const std::string& share);
    // The auto-mount root folder of the platform (empty: not available).
    virtual std::string AutoMountRoot();
    // Unmounts what earlier jobs of the application left below the root; the result is logged only.
    virtual void CleanEarlierAutoMounts();

    std::string m_strAutoMountRoot;
    bool m_bAutoUnmounted;
    bool m_bContentExpanded;
    std::vector<AutoMount> m_AutoMounts;

private:
    void Init();
    // Pending cause without arguments, through the backup-job client when there is one.
    void SetPendingCause(int code);
    void RemoveContentPath(const std::string& path, bool& removedAny);
    CYqError InvalidateArchiveFiles(const std::vector<long>& archFileIds, bool& invalidated);
};
