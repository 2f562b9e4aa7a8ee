#include "platform/os/skipFS.h"

#include <cstring>

#include "platform/core/CallPoints.h"
#include "platform/os/FXPath.h"
#include "platform/os/MountTable.h"

namespace {
const char* const kSkipped[] = {
    "proc",    "sysfs",     "devtmpfs",  "devpts",   "tmpfs",       "ramfs",      "cgroup",   "cgroup2",
    "debugfs", "tracefs",   "securityfs", "pstore",  "efivarfs",    "bpf",        "mqueue",   "hugetlbfs",
    "configfs", "fusectl",  "autofs",    "binfmt_misc", "rpc_pipefs", "nfsd",     "selinuxfs", "nsfs",
};
}  // namespace

skipFS& skipFS::getInstance()
{
    static skipFS instance;
    return instance;
}

bool skipFS::isSkipFS(const char* fsType)
{
    if (CallPoints::Instance().Enter("skipFS::isSkipFS", fsType ? fsType : "(null)") || fsType == nullptr) {
        return false;
    }
    for (const char* skipped : kSkipped) {
        if (strcmp(skipped, fsType) == 0) {
            return true;
        }
    }
    return false;
}

std::string skipFS::GetFsType(const std::string& path, bool& found, struct stat*)
{
    found = false;
    if (CallPoints::Instance().Enter("skipFS::GetFsType", path)) {
        return std::string();
    }
    MountTable::SnapshotPtr snapshot;
    if (path.empty() || MountTable::Instance().Read(snapshot).IsError()) {
        return std::string();
    }
    const MountTableEntry* holder = snapshot->FindHolder(FXPath::MakeAbsolute(path));
    if (holder == nullptr) {
        return std::string();
    }
    found = true;
    return holder->fsType;
}
