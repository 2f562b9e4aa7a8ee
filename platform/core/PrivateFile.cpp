/*
 * Opens and creates files and folders through descriptor-relative calls. OpenFolder walks an
 * absolute path from "/" one name at a time and checks each folder with CheckFolder. The file
 * operations use OpenParentOf to get a checked descriptor of the parent folder plus the last name,
 * then act on that name with openat or unlinkat. CloseAndAnswer closes a descriptor and passes the
 * errno through, so each failure path releases what it opened. ExplainRefusal repeats the folder
 * checks by path with lstat, only to build a message.
 */
#include "platform/core/PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Closes and reports in one step; a negative fd (never opened) is skipped, and the answer is
// passed through unchanged, 0 included.
int CloseAndAnswer(int fd, int error)
{
    if (fd >= 0) {
        close(fd);
    }
    return error;
}

// Answers errno when fstat fails, EINVAL for anything but a regular file, and 0 otherwise.
int RegularFileCheck(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

// Leaves the descriptor blocking again: O_NONBLOCK only guards the open itself.
void Unblock(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
}

// Removes a non-folder entry of the folder; an absent one is no error.
int RemoveEntry(int folderFd, const std::string& name)
{
    if (unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

int CreateIn(int folderFd, const std::string& name, mode_t mode, int& fd)
{
    // O_EXCL with O_CREAT fails with EEXIST on any entry already at the name, a symbolic link
    // included, so only a file made by this very call is returned.
    int created = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         mode);
    if (created < 0) {
        return errno;
    }
    Unblock(created);
    fd = created;
    return 0;
}
}  // namespace

int PrivateFile::CheckFolder(const struct stat& st)
{
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    // A folder owned by root is accepted, as well as one owned by the effective user.
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return EPERM;
    }
    // A folder writable by group or others is allowed only with the sticky bit, under which others
    // cannot remove or rename entries they do not own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return EPERM;
    }
    return 0;
}

int PrivateFile::OpenFolder(const std::string& path, bool create, int& folderFd)
{
    if (path.empty() || path[0] != '/') {
        return EINVAL;
    }
    // The walk starts at "/", which is checked just like every folder after it.
    int current = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        return errno;
    }
    struct stat st;
    if (fstat(current, &st) != 0) {
        return CloseAndAnswer(current, errno);
    }
    if (int refused = CheckFolder(st)) {
        return CloseAndAnswer(current, refused);
    }
    size_t pos = 0;
    while (pos < path.size()) {
        // Runs of slashes are skipped, so "//a///b" walks a, then b.
        size_t start = path.find_first_not_of('/', pos);
        if (start == std::string::npos) {
            break;
        }
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        pos = end;
        if (part == ".") {
            continue;
        }
        // ".." is refused rather than followed, since it would climb back to a parent.
        if (part == "..") {
            return CloseAndAnswer(current, EINVAL);
        }
        // EEXIST is not an error here: whatever already stands there is judged by the open and the
        // checks below.
        if (create && mkdirat(current, part.c_str(), 0700) != 0 && errno != EEXIST) {
            return CloseAndAnswer(current, errno);
        }
        int next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // errno is saved first, because fstatat below may overwrite it.
            int error = errno;
            // A link names itself as "not a folder" through O_DIRECTORY on some systems.
            struct stat entry;
            if (fstatat(current, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
                error = ELOOP;
            }
            return CloseAndAnswer(current, error);
        }
        // The previous folder is closed only after the next one is open, so the walk always holds
        // exactly one descriptor.
        close(current);
        current = next;
        if (fstat(current, &st) != 0) {
            return CloseAndAnswer(current, errno);
        }
        if (int refused = CheckFolder(st)) {
            return CloseAndAnswer(current, refused);
        }
    }
    // On success the caller owns the last opened descriptor; for "/" alone, that is the root.
    folderFd = current;
    return 0;
}

int PrivateFile::MakeFolders(const std::string& path)
{
    int fd = -1;
    // fd stays -1 when OpenFolder fails, so CloseAndAnswer then closes nothing.
    int error = OpenFolder(path, true, fd);
    return CloseAndAnswer(fd, error);
}

namespace {
// Opens, by the private walk, the folder that holds an absolute path's last name; the name must
// be a plain one (not "." or "..").
int OpenParentOf(const std::string& path, bool create, int& folder, std::string& name)
{
    // For example, "/a/b" gives folder "/a" and name "b", "/x" gives "/" and "x", and "/a/" ends
    // in a slash and is EINVAL.
    size_t slash = path.find_last_of('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 >= path.size()) {
        return EINVAL;
    }
    name = path.substr(slash + 1);
    if (name == "." || name == "..") {
        return EINVAL;
    }
    return PrivateFile::OpenFolder(slash == 0 ? "/" : path.substr(0, slash), create, folder);
}

// Whatever stands at the name goes, and a new private file is created in its place.
int ReplaceWithNew(int folder, const std::string& name, mode_t mode, int& fd)
{
    // Takes ownership of `folder` and closes it on every path; `fd` is set only when the creation
    // succeeds.
    if (int error = RemoveEntry(folder, name)) {
        return CloseAndAnswer(folder, error);
    }
    int error = CreateIn(folder, name, mode, fd);
    return CloseAndAnswer(folder, error);
}
}  // namespace

int PrivateFile::CreateAfresh(const std::string& path, mode_t mode, int& fd, bool createFolders)
{
    std::string name;
    int folder = -1;
    if (int error = OpenParentOf(path, createFolders, folder, name)) {
        return error;
    }
    return ReplaceWithNew(folder, name, mode, fd);
}

int PrivateFile::Remove(const std::string& path)
{
    std::string name;
    int folder = -1;
    if (int error = OpenParentOf(path, false, folder, name)) {
        return error;
    }
    return CloseAndAnswer(folder, RemoveEntry(folder, name));
}

int PrivateFile::OpenForAppend(const std::string& path, mode_t mode, int& fd, bool createFolders)
{
    std::string name;
    int folder = -1;
    if (int error = OpenParentOf(path, createFolders, folder, name)) {
        return error;
    }
    // O_NONBLOCK keeps a FIFO at the name from blocking this open. O_NOFOLLOW makes a link at the
    // name fail the open, which sends it to the replacement below.
    int existing = openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing >= 0) {
        struct stat st;
        // The file is continued only when it is regular, owned by the effective user, has a single
        // name, and is not writable by group or others.
        if (fstat(existing, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            Unblock(existing);
            fd = existing;
            return CloseAndAnswer(folder, 0);
        }
        close(existing);
    }
    // Nothing there, or something the job cannot trust: a new file takes its place.
    return ReplaceWithNew(folder, name, mode, fd);
}

int PrivateFile::OpenRegular(const std::string& path, int flags, mode_t mode, int& fd)
{
    // Only the last name is guarded here: O_NOFOLLOW applies to it alone, and the folders on the
    // way are neither walked nor checked.
    int opened = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (opened < 0) {
        return errno;
    }
    if (int error = RegularFileCheck(opened)) {
        return CloseAndAnswer(opened, error);
    }
    Unblock(opened);
    fd = opened;
    return 0;
}

// Checks each growing prefix with lstat, in order: for "/a/b", first "/a" and then "/a/b"; only a
// path made of slashes alone checks "/". The first failed check names its reason, and an entry
// that cannot be read ends the look with "".
std::string PrivateFile::ExplainRefusal(const std::string& path)
{
    if (path.empty() || path[0] != '/') {
        return "[" + path + "] is not an absolute path";
    }
    std::string walked;
    size_t pos = 0;
    do {
        size_t start = path.find_first_not_of('/', pos);
        size_t end = start == std::string::npos ? std::string::npos : path.find('/', start);
        if (start != std::string::npos) {
            walked += "/" + path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        // pos becomes npos after the last name, which ends the loop.
        pos = end;
        const std::string shown = walked.empty() ? "/" : walked;
        struct stat st;
        if (lstat(shown.c_str(), &st) != 0) {
            return "";
        }
        char text[160];
        // A link is reported before the other checks, since lstat describes the link itself and
        // not what it points to.
        if (S_ISLNK(st.st_mode)) {
            return "[" + shown + "] is a symbolic link";
        }
        if (!S_ISDIR(st.st_mode)) {
            return "[" + shown + "] is not a folder";
        }
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            snprintf(text, sizeof(text), "] belongs to user %u, not to user %u", static_cast<unsigned int>(st.st_uid),
                     static_cast<unsigned int>(geteuid()));
            return "[" + shown + text;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
            snprintf(text, sizeof(text), "] may be written by others (mode %04o)", static_cast<unsigned int>(st.st_mode & 07777));
            return "[" + shown + text;
        }
    } while (pos != std::string::npos);
    return "";
}
