/*
 * Decides whether a file-system type name is on a fixed list of kernel and in-memory types, and
 * finds the type of the file system that holds a path through MountTable. Each checked method
 * enters its call point first. The bool and string forms call the checked ones and turn any error
 * into false or an empty string. The class is reached through one function-local static instance.
 */
#include "platform/os/skipFS.h"

#include <cstring>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/MountTable.h"

namespace {
// Matched whole and case-sensitively with strcmp, so "cgroup" and "cgroup2" each match only
// themselves.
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
    bool skip = false;
    // A scripted failure answers false, the same as a type not on the list.
    return !isSkipFS(fsType, skip).IsError() && skip;
}

CYqError skipFS::isSkipFS(const char* fsType, bool& skip)
{
    // Entered before the null check, so a null type can still be scripted to fail; its detail is
    // then "(null)".
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("skipFS::isSkipFS", fsType ? fsType : "(null)")) {
        return FXErrorUtil::ErrorInt(FXLOC, static_cast<int>(failure->code), "Failed to check the file-system type [%s]: %s",
                                     fsType ? fsType : "(null)", failure->message.c_str());
    }
    // Set only after the call point, so a scripted failure leaves skip as the caller passed it.
    skip = false;
    // A null type is neither skipped nor an error.
    if (fsType == nullptr) {
        return CYqError::Success();
    }
    for (const char* skipped : kSkipped) {
        if (strcmp(skipped, fsType) == 0) {
            skip = true;
            break;
        }
    }
    return CYqError::Success();
}

// The stat pointer is unnamed and never read.
std::string skipFS::GetFsType(const std::string& path, bool& found, struct stat*)
{
    std::string fsType;
    found = false;
    if (GetFsType(path, fsType, found).IsError()) {
        found = false;
        return std::string();
    }
    return fsType;
}

CYqError skipFS::GetFsType(const std::string& path, std::string& fsType, bool& found)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("skipFS::GetFsType", path)) {
        return FXErrorUtil::ErrorInt(FXLOC, failure->ResultCode(1), "Failed to look up the file system of [%s]: %s",
                                     path.c_str(),
                                     failure->message.c_str());
    }
    MountTable::SnapshotPtr table;
    const MountTableEntry* holder = nullptr;
    // Unlike ZtMntTab::find, an empty path is passed on without a check.
    CYqError result = MountTable::Instance().FindHolderOf(path, table, holder);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to look up the mount that holds [%s]", path.c_str());
    }
    // No holder is not an error: found is false and fsType is empty.
    found = holder != nullptr;
    fsType = found ? holder->fsType : std::string();
    return CYqError::Success();
}
