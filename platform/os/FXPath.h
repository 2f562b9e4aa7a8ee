// Path helpers of the platform's utility headers. Paths are UNIX paths with "/" as delimiter.
#pragma once

#include <string>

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
    // The mount point of the mount table entry that holds the path (see MountTable::FindHolder);
    // a relative path is taken from the working directory; the text is not resolved, so a
    // link is looked up where it lies, not where it points. With `mustExist` false a path that
    // no entry holds gives success and an empty mount point; with true it fails with integer
    // code 2. An empty path fails with code 1. Reads the table through MountTable; call point
    // "FXPath::ZTGetVolumeNameForVolumeMountPoint".
    static CYqError ZTGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint,
                                                       bool mustExist);
    // The same with `mustExist` true.
    static CYqError ZTGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint);
};
