/*
 * Builds one ZTIndexBackupInfo from the sender's fields and hands it to ZTIndexUploadStore. The
 * no-argument SendBackupInfo and the protected Send share one path: a call-point check, a null
 * check on the snapshot record and the record list, a copy of each record in list order, then the
 * upload. The sender keeps only a pointer to the caller's list, so that list must outlive every
 * send. Setters take effect only if they run before the send.
 */
#include "platform/index/CJobInfoIndexGlancepath.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexUploadStore.h"

CJobInfoIndexGlancepath::CJobInfoIndexGlancepath(const std::string& senderName,
                                                 boost::shared_ptr<SMVolSnapInfo> volSnapInfo,
                                                 CBackupPathInfoArray* records, long long appTypeId,
                                                 const std::string& jobToken, const std::string& spoolwardName)
    : m_SenderName(senderName),
      m_VolSnapInfo(volSnapInfo),
      m_Records(records),
      m_AppTypeId(appTypeId),
      m_JobToken(jobToken),
      m_SpoolwardName(spoolwardName),
      m_JobStartTime(0),
      m_UseJobStartTimeForVersionGUID(false),
      m_TarnholdId(0),
      m_AppId(0),
      m_BackupLevel(0),
      m_SkipCatalog(false),
      m_Glancepath(true)
{
}

CJobInfoIndexGlancepath::~CJobInfoIndexGlancepath() {}

CYqError CJobInfoIndexGlancepath::SendBackupInfo() { return Send(false, 0); }

// Every send kind arrives here, and only the NAS kind passes hasPrevJobId as true. Each failure
// returns before AddBackupInfo, so the store receives a send whole or not at all.
CYqError CJobInfoIndexGlancepath::Send(bool hasPrevJobId, long long prevJobId)
{
    std::string point = m_SenderName + "::SendBackupInfo";
    // A null list counts as 0, giving "records=0". The call point is therefore entered even when
    // the send then fails on that null list.
    std::string detail =
        FXString::Format("records=%llu", static_cast<unsigned long long>(m_Records ? m_Records->size() : 0));
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail)) {
        return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    // When both the snapshot record and the list are missing, the message names the snapshot
    // record.
    if (!m_VolSnapInfo || m_Records == nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "No %s to send to the browse index",
                                       m_VolSnapInfo ? "backup path records" : "snapshot record");
    }
    ZTIndexBackupInfo info;
    info.sender = m_SenderName;
    info.volSnapInfoNull = false;
    info.volSnapInfo = *m_VolSnapInfo;
    info.recordsNull = false;
    // Records are copied into info by value. A null entry stops the send before the upload, even
    // after earlier entries were copied.
    for (const boost::shared_ptr<CBackupPathInfo>& record : *m_Records) {
        if (!record) {
            return FXErrorUtil::ErrorWin32(FXLOC, 87, "An empty backup path record cannot be sent");
        }
        info.records.push_back(*record);
    }
    info.appTypeId = m_AppTypeId;
    info.jobToken = m_JobToken;
    info.spoolward = m_SpoolwardName;
    info.jobStartTime = m_JobStartTime;
    info.useJobStartTimeForVersionGUID = m_UseJobStartTimeForVersionGUID;
    info.tarnholdId = m_TarnholdId;
    info.appId = m_AppId;
    info.backupLevel = m_BackupLevel;
    info.skipCatalog = m_SkipCatalog;
    info.glancepath = m_Glancepath;
    info.hasPrevJobId = hasPrevJobId;
    info.prevJobId = prevJobId;
    ZTIndexUploadStore::Instance().AddBackupInfo(info);
    return CYqError::Success();
}
