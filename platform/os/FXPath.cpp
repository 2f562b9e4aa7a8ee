/*
 * Path text helpers and path resolution built on the POSIX calls. Append, SplitParentPath and
 * MakeAbsolute work on the text alone. ResolvePath tries three ways in turn. First, one openat2
 * that refuses every link: if it succeeds, the normal form is the real path. Second, realpath.
 * Third, a component-by-component walk that follows links by hand and keeps a missing tail as
 * written. ZTGetVolumeNameForVolumeMountPoint hands the path to MountTable::FindHolderOf and
 * copies the holder's mount directory. Several methods first enter a named call point, and a
 * scripted failure there takes the place of the real work.
 */
#include "platform/os/FXPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/CallPoints.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/os/MountTable.h"

CYqError FXPath::RemoveTrailingDelimiter(std::string& path)
{
    FXString::RemoveRight(path, "/");
    return CYqError::Success();
}

CYqError FXPath::Append(std::string& path, const std::string& name, unsigned int)
{
    // An empty path takes the name untouched, leading "/" included, so Append("", "/x") stays
    // absolute.
    if (path.empty()) {
        path = name;
        return CYqError::Success();
    }
    // Leading delimiters of the name are dropped so that "/a" plus "/b" gives "/a/b", not "/a//b";
    // a name made only of "/" adds the one delimiter, giving "/a/".
    std::string tail = name;
    FXString::TrimLeft(tail, "/");
    if (path[path.size() - 1] != '/') {
        path += '/';
    }
    path += tail;
    return CYqError::Success();
}

CYqError FXPath::SplitParentPath(const std::string& path, std::string& parent, std::string& name)
{
    std::string text = path;
    // Trailing delimiters go except on "/" itself; "///" strips to empty and is put back as "/",
    // which splits into parent "/" and an empty name.
    if (text.size() > 1) {
        FXString::RemoveRight(text, "/");
        if (text.empty()) {
            text = "/";
        }
    }
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        parent.clear();
        name = text;
    } else if (slash == 0) {
        parent = "/";
        name = text.substr(1);
    } else {
        parent = text.substr(0, slash);
        name = text.substr(slash + 1);
    }
    return CYqError::Success();
}

bool FXPath::DoesPathExist(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string FXPath::MakeAbsolute(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    // When the working directory cannot be read, the relative path comes back unchanged rather
    // than failing.
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
        return path;
    }
    std::string absolute = cwd;
    Append(absolute, path);
    return absolute;
}

bool FXPath::IsSamePathAs(const std::string& first, const std::string& second)
{
    if (CallPoints::Instance().Enter("FXPath::IsSamePathAs", first + " " + second)) {
        return false;
    }
    if (first.empty() || second.empty()) {
        return false;
    }
    // Equal normal forms answer true without touching the disk, so two spellings of a path that
    // does not exist still match; only otherwise are both stat'ed, following links, and compared
    // by device and inode.
    if (ComparePath::Normalize(first) == ComparePath::Normalize(second)) {
        return true;
    }
    struct stat a;
    struct stat b;
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

CYqError FXPath::MakeRealPath(const std::string& path, std::string& realPath)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("FXPath::MakeRealPath", path)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    // realpath with a null buffer allocates its result with malloc, so it is copied and then
    // released with free.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to resolve [%s]: %s", path.c_str(), strerror(error));
    }
    realPath = resolved;
    free(resolved);
    return CYqError::Success();
}

namespace {
const int kMaxLinks = 40;  // as the kernel's own limit for one path lookup

// Pushes the components of a path onto the stack of those still to walk, so that the first
// component is walked next.
void PushComponents(const std::string& path, std::vector<std::string>& pending)
{
    // Walking from the end pushes the last component first, so the first is popped first: "/a//b/"
    // pushes "b" then "a". Empty components from repeated or trailing "/" are skipped, and a
    // relative "x/y" pushes "y" then "x".
    size_t end = path.size();
    while (end > 0) {
        size_t slash = path.rfind('/', end - 1);
        size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin) {
            pending.push_back(path.substr(begin, end - begin));
        }
        if (slash == std::string::npos || slash == 0) {
            break;
        }
        end = slash;
    }
}

// True, with the path's lexical normal form in `normal`, when that form is the path's real path:
// it has no "." or ".." component, it exists and no component of it is a symbolic link. The
// device of the path comes with it, when asked for, from the same open.
bool IsRealAsWritten(const std::string& absolute, std::string& normal, dev_t* device)
{
    std::string text = ComparePath::Normalize(absolute);
    // A ".." component survives normalization and steps up from whatever the component before it
    // really is, so such a path never counts as real as written.
    const bool dotDot = text.find("/../") != std::string::npos ||
                        (text.size() >= 3 && text.compare(text.size() - 3, 3, "/..") == 0);
    if (dotDot) {
        return false;
    }
#ifdef SYS_openat2
    struct open_how how;
    memset(&how, 0, sizeof(how));
    how.flags = O_PATH | O_CLOEXEC;
    // RESOLVE_NO_SYMLINKS fails the open on a link in any component, the last included; O_PATH
    // opens without reading the file, so an unreadable file still counts.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, text.c_str(), &how, sizeof(how));
    // Any failure (a link, a missing component, no search permission, a kernel without openat2)
    // sends the caller on to realpath.
    if (fd < 0) {
        return false;
    }
    struct stat status;
    // fstat is made only when a device is asked for; without one the open alone settles the
    // answer.
    const bool known = device == nullptr || fstat(static_cast<int>(fd), &status) == 0;
    close(static_cast<int>(fd));
    if (!known) {
        return false;
    }
    if (device != nullptr) {
        *device = status.st_dev;
    }
    normal = text;
    return true;
#else
    (void)device;
    // Without openat2 at build time, every path goes on to realpath or the walk.
    return false;
#endif
}

// The device of the longest existing part of a resolved path whose last `missing` components do
// not exist.
bool DeviceOfExisting(const std::string& resolved, size_t missing, dev_t& device)
{
    std::string existing = resolved;
    // Strips the missing components from the end: "/mnt/a/new/x" with missing 2 is stat'ed as
    // "/mnt/a". stat follows links, so the device is that of the file system the path reaches.
    for (; missing > 0 && existing.size() > 1; --missing) {
        existing = ComparePath::Parent(existing);
        if (existing.empty()) {
            existing = "/";
        }
    }
    struct stat status;
    if (stat(existing.c_str(), &status) != 0) {
        return false;
    }
    device = status.st_dev;
    return true;
}

CYqError Resolve(const std::string& path, std::string& resolved, dev_t* device, bool* hasDevice);
}  // namespace

CYqError FXPath::ResolvePath(const std::string& path, std::string& resolved)
{
    return Resolve(path, resolved, nullptr, nullptr);
}

CYqError FXPath::ResolvePath(const std::string& path, std::string& resolved, dev_t& device, bool& hasDevice)
{
    // Cleared first so that a failing Resolve leaves it false.
    hasDevice = false;
    return Resolve(path, resolved, &device, &hasDevice);
}

namespace {
CYqError Resolve(const std::string& path, std::string& resolved, dev_t* device, bool* hasDevice)
{
    if (path.empty()) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Cannot resolve an empty path");
    }
    std::string absolute = path;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) == nullptr) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to resolve [%s]: no working directory: %s",
                                           path.c_str(), strerror(error));
        }
        absolute = cwd;
        FXPath::Append(absolute, path);
    }
    // Most paths exist and hold no link: one open that refuses every link proves the normal
    // form to be the real path, whatever the depth (where the kernel cannot, realpath does).
    if (IsRealAsWritten(absolute, resolved, device)) {
        if (hasDevice != nullptr) {
            *hasDevice = true;
        }
        return CYqError::Success();
    }
    // realpath fails on any missing component, among other errors; every failure falls through to
    // the walk below.
    if (char* real = realpath(absolute.c_str(), nullptr)) {
        resolved = real;
        free(real);
        // hasDevice is non-null whenever device is, since only the second ResolvePath passes them,
        // and it passes both.
        if (device != nullptr) {
            *hasDevice = DeviceOfExisting(resolved, 0, *device);
        }
        return CYqError::Success();
    }

    // Component by component. `current` is resolved and exists, except for its last `missing`
    // components, which were appended as written because the first of them does not exist.
    std::vector<std::string> pending;
    PushComponents(absolute, pending);
    std::string current = "/";
    size_t missing = 0;
    int links = 0;
    // Example: "/a/l/c" with l pointing to "../b". Here "/a" is taken, and l is read. Its target's
    // components ".." and "b" go on top of "c". ".." brings current back to "/", then "b" and "c"
    // give "/b/c".
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            // `current` holds no link, so its parent as text is its parent on disk.
            current = ComparePath::Parent(current);
            if (current.empty()) {
                current = "/";
            }
            if (missing > 0) {
                --missing;
            }
            continue;
        }
        std::string candidate = current;
        FXPath::Append(candidate, name);
        struct stat status;
        // Once one component is missing, each later one is appended as written without lstat and
        // counts in missing; an lstat failing for any reason, not only ENOENT, starts that tail.
        if (missing > 0 || lstat(candidate.c_str(), &status) != 0) {
            current = candidate;
            ++missing;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            current = candidate;
            continue;
        }
        // The count covers every link followed in the whole walk, nested targets included, so a
        // link pointing to itself fails with ELOOP on its 41st visit.
        if (++links > kMaxLinks) {
            return FXErrorUtil::ErrorErrNo(FXLOC, ELOOP, "Failed to resolve [%s]: %s", path.c_str(), strerror(ELOOP));
        }
        char target[PATH_MAX];
        // readlink writes no terminator, so one byte of the buffer is kept for it.
        ssize_t length = readlink(candidate.c_str(), target, sizeof(target) - 1);
        if (length < 0) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to resolve [%s] at [%s]: %s", path.c_str(),
                                           candidate.c_str(), strerror(error));
        }
        target[length] = '\0';
        // An absolute target restarts from the root; a relative one is walked from the link's
        // folder, which current still holds because the link's name was never appended.
        if (target[0] == '/') {
            current = "/";
        }
        PushComponents(target, pending);
    }
    // A path made only of "/", "." and ".." components ends as "/".
    resolved = current;
    if (device != nullptr) {
        *hasDevice = DeviceOfExisting(resolved, missing, *device);
    }
    return CYqError::Success();
}
}  // namespace

CYqError FXPath::ZTGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint,
                                                   bool mustExist)
{
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("FXPath::ZTGetVolumeNameForVolumeMountPoint", path)) {
        return FXErrorUtil::ErrorInt(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (path.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid path []");
    }
    MountTable::SnapshotPtr table;
    const MountTableEntry* holder = nullptr;
    // The snapshot is kept in table because holder points into it; it must stay alive until the
    // mount directory is copied below.
    CYqError result = MountTable::Instance().FindHolderOf(path, table, holder);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (holder == nullptr) {
        if (mustExist) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "No mounted file system holds [%s]",
                                         path.c_str());
        }
        mountPoint.clear();
        return CYqError::Success();
    }
    mountPoint = holder->mountDir;
    return CYqError::Success();
}

CYqError FXPath::ZTGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint)
{
    return ZTGetVolumeNameForVolumeMountPoint(path, mountPoint, true);
}
