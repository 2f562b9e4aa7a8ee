/*
 * Reads the mount table through the MountTable singleton: getAll copies a snapshot's entries, and
 * find asks FindHolderOf which entry holds a path. Each call enters its call point first, so a
 * scripted failure returns before any table read.
 */
#include "platform/os/ZtMntTab.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CYqError ZtMntTab::getAll(std::list<Entry>& entries)
{
    // Cleared before the call point, so every failure return leaves the list empty.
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
    bool found = false;
    // Any error, an empty path included, folds into false, the same answer as a path no entry
    // holds.
    return !find(path, entry, found).IsError() && found;
}

CYqError ZtMntTab::find(const std::string& path, Entry& entry, bool& found)
{
    // Reset first, so a failure return never leaves an earlier true in place.
    found = false;
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZtMntTab::find", path)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (path.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid path []");
    }
    MountTable::SnapshotPtr table;
    // holder is read only while table, the snapshot FindHolderOf filled, is still held in this
    // scope.
    const MountTableEntry* holder = nullptr;
    CYqError result = MountTable::Instance().FindHolderOf(path, table, holder);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to find the mounted file system that holds [%s]", path.c_str());
    }
    // Success with a null holder means no entry holds the path: found stays false and entry is
    // left untouched.
    if (holder != nullptr) {
        entry = *holder;
        found = true;
    }
    return CYqError::Success();
}
