// Directory walks and directory removal on the local file system.
//
// Walk(directory, context, flags, recursive, callback) calls the callback once for each entry of
// the directory, with (directory, entry name, is-directory flag, context). What holds:
//   - the directory is opened without following a symbolic link: a link given as the directory,
//     with or without a trailing "/", fails with ELOOP and nothing is called;
//   - "." and ".." are never reported; the other entries come in name order, read before the
//     first call, so a callback may remove the entry it is given;
//   - an entry is a directory only when it is one itself: a symbolic link is reported as a
//     non-directory whatever it points to, so no walk ever leaves the tree it was given;
//   - with recursive true, each subdirectory is walked before its own entry is reported (so a
//     callback that removes directories finds them empty); with false, only the directory's
//     own entries are reported;
//   - the first error a callback returns stops the walk and is its result; entries handled
//     before it stay handled. Flags select nothing; callers pass 0.
// Remove(path, recursive, force) removes a directory: without recursive only an empty one
// (ENOTEMPTY otherwise); with recursive its whole tree first, links removed as links, never
// followed. With force a path that does not exist is success. A symbolic link is no directory
// (ENOTDIR), with or without a trailing "/". Errors are ErrorErrNo with the errno of the call that failed.
// RemoveAt(folderFd, name, path) removes the folder `name` of an open folder with its whole tree,
// by descriptor only, for a caller that has walked to that folder itself (PrivateFile::OpenFolder):
//   - name is one plain name (no "/", not "." or ".."), else EINVAL; path is the folder's path,
//     for the call point and the error texts only, and never opened;
//   - the folder is opened from folderFd without following a link (a link there: ELOOP, nothing
//     removed) and must pass the rules of PrivateFile::CheckFolder (ENOTDIR, EPERM: nothing
//     removed), checked on the opened folder itself, so nothing swapped in after the check is
//     removed;
//   - everything below is reached from that descriptor with openat/unlinkat, never by a path and
//     never through a link: a link is removed as the link itself;
//   - an absent folder is ENOENT and nothing happens; a failure part way leaves the rest in place.
// Call points: "CYqDirectory::Walk", "CYqDirectory::Remove", "CYqDirectory::RemoveAt" (detail: the
// path); a scripted failure returns ErrorErrNo with its code and touches nothing.
#pragma once

#include "platform/core/CYqError.h"

class CYqDirectory {
public:
    typedef CYqError (*WalkCallback)(const char* directory, const char* name, bool isDirectory, void* context);

    static CYqError Walk(const char* directory, void* context, int flags, bool recursive, WalkCallback callback);
    static CYqError Remove(const char* path, bool recursive, bool force);
    static CYqError RemoveAt(int folderFd, const char* name, const char* path);
};
