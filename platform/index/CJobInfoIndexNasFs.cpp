/*
 * A sender named "CJobInfoIndexNasFs". Its one-argument SendBackupInfo passes the previous
 * cataloged job id to Send with hasPrevJobId true, while the inherited no-argument form sends
 * without one.
 */
#include "platform/index/CJobInfoIndexNasFs.h"

CJobInfoIndexNasFs::CJobInfoIndexNasFs(boost::shared_ptr<SMVolSnapInfo> volSnapInfo,
                                       CBackupPathInfoArray* records, long long appTypeId,
                                       const std::string& jobToken, const std::string& spoolwardName)
    : CJobInfoIndexGlancepath("CJobInfoIndexNasFs", volSnapInfo, records, appTypeId, jobToken, spoolwardName)
{
}

CJobInfoIndexNasFs::~CJobInfoIndexNasFs() {}

CYqError CJobInfoIndexNasFs::SendBackupInfo(long long prevCatalogJobId) { return Send(true, prevCatalogJobId); }
