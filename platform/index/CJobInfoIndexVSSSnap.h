// The browse-index sender of snapshot backups of other applications (such as index
// replication).
// See CJobInfoIndexGlancepath for what callers may rely on; its call point is
// "CJobInfoIndexVSSSnap::SendBackupInfo".
#pragma once

#include "platform/index/CJobInfoIndexGlancepath.h"

class CJobInfoIndexVSSSnap : public CJobInfoIndexGlancepath {
public:
    CJobInfoIndexVSSSnap(boost::shared_ptr<SMVolSnapInfo> volSnapInfo, CBackupPathInfoArray* records,
                         long long appTypeId, const std::string& jobToken, const std::string& spoolwardName);
    ~CJobInfoIndexVSSSnap() override;
};
