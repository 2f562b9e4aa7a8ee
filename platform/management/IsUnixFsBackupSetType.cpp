#include "platform/management/IsUnixFsBackupSetType.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

bool IsUnixFsBackupSetType(long long appTypeId)
{
    if (CallPoints::Instance().Enter("IsUnixFsBackupSetType", FXFormat("id=%lld", appTypeId))) {
        return false;
    }
    return appTypeId == ZT_APPTYPE_UNIX_FILE_SYSTEM;
}
