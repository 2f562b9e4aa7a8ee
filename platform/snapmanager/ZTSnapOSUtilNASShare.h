// The snapshot manager's operating-system utility for NAS shares: mounts a share of a filer on a
// folder of this machine and unmounts it again.
//
// What holds for MountNASShare(share, mountPath, options, reserved):
//   - the share has the form "host:/export/dir": a host part that is not empty, does not begin
//     with "-" and holds no "/", and a path that begins with "/"; the host may be a bracketed
//     IPv6 literal ("[fd00::1]:/vol/a": hex digits, ":" and "." between the brackets). A share or
//     a folder holding a control character is refused (EINVAL) with a text naming the share, and
//     so are options holding a control character, a quote or a backslash (ValidateOptions); the folder
//     must be an absolute path to a folder itself (a link is refused, ELOOP; anything else,
//     ENOTDIR). Nothing runs for a refused request;
//   - the mount runs the program named by the setting "sNASShareMountProgram" of section
//     "FileSystemAgent" (a full path; "/bin/mount" when absent) through ZtProcess, never a shell,
//     with the arguments "-t" "nfs" "-o" <options> "--" <share> <folder>. The options are the
//     caller's options with ",nosuid,nodev" after them ("nosuid,nodev" alone when there are none),
//     so the two always hold whatever the caller's options say. The options are never logged;
//   - a run that did not succeed is an error that keeps the program's exit status (or signal)
//     and error output underneath the text naming the share and folder;
//   - `reserved` is not used.
// What holds for UnMountNASShare(share, mountPath):
//   - it unmounts the folder in this process with umount2 and UMOUNT_NOFOLLOW, so a link is never
//     followed; the share text is not needed and may be empty;
//   - success means nothing is mounted there any longer: a folder that does not exist or is no
//     mount point (EINVAL) is success; a link is refused (ELOOP), a non-folder ENOTDIR; a mount
//     still busy or a missing privilege is an errno-style error naming the folder.
// Call points: "ZTSnapOSUtilNASShare::MountNASShare" (detail: "<share> <folder>"),
// "ZTSnapOSUtilNASShare::UnMountNASShare" (detail: the folder); an injected failure does nothing
// and answers with the failure's code and message (errno-style).
#pragma once

#include <string>
#include <vector>

#include "platform/core/CYqError.h"

class ZTSnapOSUtilNASShare {
public:
    ZTSnapOSUtilNASShare() {}
    virtual ~ZTSnapOSUtilNASShare() {}

    virtual CYqError MountNASShare(const std::string& share, const std::string& mountPath,
                                   const std::string& options, const std::string& reserved);
    virtual CYqError UnMountNASShare(const std::string& share, const std::string& mountPath);

    // A share text as it may enter the system: "host:/export/dir" under the rules above. The
    // error names the share and says what is wrong with it.
    static CYqError ValidateShare(const std::string& share);
    // Mount options as they may reach the mount program: no control character, no quote (" or ')
    // and no backslash, which the program reads specially (an unbalanced quote runs over the
    // commas after it and would swallow ",nosuid,nodev"). The error never shows the options.
    static CYqError ValidateOptions(const std::string& options);

    // The mount program's arguments for one mount, as MountNASShare passes them.
    static std::vector<std::string> MountArguments(const std::string& share, const std::string& mountPath,
                                                   const std::string& options);
    // 1 when the folder is the root of a mount (a bind mount of a folder of the same file system
    // included), 0 when it is not, -1 with errno when it cannot be examined. A link is examined
    // as the link itself, never followed.
    static int IsMountPoint(const std::string& path);

    // The mount program the setting names, or the default.
    static std::string MountProgram();

    static const char* const kSection;               // "FileSystemAgent"
    static const char* const kMountProgramSetting;   // "sNASShareMountProgram"
    static const char* const kDefaultMountProgram;   // "/bin/mount"
};
