// The job driver: the object the host drives through Initialize, Run, SetComplete and Abort.
// It fixes the order of the steps of a job; backup classes change a job only by overriding single
// steps of this class and its bases.
//
// What holds:
//   - Initialize and Run stop at the first failing step and return its error; the quit flag is
//     polled between steps (never in offline mode);
//   - Run never undoes a step: cleaning up after a failure is the host's Abort;
//   - Abort runs every step its mask names, in the order unquiesce, unmount, delete, post task,
//     whatever the order of the bits, and returns the first failure among them;
//   - SetComplete reports the outcome to the job manager once and never leaves a job open; a
//     later call changes nothing and returns what the first returned.
// All work runs in the host's thread.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

#include "content/CFSSSnapshotBackupType.h"
#include "engine/CsFileSystemSnapshot.h"
#include "platform/messages/CreateIndexExtendedParameters.h"

// Steps the host asks Abort to undo.
typedef unsigned int CFSSAbortSnapPhases;
enum : unsigned int {
    CFSS_ABORT_UNQUIESCE = 0x1,
    CFSS_ABORT_DELETE_SNAPSHOTS = 0x4,
    CFSS_ABORT_UNMOUNT = 0x8,
    CFSS_ABORT_POST_SNAP_TASK = 0x10,
    CFSS_ABORT_ALL = 0x1f,
};

class CsFileSystemSnapshotBackupPrivate;

class CsFileSystemSnapshotBackup : public CsFileSystemSnapshot {
public:
    CsFileSystemSnapshotBackup();
    explicit CsFileSystemSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemSnapshotBackup() override;

    // The host's operations.
    virtual CYqError Initialize(int argc, char** argv);
    virtual CYqError Run();
    virtual CYqError Abort(CFSSAbortSnapPhases phases);
    virtual CYqError SetComplete(bool success);

    // Steps of Run that backup classes replace.
    virtual CYqError UpdateJobPhaseInfo();
    virtual CYqError UploadMetadata(std::map<std::string, std::string>& metadataMap);
    virtual CYqError UploadMetadata();
    virtual CYqError IndexContent();
    virtual CYqError DownloadMetadata();

    CFSS_SNAPSHOT_BACKUP_TYPE GetBackupType() const { return m_BackupType; }

protected:
    // The metadata uploads: to the job's metadata store (indexing version 2) and to the index
    // cache (version 1).
    CYqError UploadMetadataToIndex(std::map<std::string, std::string>& metadataMap);
    CYqError UploadMetadataToIndexCache(std::map<std::string, std::string>& metadataMap);
    // The archive file id a metadata commit names: the smallest non-zero archive file id among
    // the record's volumes, 0 only when every volume has 0 or there is none.
    static unsigned long long GetCommitArchFileId(const SMVolSnapInfo& record);

    CFSS_SNAPSHOT_BACKUP_TYPE m_BackupType;
    Indexing::CreateIndexExtendedParameters m_IndexExtendedParameters;

private:
    void Init();
    // The body of the first SetComplete.
    CYqError ReportOutcome(bool success);

    boost::shared_ptr<CsFileSystemSnapshotBackupPrivate> m_ptrPrivate;
};
