// Path helpers of the platform's utility headers. Paths are UNIX paths with "/" as delimiter.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/core/CYqError.h"

class FXPath {
public:
    // Removes every trailing "/"; always success ("/" becomes empty).
    static CYqError RemoveTrailingDelimiter(std::string& path);
    // Adds `name` as one more component: exactly one "/" between the two parts. An empty path
    // becomes the name itself.
    static CYqError Append(std::string& path, const std::string& name, unsigned int flags = 0);
    // "/a/b/c" gives "/a/b" and "c"; "/a" gives "/" and "a"; a text without "/" gives an empty
    // parent and the text. Trailing delimiters are ignored.
    static CYqError SplitParentPath(const std::string& path, std::string& parent, std::string& name);
    static bool DoesPathExist(const std::string& path);

    // A relative path with the working directory in front; an absolute or empty path as it is.
    static std::string MakeAbsolute(const std::string& path);
    // True when both texts name the same path: equal in the lexical normal form of ComparePath
    // (exact case, repeated and trailing "/" ignored), or both exist and are the same file
    // (device and inode, links followed). Call point "FXPath::IsSamePathAs"; a scripted failure
    // answers false.
    static bool IsSamePathAs(const std::string& first, const std::string& second);
    // Resolves every symbolic link and "."/".." component (realpath). Fails with the errno of
    // the resolution, e.g. for a dangling link. Call point "FXPath::MakeRealPath".
    static CYqError MakeRealPath(const std::string& path, std::string& realPath);
    // The path with every symbolic link and "."/".." component resolved, as the kernel would
    // resolve it. For a path that does not exist: its longest existing part resolved, then the
    // rest appended as written (a ".." there removes the component before it). A relative path
    // is taken from the working directory. Fails with ELOOP after 40 links in one path, with
    // the errno of getcwd or readlink, and with EINVAL for an empty path. No call point: the
    // lookups that use it are call points themselves.
    static CYqError ResolvePath(const std::string& path, std::string& resolved);
    // The same, with the device (st_dev, links followed) of the resolved path, or of its longest
    // existing part; `hasDevice` false where that part cannot be looked at (a folder without
    // search permission, say).
    static CYqError ResolvePath(const std::string& path, std::string& resolved, dev_t& device, bool& hasDevice);
    // The mount point of the file system that really holds the path (MountTable::FindHolderOf:
    // the path resolved, then bound by its device first), so "/mnt/a/../b/x", a link into
    // another file system and a folder under an over-mounted mount name the file system that
    // holds the data. With `mustExist` false a path that no entry holds gives success
    // and an empty mount point; with true it fails with integer code 2. An empty path fails
    // with code 1, a path that cannot be resolved with its errno. Reads the table through
    // MountTable; call point "FXPath::ZTGetVolumeNameForVolumeMountPoint".
    static CYqError ZTGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint,
                                                       bool mustExist);
    // The same with `mustExist` true.
    static CYqError ZTGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint);

    // The volume name of a mount point, in its UNIX meaning: the source device (as the table
    // writes it, "/dev/sdb1", "host:/export") of the visible mount whose mount directory is the
    // path itself, not one of its ancestors. The path is resolved first (FXPath::ResolvePath), so a
    // link to a mount point or "/mnt/a/../b" names the mount there. Fails with integer code 1 for
    // an empty or relative path, with the errno of a resolution that fails, with the reading's
    // error when the table cannot be read, and with CSSNAP_ERR_NOT_FOUND when nothing is mounted
    // on the path or the mount there has no source; `volumeName` is set only on success. Reads the
    // table through MountTable; call point "FXPath::ZTGetVolumeNameOfMountPoint" (detail: the
    // path; a scripted failure is its error).
    static CYqError ZTGetVolumeNameOfMountPoint(const std::string& mountPoint, std::string& volumeName);
};
