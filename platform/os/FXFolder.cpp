/*
 * Creates each missing folder along an absolute path, from the root down, with the mode taken from
 * the security attributes or 0700 when there are none. Existing folders are passed over, a
 * non-folder on the way stops the creation, and a scripted call-point failure returns before
 * anything is made.
 */
#include "platform/os/FXFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sys/stat.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CYqError FXFolder::CreateFoldersIteratively(const std::string& path, _SECURITY_ATTRIBUTES* security)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("FXFolder::CreateFoldersIteratively", path);
    if (failure) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (path.empty() || path[0] != '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Refusing to create folder [%s]: not an absolute path.",
                                       path.c_str());
    }
    mode_t mode = security != nullptr ? security->mode : 0700;
    // end visits every index, and only the ends of components go on: for "/a//b/", the folders
    // "/a" and "/a//b" are made.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') {
            continue;
        }
        if (path[end - 1] == '/') {
            continue;  // repeated or trailing "/"
        }
        std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), mode) == 0) {
            // mkdir's mode passes through the umask; set it exactly, on the folder just made and
            // never through a link swapped in at its place meanwhile.
            int fd = open(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            int failed = fd < 0 || fchmod(fd, mode) != 0;
            int error = errno;
            if (fd >= 0) {
                close(fd);
            }
            if (failed) {
                return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to set the mode of folder [%s]", part.c_str());
            }
            continue;
        }
        int error = errno;
        struct stat st;
        // stat follows links, so a link to a folder counts as an existing folder; anything else at
        // that place stops with ENOTDIR and nothing further is made.
        if (error == EEXIST && stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "[%s] is not a folder", part.c_str());
            }
            continue;
        }
        // Any other mkdir error, or EEXIST where stat also fails, ends the creation; folders made
        // earlier stay in place.
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to create folder [%s]", part.c_str());
    }
    return CYqError::Success();
}
