// The UNIX snapshot backup of content on NFS exports of a storage array, snapshotted by the
// array's own engine (3, or 39). Everything else is the UNIX job's; this kind
//   - records whether every content path lies on an NFS file system (the mount table's type of
//     the mount that holds the path contains "nfs");
//   - for NFS content under an array engine, hands the job manager the backed-up export paths
//     (a serialised mount-snapshot message in miscellaneous option 40) and, when the job indexes,
//     sends its backup paths through the NAS index sender instead of the file-system one;
//   - for a NAS client under engine 3 with multi-site NAS enabled, checks before the snapshots
//     are pre-created that the snapshot's array control host is the client's own (directly or
//     through a tunnel), and corrects the client recorded for that control host when the one
//     recorded was deconfigured.
//
// What holds:
//   - a content path whose file system cannot be told (the mount table cannot be read, or no
//     mount holds the path) fails the content validation: the kind never falls back to plain
//     UNIX indexing on a lookup it could not make;
//   - the job-bag values the kind decides by (the snap engine, the skip-catalog and index-content
//     options) are read with the read's own result: a value that cannot be read fails the step,
//     since each default takes the way that skips the kind's work;
//   - the mount-snapshot message that cannot be built or serialised fails the indexing instead
//     of handing the job manager an empty path list;
//   - the array record carries the array's credentials: it is never logged and is cleared on
//     every way out of the check;
//   - a NAS array service that cannot be initialised fails the check where it applies;
//   - the pending cause and its argument of a control-host mismatch go through the backup-job
//     client only when the job has one (an offline "-njm" job has none): the job is still failed.
#pragma once

#include "unix/CsFileSystemUNIXSnapshotBackup.h"

class CsFileSystemUNIXNetAppSnapshotBackup : public CsFileSystemUNIXSnapshotBackup {
public:
    CsFileSystemUNIXNetAppSnapshotBackup();
    explicit CsFileSystemUNIXNetAppSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemUNIXNetAppSnapshotBackup() override;

    CYqError ValidateSubclientContent() override;
    CYqError IndexContent() override;
    CYqError ValidateArrayToClientAssociation() override;

    // True when the client's status holds the deconfigured bit; a client that cannot be read is
    // taken for a configured one.
    bool IsClientDeconfigured(int clientId);

protected:
    // Every subclient content path lies on NFS; set by ValidateSubclientContent (the NAS share
    // kind sets it itself).
    bool m_bNfsContent;

private:
    // Whether the job's engine is an array's own (3, 39); a failed read of the engine is an
    // error, never the plain way.
    CYqError IsArrayEngine(bool& arrayEngine);
    // Miscellaneous option 40 with the serialised mount-snapshot message, for NFS content under
    // an array engine; nothing otherwise.
    CYqError RecordMountSnapInfo();
    // The backup paths to the browse index, for a job that indexes: the NAS sender for NFS
    // content under an array engine, the UNIX job's indexing otherwise.
    CYqError IndexBackupPaths();
};
