// Puts a copy of a built fixture library where a test loads it. The loader takes only a regular
// file of root or of this user that group and others may not write, so the copy is a file of its
// own with mode 0755, whatever the umask gave the build's file; the folder it goes into is the
// test's TempDir (mode 0700) or a folder made in it.
#pragma once

#include <filesystem>
#include <string>

inline void CopyFixtureLibrary(const std::string& built, const std::string& target)
{
    std::filesystem::copy_file(built, target);
    std::filesystem::permissions(target, std::filesystem::perms(0755));
}
