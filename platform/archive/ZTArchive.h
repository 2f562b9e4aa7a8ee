// Client of the archive service: creates and closes the archive files of a snapshot backup job.
//
// A ZTArchive object is a session for one job (SetJobID). Archive files it creates land in the
// archive manager (ZTArchiveManagerStore), so the history queries of later jobs, the snapshot
// manager stand-in and tests all see which archive files belong to which job.
//
// What callers may rely on (every operation returns 0 on success):
//   - CreateArchiveForSnapBackup creates one archive file for the session's job and fills the
//     reply; archive file ids are unique and increase with every file created, whatever the job;
//     every file of one job shares one group id; the copy id of the file created last is
//     GetCopyId() (1, the primary copy, unless a test set another with SetCopyId);
//   - the job becomes known to the archive manager with its first archive file (application,
//     client and backup level taken from the request);
//   - a created file is open until closeAfile names it by the session, group and archive file id
//     of its reply; closing a file that is not open (unknown, already closed, or named with another
//     session or group) fails with 1168 (not found) and changes nothing;
//   - the request's createNew word asks for a new file: the service clears it once the file
//     exists, so a caller that reserves several files sets it before every call; a request with
//     createNew 0, without the kind "FS_SNAP" or without a session job id fails with 87 (invalid
//     parameter) and creates nothing;
//   - null request or reply: 87, nothing changes; on any failure the reply is left as given;
//   - ids are carried at their full 64-bit width.
// Call points: "ZTArchive::CreateArchiveForSnapBackup" (detail: the request's fields) and
// "ZTArchive::closeAfile" (detail: the ids it names). A scripted failure returns its code (-1 for
// a scripted 0) and creates or closes nothing.
// Test entry points: Requests() (every create and close request as the service received it, in
// order, with the result), ArchiveFilesOfJob(job id), IsOpen(archive file id), SetCopyId(copy).
// CallPoints::Reset() empties them (the archive manager's store is emptied with it).
#pragma once

#include <string>
#include <vector>

class ZTJobCtrlClient;

// A reservation request. Field order is the service's wire order.
struct CreateArgs_t {
    std::string snapKind;                     // "FS_SNAP" for a file-system snapshot backup
    unsigned long long storagePolicyCopy = 0; // 0: the subclient's primary copy
    unsigned long long backupLevel = 0;       // 1 full, 2 incremental, 4 differential, 0x40 synthetic full
    unsigned long long fileType = 0;          // 1: a data archive file
    unsigned long long flags = 0;             // no flag is defined; callers pass 0
    unsigned long long createNew = 0;         // 1: create a new archive file (cleared by the service)
    unsigned long long streamId = 0;          // 0: the service picks
    unsigned long long appId = 0;
    unsigned long long clientId = 0;
    unsigned long long appTypeId = 0;
    unsigned long long instanceId = 0;
    unsigned long long reserved = 0;
};

// The reply of a reservation. sessionId, groupId and archFileId together name the open file in
// the close request.
struct CreateRet_t {
    int status = 0;
    int sessionId = 0;
    int groupId = 0;
    unsigned long long archFileId = 0;
};

struct CloseAfileArgs_t {
    int sessionId = 0;
    int groupId = 0;
    unsigned long long archFileId = 0;
    unsigned long long bytesWritten = 0;  // a snapshot reservation writes nothing: 0
    int flags = 0;
    int reserved = 0;
};

struct CloseAfileRet_t {
    int status = 0;
};

// One request as the archive service received it.
struct ZTArchiveRequestRecord {
    enum Kind { Create, Close };
    Kind kind = Create;
    unsigned long long jobId = 0;  // the session's job
    CreateArgs_t create;           // Create: the request
    CloseAfileArgs_t close;        // Close: the request
    unsigned long long archFileId = 0;  // Create: the file made (0 on failure); Close: the file named
    int result = 0;
};

// One archive file a session created.
struct ZTArchiveFileRecord {
    unsigned long long archFileId = 0;
    unsigned long long jobId = 0;
    int groupId = 0;
    int sessionId = 0;
    int copyId = 0;
    bool open = true;
};

class ZTArchive {
public:
    // The job-control client and the name are accepted as callers pass them (null); the flag is
    // whether the session is for a backup (true).
    ZTArchive(ZTJobCtrlClient* jobCtrl, bool backup, const char* name);
    ~ZTArchive();
    ZTArchive(const ZTArchive&) = delete;
    ZTArchive& operator=(const ZTArchive&) = delete;

    void SetJobID(unsigned long long jobId);
    int CreateArchiveForSnapBackup(CreateArgs_t* args, CreateRet_t* ret);
    // The copy id of the archive file this session created last; 0 before any.
    int GetCopyId() const;
    int closeAfile(CloseAfileArgs_t* args, CloseAfileRet_t* ret);

    // Test entry points.
    static std::vector<ZTArchiveRequestRecord> Requests();
    // The archive files created for the job through this service, in creation order.
    static std::vector<ZTArchiveFileRecord> ArchiveFilesOfJob(unsigned long long jobId);
    static bool IsOpen(unsigned long long archFileId);
    // The copy id given to the archive files created from now on.
    static void SetCopyId(int copyId);

private:
    unsigned long long m_JobId;
    int m_SessionId;
    int m_LastCopyId;
};
