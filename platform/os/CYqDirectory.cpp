/*
 * Walks and removes directory trees with POSIX calls, opening directories without following
 * symbolic links. Each public call first consults its call point through Scripted and returns a
 * scripted failure, then checks its arguments. Walk and Remove share WalkTree, which reads one
 * directory's sorted entries via ReadEntries and visits them depth first, a subtree before the
 * entry naming it. As a result, by the time Remove's RemoveEntry callback reaches a directory, its
 * listed contents are already gone. RemoveAt works from a folder descriptor instead: it opens the
 * named child, has PrivateFile::CheckFolder judge its owner and mode, and EmptyFolder removes
 * everything relative to descriptors before the child itself is removed.
 */
#include "platform/os/CYqDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/os/CYqPath.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/PrivateFile.h"

namespace {
// A scripted failure becomes an errno-style error carrying its code and message; a null path is
// reported to the call point as "(null)".
CYqError Scripted(const char* point, const char* path)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, path ? path : "(null)");
    if (failure) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    return CYqError::Success();
}

// The entries of one directory with their kind, in name order; the directory is not followed
// when it is a symbolic link.
CYqError ReadEntries(const char* directory, std::vector<std::pair<std::string, bool>>& entries)
{
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st;
        // When the directory itself is a symbolic link, lstat turns whatever error the open gave
        // into ELOOP.
        if (lstat(directory, &st) == 0 && S_ISLNK(st.st_mode)) {
            error = ELOOP;  // whatever the link points to, it is not walked
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open directory [%s]", directory);
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open directory [%s]", directory);
    }
    CYqError result;
    // errno is cleared before the first readdir and after each stored entry, because readdir
    // returns null both at the end and on error.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        // AT_SYMLINK_NOFOLLOW reports a link as a link, so a link to a directory is marked false
        // and is never walked into.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone since it was listed
            }
            result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to examine [%s] in [%s]", entry->d_name, directory);
            break;
        }
        entries.emplace_back(name, S_ISDIR(st.st_mode));
        errno = 0;
    }
    if (!result.IsError() && errno != 0) {
        result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to read directory [%s]", directory);
    }
    closedir(dir);
    // Names within one directory are distinct, so sorting the pairs gives name order; entries
    // gathered before an error are still sorted and left in the vector.
    std::sort(entries.begin(), entries.end());
    return result;
}

CYqError WalkTree(const char* directory, void* context, bool recursive, CYqDirectory::WalkCallback callback)
{
    std::vector<std::pair<std::string, bool>> entries;
    CYqError result = ReadEntries(directory, entries);
    if (result.IsError()) {
        return result;
    }
    for (const auto& entry : entries) {
        // Post-order: for a/b/c.txt, walking a calls back (a/b, c.txt) and then (a, b).
        if (recursive && entry.second) {
            std::string child = CYqPath::Append(directory, entry.first.c_str());
            result = WalkTree(child.c_str(), context, true, callback);
            if (result.IsError()) {
                return result;
            }
        }
        // Any error, whether from a subtree or from the callback, stops the walk at once and is
        // returned unchanged.
        result = callback(directory, entry.first.c_str(), entry.second, context);
        if (result.IsError()) {
            return result;
        }
    }
    return CYqError::Success();
}

// Empties the open folder: every entry is reached from the folder's descriptor and removed
// without following a link; subfolders are opened the same way and emptied first. Takes the
// descriptor and closes it.
CYqError EmptyFolder(int fd, const std::string& path)
{
    // The descriptor is consumed on every path: closedir releases it after success, and close
    // releases it here on failure.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open directory [%s]", path.c_str());
    }
    // The names are read before any is removed: removing while reading may skip entries.
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    CYqError result;
    if (errno != 0) {
        result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to read directory [%s]", path.c_str());
    }
    // The loop stops at the first error; a name that vanished after the listing (ENOENT) is
    // skipped.
    for (size_t i = 0; !result.IsError() && i < names.size(); ++i) {
        const char* name = names[i].c_str();
        std::string child = CYqPath::Append(path.c_str(), name);
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to examine [%s]", child.c_str());
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The subfolder is opened relative to dir with O_NOFOLLOW; sub passes to the recursive
            // call, which closes it, and the subfolder must be empty before unlinkat with
            // AT_REMOVEDIR.
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to open directory [%s]", child.c_str());
                continue;
            }
            result = EmptyFolder(sub, child);
            if (result.IsError()) {
                continue;
            }
        }
        // ENOENT means the entry is already gone and counts as removed.
        if (unlinkat(dirfd(dir), name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
            result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove [%s]", child.c_str());
        }
    }
    closedir(dir);
    return result;
}

CYqError RemoveEntry(const char* directory, const char* name, bool isDirectory, void*)
{
    std::string path = CYqPath::Append(directory, name);
    if ((isDirectory ? rmdir(path.c_str()) : unlink(path.c_str())) != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove [%s]", path.c_str());
    }
    return CYqError::Success();
}
}  // namespace

CYqError CYqDirectory::Walk(const char* directory, void* context, int, bool recursive, WalkCallback callback)
{
    CYqError result = Scripted("CYqDirectory::Walk", directory);
    if (result.IsError()) {
        return result;
    }
    if (directory == nullptr || callback == nullptr) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Invalid directory walk.");
    }
    // A trailing "/" would make the open follow a final symbolic link.
    std::string path = directory;
    // For example, "/tmp/x//" becomes "/tmp/x", while "/" is kept because the loop stops at one
    // character.
    while (path.size() > 1 && path[path.size() - 1] == '/') {
        path.erase(path.size() - 1);
    }
    return WalkTree(path.c_str(), context, recursive, callback);
}

CYqError CYqDirectory::Remove(const char* path, bool recursive, bool force)
{
    CYqError result = Scripted("CYqDirectory::Remove", path);
    if (result.IsError()) {
        return result;
    }
    if (path == nullptr || *path == '\0') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Invalid directory to remove.");
    }
    std::string directory = path;
    while (directory.size() > 1 && directory[directory.size() - 1] == '/') {
        directory.erase(directory.size() - 1);  // so that lstat sees a final link as a link
    }
    // path now points into directory, which lives until the function returns.
    path = directory.c_str();
    struct stat st;
    if (lstat(path, &st) != 0) {
        // With force, a missing directory counts as removed; any other lstat failure is returned.
        if (errno == ENOENT && force) {
            return CYqError::Success();
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove directory [%s]", path);
    }
    // lstat sees a final link as a link, so a symbolic link to a directory is refused with
    // ENOTDIR.
    if (!S_ISDIR(st.st_mode)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "Failed to remove directory [%s]", path);
    }
    if (recursive) {
        // WalkTree with RemoveEntry deletes the contents bottom-up, and the rmdir below removes
        // the directory itself.
        result = WalkTree(path, nullptr, true, RemoveEntry);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    if (rmdir(path) != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove directory [%s]", path);
    }
    return CYqError::Success();
}

CYqError CYqDirectory::RemoveAt(int folderFd, const char* name, const char* path)
{
    // The path if given, else the name, identifies the call to the call point and in every
    // message.
    const char* shown = path ? path : (name ? name : "(null)");
    CYqError result = Scripted("CYqDirectory::RemoveAt", shown);
    if (result.IsError()) {
        return result;
    }
    // name must be a single component other than "." and "..", because it is opened and removed
    // relative to folderFd.
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Invalid directory to remove [%s].", shown);
    }
    int fd = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat entry;
        if (fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
            // The open's error for a link varies, so it is reported as ELOOP whenever the name is
            // a symbolic link.
            error = ELOOP;  // reported as "not a folder" by some systems
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open directory [%s]", shown);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to examine directory [%s]", shown);
    }
    // A nonzero answer from CheckFolder is returned as the error code, and nothing is removed.
    if (int refused = PrivateFile::CheckFolder(st)) {
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, refused,
                                       "Refusing to remove directory [%s]: it belongs to another user or others "
                                       "may write it.",
                                       shown);
    }
    // EmptyFolder takes over fd, so it is not closed here; if emptying fails, the folder and
    // whatever remains in it stay.
    result = EmptyFolder(fd, shown);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to remove directory [%s]", shown);
    }
    // The folder is removed by name relative to folderFd, the same way it was opened.
    if (unlinkat(folderFd, name, AT_REMOVEDIR) != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove directory [%s]", shown);
    }
    return CYqError::Success();
}
