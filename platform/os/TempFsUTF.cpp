/*
 * Wraps lstat with a call point that can script a failure, and rejects a null path or buffer with
 * EINVAL.
 */
#include "platform/os/TempFsUTF.h"

#include <cerrno>

#include "platform/core/CallPoints.h"

int TempFsUTF::lstat_utf(const char* path, struct stat* st)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("lstat_utf", path ? path : "")) {
        // A scripted code of zero or below becomes EIO.
        errno = failure->code > 0 ? static_cast<int>(failure->code) : EIO;
        return -1;
    }
    if (path == nullptr || st == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return lstat(path, st);
}
