#include "platform/os/ZtMntTab.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CYqError ZtMntTab::getAll(std::list<Entry>& entries)
{
    entries.clear();
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZtMntTab::getAll")) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    MountTable::SnapshotPtr snapshot;
    CYqError result = MountTable::Instance().Read(snapshot);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    entries.assign(snapshot->Entries().begin(), snapshot->Entries().end());
    return CYqError::Success();
}

bool ZtMntTab::find(const std::string& path, Entry& entry)
{
    if (CallPoints::Instance().Enter("ZtMntTab::find", path)) {
        return false;
    }
    MountTable::SnapshotPtr snapshot;
    if (path.empty() || MountTable::Instance().Read(snapshot).IsError()) {
        return false;
    }
    const MountTableEntry* holder = nullptr;
    if (MountTable::FindHolderOf(*snapshot, path, holder).IsError() || holder == nullptr) {
        return false;
    }
    entry = *holder;
    return true;
}
