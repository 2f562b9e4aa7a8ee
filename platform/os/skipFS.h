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
//     answers "" with `found` false; its checked form tells the causes apart: it fails, with the
//     reason beneath, when the call fails or the mount that holds the path cannot be looked up
//     (the table cannot be read, the path cannot be resolved), and succeeds with `found` false
//     when no mount holds the path.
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
    // The checked form: `fsType` and `found` are set only on success.
    CYqError GetFsType(const std::string& path, std::string& fsType, bool& found);

private:
    skipFS() = default;
};
