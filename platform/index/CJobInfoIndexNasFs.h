// The browse-index sender of NAS file-system backups; its send names the previous cataloged
// snapshot job.
// See CJobInfoIndexGlancepath for what callers may rely on; its call point is
// "CJobInfoIndexNasFs::SendBackupInfo".
#pragma once

#include "platform/index/CJobInfoIndexGlancepath.h"

class CJobInfoIndexNasFs : public CJobInfoIndexGlancepath {
public:
    CJobInfoIndexNasFs(boost::shared_ptr<SMVolSnapInfo> volSnapInfo, CBackupPathInfoArray* records,
                       long long appTypeId, const std::string& jobToken, const std::string& spoolwardName);
    ~CJobInfoIndexNasFs() override;
    using CJobInfoIndexGlancepath::SendBackupInfo;
    // Sends the records naming the previous cataloged snapshot job.
    CYqError SendBackupInfo(long long prevCatalogJobId);
};
