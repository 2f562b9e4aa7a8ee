/*
 * Writes whether the id equals the UNIX file-system type and answers 0; a scripted failure answers
 * first and leaves unixFs unwritten.
 */
#include "platform/management/IsUnixFsBackupSetType.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

int IsUnixFsBackupSetType(long long appTypeId, bool& unixFs)
{
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("IsUnixFsBackupSetType", FXFormat("id=%lld", appTypeId))) {
        return failure->ResultCode(1);
    }
    unixFs = appTypeId == ZT_APPTYPE_UNIX_FILE_SYSTEM;
    return 0;
}
