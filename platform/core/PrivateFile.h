// Files that the job writes where another local user might reach: the job-failed list, the job
// results folders with the filter and properties files, the log and the configuration file.
//
// What holds:
//   - paths are absolute; every folder on the way is opened from "/" one component at a time,
//     never following a symbolic link, so that nothing swapped in between can move the walk;
//   - a folder on the way is refused when it is a symbolic link (ELOOP), not a folder
//     (ENOTDIR), owned by a user other than the process's effective user or root (EPERM), or
//     writable by group or others without the sticky bit (EPERM): in such a folder another
//     user could replace what the job writes;
//   - folders this class creates are made with mode 0700 (the umask may narrow it further);
//   - a file is only ever opened with O_NOFOLLOW and O_NONBLOCK, so a FIFO or a device planted
//     at its place never blocks the process, and it is checked to be a regular file after the
//     open;
//   - every operation answers 0 or an errno and, on success, an open descriptor (close-on-exec)
//     that the caller owns; on failure no descriptor is left open.
#pragma once

#include <string>
#include <sys/types.h>

class PrivateFile {
public:
    // Opens the folder at the path, creating the missing ones when create is set.
    static int OpenFolder(const std::string& path, bool create, int& folderFd);
    // Creates the missing folders of the path under the rules above.
    static int MakeFolders(const std::string& path);

    // Removes whatever file stands at the path (a link as the link itself) and creates a new,
    // empty regular file exclusively, so that nothing can be planted between the two.
    static int CreateAfresh(const std::string& path, mode_t mode, int& fd, bool createFolders = false);

    // Removes the file at the path (a link as the link itself) after walking its folders under
    // the rules above; an absent file is no error. A folder on the way that is refused leaves
    // the victim of a planted link alone.
    static int Remove(const std::string& path);

    // Opens the path for appending. A regular file of the process's user with one link and no
    // write right for group or others is continued; anything else at its place (a link, a FIFO,
    // a file of another user, one that others may write) is removed and created afresh.
    static int OpenForAppend(const std::string& path, mode_t mode, int& fd, bool createFolders = false);

    // Opens a file named from outside (the environment) for reading or appending, without
    // blocking and without following a link; anything but a regular file is refused (EINVAL).
    // flags: O_RDONLY, or O_WRONLY | O_APPEND with O_CREAT when the file may be created.
    static int OpenRegular(const std::string& path, int flags, mode_t mode, int& fd);

    // Checks one folder's status against the rules above: 0, ENOTDIR or EPERM.
    static int CheckFolder(const struct stat& st);

    // Why the walk to the path stops, for an error text: the first folder on the way that the
    // rules above refuse, named with the reason ("[/a/b] belongs to user 65534, not to user 0"),
    // or "" when none is refused (missing folders end the look). It looks again by path, so it
    // only explains a refusal and never decides one.
    static std::string ExplainRefusal(const std::string& path);
};
