// The browse-index sender of file-system backups.
// See CJobInfoIndexGlancepath for what callers may rely on; its call point is
// "CJobInfoIndexGlancepathFileSystem::SendBackupInfo".
#pragma once

#include "platform/index/CJobInfoIndexGlancepath.h"

class CJobInfoIndexGlancepathFileSystem : public CJobInfoIndexGlancepath {
public:
    CJobInfoIndexGlancepathFileSystem(boost::shared_ptr<SMVolSnapInfo> volSnapInfo, CBackupPathInfoArray* records,
                                      long long appTypeId, const std::string& jobToken,
                                      const std::string& spoolwardName);
    ~CJobInfoIndexGlancepathFileSystem() override;
};
