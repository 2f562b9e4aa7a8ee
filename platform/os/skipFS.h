// File-system types that are never taken as content of their own, and the type of the file
// system that holds a path.
//
// What holds:
//   - isSkipFS is true for kernel and memory file systems, whose contents are not data a
//     snapshot can hold: proc, sysfs, devtmpfs, devpts, tmpfs, ramfs, cgroup, cgroup2, debugfs,
//     tracefs, securityfs, pstore, efivarfs, bpf, mqueue, hugetlbfs, configfs, fusectl, autofs,
//     binfmt_misc, rpc_pipefs, nfsd, selinuxfs, nsfs; the names compare exactly; a null or
//     unknown type is false;
//   - GetFsType gives the type of the mount table entry of the file system that really holds the
//     path (as ZtMntTab::find), with `found` true; "" and false when none holds it or the table
//     cannot be read. The stat record, when given, is not needed: the lookup is by path;
//   - call points "skipFS::isSkipFS" and "skipFS::GetFsType". The bool form of isSkipFS answers
//     false when its call fails; a caller whose decision rests on the answer (what is backed up)
//     uses the checked form, which returns the failure instead of an answer. A failed GetFsType
//     answers "" with `found` false.
#pragma once

#include <string>
#include <sys/stat.h>

#include "platform/core/CYqError.h"

class skipFS {
public:
    static skipFS& getInstance();

    bool isSkipFS(const char* fsType);
    // The checked form: `skip` is set only on success.
    CYqError isSkipFS(const char* fsType, bool& skip);
    std::string GetFsType(const std::string& path, bool& found, struct stat* st = nullptr);

private:
    skipFS() = default;
};
