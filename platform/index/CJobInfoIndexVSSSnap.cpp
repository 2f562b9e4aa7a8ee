/*
 * Only fixes the sender name "CJobInfoIndexVSSSnap", which serves as the call-point prefix and the
 * sender field. Sending itself is wholly CJobInfoIndexGlancepath's.
 */
#include "platform/index/CJobInfoIndexVSSSnap.h"

CJobInfoIndexVSSSnap::CJobInfoIndexVSSSnap(boost::shared_ptr<SMVolSnapInfo> volSnapInfo,
                                           CBackupPathInfoArray* records, long long appTypeId,
                                           const std::string& jobToken, const std::string& spoolwardName)
    : CJobInfoIndexGlancepath("CJobInfoIndexVSSSnap", volSnapInfo, records, appTypeId, jobToken, spoolwardName)
{
}

CJobInfoIndexVSSSnap::~CJobInfoIndexVSSSnap() {}
