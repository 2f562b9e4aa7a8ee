/*
 * Fixes the sender name to "CJobInfoIndexGlancepathFileSystem". That name becomes the call-point
 * prefix and the sender field of each send. Everything else, SendBackupInfo included, comes
 * unchanged from CJobInfoIndexGlancepath.
 */
#include "platform/index/CJobInfoIndexGlancepathFileSystem.h"

CJobInfoIndexGlancepathFileSystem::CJobInfoIndexGlancepathFileSystem(boost::shared_ptr<SMVolSnapInfo> volSnapInfo,
                                                                     CBackupPathInfoArray* records,
                                                                     long long appTypeId, const std::string& jobToken,
                                                                     const std::string& spoolwardName)
    : CJobInfoIndexGlancepath("CJobInfoIndexGlancepathFileSystem", volSnapInfo, records, appTypeId, jobToken,
                              spoolwardName)
{
}

CJobInfoIndexGlancepathFileSystem::~CJobInfoIndexGlancepathFileSystem() {}
