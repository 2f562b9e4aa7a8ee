/*
 * Wraps a DIR stream built over a descriptor opened with O_DIRECTORY and O_NOFOLLOW, so the
 * directory is never reached through a final symbolic link. Open releases any earlier stream,
 * checks its call point, then opens. Next checks for an open stream, then its call point, then
 * reads. Close may be called any number of times, and the destructor relies on that.
 */
#include "platform/os/CYqDirReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CYqDirReader::~CYqDirReader() { Close(); }

void CYqDirReader::Close()
{
    if (m_Dir != nullptr) {
        closedir(m_Dir);
        m_Dir = nullptr;
    }
}

int CYqDirReader::Fd() const { return m_Dir != nullptr ? dirfd(m_Dir) : -1; }

CYqError CYqDirReader::Open(const std::string& path)
{
    // A failed Open leaves the reader closed, but m_Path keeps the attempted path so that Next's
    // EBADF message names it.
    Close();
    m_Path = path;
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CYqDirReader::Open", path)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "Could not open directory [%s]: %s",
                                       path.c_str(), failure->message.c_str());
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not open directory [%s]: %s", path.c_str(), strerror(err));
    }
    // On success the stream owns fd and closedir releases it; on failure fd is still ours, hence
    // the close below.
    m_Dir = fdopendir(fd);
    if (m_Dir == nullptr) {
        int err = errno;
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not open directory [%s]: %s", path.c_str(), strerror(err));
    }
    return CYqError::Success();
}

CYqError CYqDirReader::Next(std::string& name, bool& end)
{
    end = false;
    if (m_Dir == nullptr) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "Directory [%s] is not open", m_Path.c_str());
    }
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CYqDirReader::Next", m_Path)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "Could not read directory [%s]: %s",
                                       m_Path.c_str(), failure->message.c_str());
    }
    for (;;) {
        // readdir returns null both at the end and on error; only errno, cleared here before each
        // call, tells them apart.
        errno = 0;
        struct dirent* entry = readdir(m_Dir);
        if (entry == nullptr) {
            if (errno != 0) {
                int err = errno;
                return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not read directory [%s]: %s", m_Path.c_str(),
                                               strerror(err));
            }
            end = true;
            return CYqError::Success();
        }
        std::string found = entry->d_name;
        if (found == "." || found == "..") {
            continue;
        }
        // name is written only when an entry is found; at the end or on error it keeps the
        // caller's value.
        name = found;
        return CYqError::Success();
    }
}
