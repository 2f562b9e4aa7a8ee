// A sender of backup path records to the browse index: the paths a job backed up, with the
// snapshot record they were taken from, so that the job can be browsed. The kinds
// (CJobInfoIndexGlancepathFileSystem, CJobInfoIndexNasFs, CJobInfoIndexVSSSnap) differ only in
// the name they send under and, for the NAS kind, the previous cataloged job they name.
//
// Constructed from (volume-snapshot record, pointer to the records, application type id, job
// token, Spoolward name); the setters give the rest. Defaults: job start time 0, no version GUID
// from the job start time, Tarnhold and application id 0, backup level 0, catalog not skipped,
// browsing from the snapshot on.
//
// What callers may rely on:
//   - SendBackupInfo() sends what the sender holds at the call: a copy of the snapshot record
//     and of every record in list order. It is recorded in ZTIndexUploadStore::BackupInfoSends();
//   - an empty record pointer or a null record list fails with 87 and sends nothing; an empty
//     list is sent as it is;
//   - the records stay the caller's: the sender reads them only during SendBackupInfo.
// Call point: "<class name>::SendBackupInfo" (detail: the number of records); a scripted failure
// returns an error of its code and sends nothing.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "platform/core/CYqError.h"
#include "platform/index/CBackupPathInfo.h"
#include "platform/snapmanager/SMVolSnapInfo.h"

class CJobInfoIndexGlancepath {
public:
    CJobInfoIndexGlancepath(const std::string& senderName, boost::shared_ptr<SMVolSnapInfo> volSnapInfo,
                            CBackupPathInfoArray* records, long long appTypeId, const std::string& jobToken,
                            const std::string& spoolwardName);
    virtual ~CJobInfoIndexGlancepath();
    CJobInfoIndexGlancepath(const CJobInfoIndexGlancepath&) = delete;
    CJobInfoIndexGlancepath& operator=(const CJobInfoIndexGlancepath&) = delete;

    void SetJobStartTime(long long startTime) { m_JobStartTime = startTime; }
    void SetUseJobStartTimeForVersionGUID(bool use) { m_UseJobStartTimeForVersionGUID = use; }
    void SetTarnholdId(unsigned long long id) { m_TarnholdId = id; }
    void SetAppId(unsigned long long id) { m_AppId = id; }
    void SetBackupLevel(long long level) { m_BackupLevel = level; }
    void SetSkipCatalog(bool skip) { m_SkipCatalog = skip; }
    void SetGlancepath(bool glancepath) { m_Glancepath = glancepath; }

    virtual CYqError SendBackupInfo();

protected:
    // Sends the records, naming the previous cataloged job when `hasPrevJobId`.
    CYqError Send(bool hasPrevJobId, long long prevJobId);

private:
    std::string m_SenderName;
    boost::shared_ptr<SMVolSnapInfo> m_VolSnapInfo;
    CBackupPathInfoArray* m_Records;
    long long m_AppTypeId;
    std::string m_JobToken;
    std::string m_SpoolwardName;
    long long m_JobStartTime;
    bool m_UseJobStartTimeForVersionGUID;
    unsigned long long m_TarnholdId;
    unsigned long long m_AppId;
    long long m_BackupLevel;
    bool m_SkipCatalog;
    bool m_Glancepath;
};
