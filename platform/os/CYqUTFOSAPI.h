// File-system calls on UTF-8 paths.
//
// remove(path) deletes one file; a symbolic link is deleted as the link, never its target, and a
// directory is refused (EISDIR) rather than removed. Returns 0, or -1 with errno set.
// Call point: "CYqUTFOSAPI::remove" (detail: the path); a scripted failure sets errno to its code
// (EIO for 0), returns -1 and deletes nothing.
#pragma once

class CYqUTFOSAPI {
public:
    static int remove(const char* path);
};
