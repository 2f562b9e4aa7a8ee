/*
 * Mounts an NFS share of a filer on a local folder by running an external mount program, and
 * unmounts it in this process with umount2, after checking every input. MountNASShare works in a
 * fixed order: call point, ValidateShare, the folder text, ValidateOptions, an lstat of the
 * folder, and then MountProgram and MountArguments feed ZtProcess::Run. Errors are errno-style
 * CYqError values built through FXErrorUtil, and a helper's validation error is pushed with the
 * caller's location.
 */
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/os/ZtProcess.h"

const char* const ZTSnapOSUtilNASShare::kSection = "FileSystemAgent";
const char* const ZTSnapOSUtilNASShare::kMountProgramSetting = "sNASShareMountProgram";
const char* const ZTSnapOSUtilNASShare::kDefaultMountProgram = "/bin/mount";

namespace {

// Bytes are tested as unsigned, so only 0x00 to 0x1f and 0x7f count. Bytes of 0x80 and above, as
// in UTF-8 text, pass.
bool HasControl(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// Turns a scripted call-point failure into an errno-style error whose errno is the failure's code,
// with the text "<what> [<subject>]: <message>".
CYqError Injected(const FXCodeLocation& location, const CallFailure& failure, const char* what,
                  const std::string& subject)
{
    return FXErrorUtil::ErrorErrNo(location, static_cast<int>(failure.code), "%s [%s]: %s", what, subject.c_str(),
                                   failure.message.c_str());
}

}  // namespace

CYqError ZTSnapOSUtilNASShare::ValidateShare(const std::string& share)
{
    // Shown escaped: a control character in the share must not forge the text it is named in.
    std::string shown = share;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    if (HasControl(share)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share [%s] holds a control character", shown.c_str());
    }
    // A bracketed IPv6 literal holds colons of its own: the host ends at its "]".
    size_t colon = share.find(':');
    // Example: for "[fd00::1]:/vol/a", close is 8 and colon is 9. share[9] is ':', and the first
    // byte after index 0 that is not hex, ':' or '.' is the ']' at 8, so it passes with host
    // "[fd00::1]". "[]:/x" is refused by close == 1.
    if (!share.empty() && share[0] == '[') {
        size_t close = share.find(']');
        colon = close == std::string::npos ? std::string::npos : close + 1;
        if (close == std::string::npos || close == 1 || colon >= share.size() || share[colon] != ':' ||
            share.find_first_not_of("0123456789abcdefABCDEF:.", 1) != close) {
            return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share [%s] has no valid bracketed IPv6 host",
                                           shown.c_str());
        }
    }
    // Without brackets the host ends at the first ':', so "nas1:/vol/a" gives host "nas1".
    // "nas1:vol" and "nas1:" are refused here, since '/' must follow the colon at once.
    if (colon == std::string::npos || colon + 1 >= share.size() || share[colon + 1] != '/') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share [%s] is not of the form host:/export/dir",
                                       shown.c_str());
    }
    std::string host = share.substr(0, colon);
    if (host.empty()) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share [%s] has an empty host part", shown.c_str());
    }
    if (host[0] == '-') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share [%s] has a host part starting with \"-\"",
                                       shown.c_str());
    }
    if (host.find('/') != std::string::npos) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share [%s] has a \"/\" in its host part", shown.c_str());
    }
    return CYqError::Success();
}

CYqError ZTSnapOSUtilNASShare::ValidateOptions(const std::string& options)
{
    // The options are never shown: they may hold a secret.
    if (HasControl(options)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "NAS share mount options hold a control character");
    }
    // The mount program reads a quote as the start of a quoted value that runs to the next one,
    // across commas: one unbalanced quote would swallow the safety options after it.
    if (options.find_first_of("\"'\\") != std::string::npos) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL,
                                       "NAS share mount options hold a quote or a backslash, which the mount program "
                                       "reads specially; they are refused");
    }
    return CYqError::Success();
}

std::string ZTSnapOSUtilNASShare::MountProgram()
{
    // An absent setting and an empty one both fall back to the default program.
    boost::optional<std::string> program = ZTConfigStore::Instance().GetString(kSection, kMountProgramSetting);
    return program && !program->empty() ? *program : std::string(kDefaultMountProgram);
}

std::vector<std::string> ZTSnapOSUtilNASShare::MountArguments(const std::string& share, const std::string& mountPath,
                                                              const std::string& options)
{
    // Last named wins in a mount option list, so the two safety options go after the caller's.
    std::string all = options.empty() ? std::string("nosuid,nodev") : options + ",nosuid,nodev";
    // The "--" ends the program's own options, so the share and folder after it are taken as
    // operands.
    return {"-t", "nfs", "-o", all, "--", share, mountPath};
}

CYqError ZTSnapOSUtilNASShare::MountNASShare(const std::string& share, const std::string& mountPath,
                                             const std::string& options, const std::string& /*reserved*/)
{
    // The call point comes first, so a scripted failure returns before any check or mount.
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ZTSnapOSUtilNASShare::MountNASShare", share + " " + mountPath)) {
        return Injected(FXLOC, *failure, "Could not mount NAS share", share);
    }
    CYqError result = ValidateShare(share);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (mountPath.empty() || mountPath[0] != '/' || HasControl(mountPath)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Mount folder for NAS share [%s] is not an absolute path",
                                       share.c_str());
    }
    result = ValidateOptions(options);
    if (result.IsError()) {
        return result.Push(FXLOC, "Mount options for NAS share [%s] are refused", share.c_str());
    }
    struct stat st;
    // lstat is used rather than stat, so a link at the folder path is seen as a link and refused
    // below instead of being followed.
    if (lstat(mountPath.c_str(), &st) != 0) {
        int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Mount folder [%s] for NAS share [%s]: %s", mountPath.c_str(),
                                       share.c_str(), strerror(err));
    }
    if (!S_ISDIR(st.st_mode)) {
        int err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Mount folder [%s] for NAS share [%s] is not a folder",
                                       mountPath.c_str(), share.c_str());
    }
    std::string program = MountProgram();
    ZTLOG(LOG_INFO, "Mounting NAS share [%s] on [%s] with [%s]", share.c_str(), mountPath.c_str(), program.c_str());
    // The program runs with LC_ALL=C in its environment. Its failure (exit status or signal, and
    // error output) stays beneath the text pushed here.
    ZtProcessOutcome outcome = ZtProcess::Run(program, MountArguments(share, mountPath, options), {"LC_ALL=C"});
    if (!outcome.Succeeded()) {
        return outcome.Failure().Push(FXLOC, "Could not mount NAS share [%s] on [%s]", share.c_str(),
                                      mountPath.c_str());
    }
    return CYqError::Success();
}

CYqError ZTSnapOSUtilNASShare::UnMountNASShare(const std::string& share, const std::string& mountPath)
{
    // The share appears only in the error text after umount2; the call point detail and every
    // check use the folder alone.
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("ZTSnapOSUtilNASShare::UnMountNASShare", mountPath)) {
        return Injected(FXLOC, *failure, "Could not unmount", mountPath);
    }
    struct stat st;
    if (lstat(mountPath.c_str(), &st) != 0) {
        int err = errno;
        // A folder that does not exist has nothing mounted on it, so it counts as unmounted.
        if (err == ENOENT) {
            return CYqError::Success();
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not unmount [%s]: %s", mountPath.c_str(), strerror(err));
    }
    if (!S_ISDIR(st.st_mode)) {
        int err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not unmount [%s]: not a folder", mountPath.c_str());
    }
    // UMOUNT_NOFOLLOW keeps the kernel from following a link at the folder path here as well.
    if (umount2(mountPath.c_str(), UMOUNT_NOFOLLOW) != 0) {
        int err = errno;
        // umount2 gives EINVAL for a folder that is not a mount point and ENOENT for a path gone
        // since the lstat. Both mean nothing is mounted there.
        if (err == EINVAL || err == ENOENT) {
            return CYqError::Success();
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Could not unmount [%s] (NAS share [%s]): %s", mountPath.c_str(),
                                       share.c_str(), strerror(err));
    }
    ZTLOG(LOG_INFO, "Unmounted [%s]", mountPath.c_str());
    return CYqError::Success();
}

int ZTSnapOSUtilNASShare::IsMountPoint(const std::string& path)
{
    struct statx stx;
    // AT_SYMLINK_NOFOLLOW examines a link itself. Any failure answers -1, with errno as statx left
    // it.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0) {
        return -1;
    }
    // The attribute is trusted only when stx_attributes_mask says the kernel reports it.
    if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? 1 : 0;
    }
    // Older kernels: a folder on another device than its parent is a mount point.
    std::string parent = path.substr(0, path.find_last_of('/'));
    struct stat own;
    struct stat above;
    if (lstat(path.c_str(), &own) != 0 || lstat(parent.empty() ? "/" : parent.c_str(), &above) != 0) {
        return -1;
    }
    return own.st_dev != above.st_dev ? 1 : 0;
}
