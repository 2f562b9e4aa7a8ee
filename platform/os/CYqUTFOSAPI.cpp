#include "platform/os/CYqUTFOSAPI.h"

#include <cerrno>
#include <unistd.h>

#include "platform/core/CallPoints.h"

int CYqUTFOSAPI::remove(const char* path)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CYqUTFOSAPI::remove", path ? path : "(null)");
    if (failure) {
        errno = failure->ResultCode(EIO);
        return -1;
    }
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return -1;
    }
    // unlink never follows a final symbolic link and refuses a directory (EISDIR on Linux).
    return unlink(path);
}
