// What the index received from this process: the metadata stores of jobs (indexing version 2),
// the index-cache uploads (sendDirChange, version 1) and the backup path records of the browse
// index. The state behind CJobInfoMetadataStore, sendDirChange and the CJobInfoIndexGlancepath
// senders, and the one entry point through which tests read it.
//
// What holds:
//   - MetadataSessions() lists one session per store that CJobInfoMetadataStoreFactory handed
//     out, in the order they were handed out: the job it belongs to, every SetStoreFlags in
//     order, the files it accepted (kind, the path the caller gave, the name it is kept under),
//     the section bags its key/value marks went into, and its commit (agent, job token, archive
//     file id) once there was one. The files themselves are real copies in the index folder tree
//     (ZTIndexStore): <job folder>/<kind>/<name> after the commit; before it they wait in an
//     upload folder of the store, which readers of the index never see;
//   - DirChanges() lists every index-cache upload that reached the index, with all its
//     arguments and the result it answered; the files it took are in <job folder>/<name>;
//   - BackupInfoSends() lists every set of backup path records that reached the browse index,
//     with the values the sender was given;
//   - a call that a scripted call-point failure stopped reached nothing and is not recorded
//     here; the call-point journal still shows it;
//   - the job token is kept in memory only, as the service receives it: it is never written to
//     the journal, a log line or the index folders.
// Reset of the call points empties the store. Thread-safe; readers get copies.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/CBag.h"
#include "platform/index/CBackupPathInfo.h"
#include "platform/snapmanager/SMVolSnapInfo.h"

struct ZTIndexMetadataFile {
    std::string kind;
    std::string path;  // as the caller gave it
    std::string name;  // the file's name in the index: the last component of the path
};

struct ZTIndexMetadataSession {
    unsigned int number = 0;  // from 1, in the order the stores were handed out
    int version = 0;
    std::string spoolward;
    std::string jobToken;
    unsigned long long jobId = 0;
    unsigned long long tarnholdId = 0;
    unsigned long long appId = 0;
    std::vector<unsigned int> flags;
    std::vector<ZTIndexMetadataFile> files;
    std::map<std::string, boost::shared_ptr<CBag>> sections;
    bool committed = false;
    std::string commitAgent;
    std::string commitJobToken;
    unsigned long long commitArchFileId = 0;

    // The flag of a section's key, or false when it was never written as a flag.
    bool Mark(const std::string& section, const std::string& key) const;
};

struct ZTIndexDirChange {
    unsigned int tarnholdId = 0;
    unsigned int appId = 0;
    int backupType = 0;
    std::string jobToken;
    std::string spoolward;
    bool reserved6Null = true;
    char delimiter = 0;
    bool incrementalImage = false;
    bool option9 = false;
    bool option10 = false;
    bool option11 = false;
    bool quitCheckNull = true;
    bool option13 = false;
    unsigned int mask14 = 0;
    int number15 = 0;
    bool pathsNull = true;
    std::vector<std::string> paths;
    bool reserved17Null = true;
    int number18 = 0;
    bool option19 = false;
    const void* extendedParameters = nullptr;
    unsigned long long jobId = 0;  // from the job token, 0 when it names no job
    int result = 0;
};

struct ZTIndexBackupInfo {
    std::string sender;  // the sender's class name
    bool volSnapInfoNull = true;
    SMVolSnapInfo volSnapInfo;
    bool recordsNull = true;
    std::vector<CBackupPathInfo> records;
    long long appTypeId = 0;
    std::string jobToken;
    std::string spoolward;
    long long jobStartTime = 0;
    bool useJobStartTimeForVersionGUID = false;
    unsigned long long tarnholdId = 0;
    unsigned long long appId = 0;
    long long backupLevel = 0;
    bool skipCatalog = false;
    bool glancepath = true;
    bool hasPrevJobId = false;
    long long prevJobId = 0;
};

class ZTIndexUploadStore {
public:
    static ZTIndexUploadStore& Instance();

    std::vector<ZTIndexMetadataSession> MetadataSessions() const;
    // The sessions of one job, in order.
    std::vector<ZTIndexMetadataSession> MetadataSessionsOfJob(unsigned long long jobId) const;
    std::vector<ZTIndexDirChange> DirChanges() const;
    std::vector<ZTIndexBackupInfo> BackupInfoSends() const;
    void Clear();

    // The services' side; the session number is the one OpenSession gave. A number that a reset
    // forgot changes nothing.
    unsigned int OpenSession(const ZTIndexMetadataSession& session);
    void AddFlags(unsigned int number, unsigned int flags);
    void AddFile(unsigned int number, const ZTIndexMetadataFile& file);
    boost::shared_ptr<CBag> SectionBag(unsigned int number, const std::string& section);
    void Commit(unsigned int number, const std::string& agent, const std::string& jobToken,
                unsigned long long archFileId);
    void AddDirChange(const ZTIndexDirChange& change);
    void AddBackupInfo(const ZTIndexBackupInfo& info);

private:
    ZTIndexUploadStore() = default;
    ZTIndexMetadataSession* Find(unsigned int number);

    mutable std::mutex m_Mutex;
    std::vector<ZTIndexMetadataSession> m_Sessions;
    std::vector<ZTIndexDirChange> m_DirChanges;
    std::vector<ZTIndexBackupInfo> m_BackupInfo;
};
