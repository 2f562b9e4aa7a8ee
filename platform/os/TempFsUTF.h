#pragma once

#include <sys/stat.h>

// lstat(2) on a UTF-8 path: 0 on success, -1 with errno set otherwise. A symbolic link reports
// the link itself.
namespace TempFsUTF {
int lstat_utf(const char* path, struct stat* st);
}

using TempFsUTF::lstat_utf;
