// Marker files: empty files in a shared folder (/tmp) whose presence switches a mode of the job.
//
// Any local user can create a file in /tmp, so a marker counts only when an administrator put it
// there. What holds:
//   - IsPresent(name) is true only when <folder>/<name> is a regular file itself (lstat: a
//     symbolic link, a directory or a device does not count, whatever it points to) owned by the
//     trusted owner, root by default; anything else, an absent file included, is false, and a
//     file that is present but refused is logged with the reason;
//   - Path(name) is the full path that IsPresent examines;
//   - the folder is "/tmp" and the trusted owner root unless a test moved them with
//     SetLocation; a reset of the call points brings the defaults back.
// Call point: "MarkerFile::IsPresent" (detail: the path); a scripted failure reads as absent.
#pragma once

#include <string>
#include <sys/types.h>

class MarkerFile {
public:
    static bool IsPresent(const std::string& name);
    static std::string Path(const std::string& name);

    // Test entry point: markers are looked for in `folder` and trusted when `owner` owns them.
    static void SetLocation(const std::string& folder, uid_t owner);
};
