/*
 * Copies files, searches folders for files by name pattern, and caches one examination of a file.
 * CFileData splits a path into directory and name at construction and examines the file lazily on
 * the first query, keeping either the record or the errno. ZTCopyFile streams data between two
 * descriptors and unlinks the destination on a failure while writing. GetMatchingFiles walks the
 * folder with CYqDirectory::Walk, collects regular files through a callback context, and hands
 * them over only after the walk succeeds.
 */
#include "platform/os/FXFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/auto_handle.h"
#include "platform/os/CYqDirectory.h"

#include "platform/os/FXPath.h"
#include "platform/os/TempFsUTF.h"

FXFile::CFileData::CFileData(const std::string& text, FileNameMode mode, struct stat* st)
    : m_InfoState(0), m_Errno(0), m_NameMode(mode)
{
    // Zeroed so that the record never holds garbage; a supplied stat record is taken as the
    // examination (state 1), and getFileInfo then never looks at the file.
    memset(&m_Stat, 0, sizeof(m_Stat));
    if (mode == Directory) {
        m_Directory = text;
    } else if (mode == FullPath) {
        // The root has no parent to split off, so it stays whole as the name, with an empty
        // directory.
        if (text == "/") {
            m_Name = "/";
        } else {
            FXPath::SplitParentPath(text, m_Directory, m_Name);
        }
        if (st != nullptr) {
            m_Stat = *st;
            m_InfoState = 1;
        }
    }
}

std::string FXFile::CFileData::path() const
{
    if (m_NameMode == Directory) {
        return m_Directory;
    }
    std::string full = m_Directory;
    FXPath::Append(full, m_Name, 0);
    return full;
}

void FXFile::CFileData::getFileInfo() const
{
    // State 1 means examined and -1 means failed; both are final, so a failure keeps its errno and
    // is not retried.
    if (m_InfoState != 0) {
        return;
    }
    std::string examined = path();
    if (lstat_utf(examined.c_str(), &m_Stat) == 0) {
        m_Errno = 0;
        m_InfoState = 1;
    } else {
        m_Errno = errno;
        // After a failure the record is cleared, so both isDirectory and isRegularFile answer
        // false.
        memset(&m_Stat, 0, sizeof(m_Stat));
        m_InfoState = -1;
    }
}

bool FXFile::CFileData::isDirectory() const
{
    getFileInfo();
    return (m_Stat.st_mode & S_IFMT) == S_IFDIR;
}

bool FXFile::CFileData::isRegularFile() const
{
    getFileInfo();
    return (m_Stat.st_mode & S_IFMT) == S_IFREG;
}

const struct stat* FXFile::CFileData::getRawData() const
{
    getFileInfo();
    return &m_Stat;
}

bool FXFile::IsVolumeUnc(const std::string& path)
{
    if (path.size() < 3) {
        return false;
    }
    // For example, "//srv/x" is UNC, "///x" is not because the third character is a slash, and a
    // mixed "/\" prefix is not either.
    const bool slashes = path[0] == '/' && path[1] == '/';
    const bool backslashes = path[0] == '\\' && path[1] == '\\';
    return (slashes || backslashes) && path[2] != '/' && path[2] != '\\';
}

CYqError FXFile::ZTCopyFile(const std::string& source, const std::string& destination, unsigned int)
{
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("FXFile::ZTCopyFile", source + " -> " + destination)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    // Non-blocking, so that a FIFO at the source cannot hang the open; it is refused below.
    auto_handle in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open [%s]", source.c_str());
    }
    struct stat st;
    // A failed fstat is also reported as EINVAL; the destination has not been opened yet, so
    // nothing changes.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "[%s] is not a regular file", source.c_str());
    }
    // O_TRUNC empties an existing destination; the mode 0600 applies only when the file is
    // created.
    auto_handle out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open [%s] for writing", destination.c_str());
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in.get(), buffer, sizeof(buffer));
        // An interrupted read is retried without touching the destination.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        int error = errno;
        if (got < 0) {
            // The descriptor is closed before the unlink, so no partial copy remains under the
            // destination name.
            out.reset(-1);
            ::unlink(destination.c_str());
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to read [%s]", source.c_str());
        }
        if (got == 0) {
            break;
        }
        // A write may take fewer bytes than asked, so the loop continues until the whole chunk is
        // written: 65536 read and 40000 written leaves 25536 for the next write.
        for (ssize_t done = 0; done < got;) {
            ssize_t written = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                error = errno;
                out.reset(-1);
                ::unlink(destination.c_str());
                return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to write [%s]", destination.c_str());
            }
            done += written;
        }
    }
    // release hands the descriptor over so that it is closed exactly once here; an error from
    // close also removes the copy.
    if (::close(out.release()) != 0) {
        int error = errno;
        ::unlink(destination.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to close [%s]", destination.c_str());
    }
    return CYqError::Success();
}

namespace {
// The walk context holds the pattern, the match-everything shortcut, and the paths collected so
// far.
struct MatchingFilesSearch {
    std::string pattern;
    bool everyName;
    std::list<std::string> found;
};

CYqError TakeMatchingFile(const char* directory, const char* name, bool isDirectory, void* context)
{
    MatchingFilesSearch& search = *static_cast<MatchingFilesSearch*>(context);
    // Directories are never collected, though with recursion the walk still descends into them;
    // fnmatch returns 0 on a match.
    if (isDirectory || (!search.everyName && fnmatch(search.pattern.c_str(), name, 0) != 0)) {
        return CYqError::Success();
    }
    std::string path = directory;
    FXPath::Append(path, name, 0);
    struct stat st;
    // Only a regular file is a file of the search; a link is never looked through.
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        search.found.push_back(path);
    }
    return CYqError::Success();
}
}  // namespace

CYqError FXFile::GetMatchingFiles(const std::string& folder, const std::string& pattern,
                                  std::list<std::string>& files, bool recursive)
{
    // A relative folder is refused before any file-system call.
    if (folder.empty() || folder[0] != '/') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "The folder to search [%s] is not an absolute path.",
                                       folder.c_str());
    }
    MatchingFilesSearch search;
    search.pattern = pattern;
    // The Windows form of "every file": "*.*" matches names without a dot too.
    search.everyName = pattern == "*" || pattern == "*.*";
    // TakeMatchingFile returns only success, so only a failure of the walk itself, such as an open
    // or a read, ends the search early.
    CYqError walked = CYqDirectory::Walk(folder.c_str(), &search, 0, recursive, TakeMatchingFile);
    if (walked.IsError()) {
        return walked.Push(FXLOC, "Failed to search the folder [%s] for files matching [%s].", folder.c_str(),
                           pattern.c_str());
    }
    // splice moves the collected nodes without copying them, and only on success, so a failed walk
    // leaves `files` as it was.
    files.splice(files.end(), search.found);
    return CYqError::Success();
}
