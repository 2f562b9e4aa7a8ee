// Folder creation.
//
// CreateFoldersIteratively(path, security) creates the folder and every missing parent, like
// "mkdir -p". What holds:
//   - an empty or relative path is refused with Win32-style code 87 and nothing is created, so a
//     folder can never land below the process's working directory by accident;
//   - every folder it creates gets exactly the mode of the security record (the umask cannot
//     widen or narrow it), and 0700 without one: only the owner may enter, list or write;
//   - folders that already exist are left as they are, whatever their mode; a component that is
//     not a folder fails with ENOTDIR;
//   - a failure is the errno of the mkdir or chmod that failed (ErrorErrNo); the folders created
//     before it stay.
// Call point: "FXFolder::CreateFoldersIteratively" (detail: the path); a scripted failure creates
// nothing and returns ErrorErrNo with the scripted code.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/core/CYqError.h"

// The security of a folder to create: its permission bits.
struct _SECURITY_ATTRIBUTES {
    mode_t mode = 0700;
};

class FXFolder {
public:
    static CYqError CreateFoldersIteratively(const std::string& path, _SECURITY_ATTRIBUTES* security);
};
