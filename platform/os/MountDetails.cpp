/*
 * Converts a MountTable snapshot into the caller's map of heap-allocated mntfs_ent records keyed
 * by table position. The caller holds the entries until FreeMountDetails or the next
 * GetMountDetails releases them, and error text goes through snprintf into an optional caller
 * buffer.
 */
#include "platform/os/MountDetails.h"

#include <cstdio>
#include <new>

#include "platform/core/CallPoints.h"
#include "platform/os/MountTable.h"

namespace {
// Entries come from new, so delete matches them; clearing leaves no pointer to a freed entry in
// the map.
void Release(std::map<int, mntfs_ent*>& table)
{
    for (auto& entry : table) {
        delete entry.second;
    }
    table.clear();
}

void SetText(char* errorText, size_t size, const std::string& text)
{
    // A null buffer or zero size skips the text; otherwise snprintf writes at most size-1
    // characters and a terminator.
    if (errorText != nullptr && size > 0) {
        snprintf(errorText, size, "%s", text.c_str());
    }
}
}  // namespace

int GetMountDetails(std::map<int, mntfs_ent*>& table, char* errorText, size_t size)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("GetMountDetails")) {
        SetText(errorText, size, failure->message);
        return -1;
    }
    // The old entries go before the read, so a failed read leaves the map empty, not stale.
    Release(table);
    MountTable::SnapshotPtr snapshot;
    CYqError result = MountTable::Instance().Read(snapshot);
    if (result.IsError()) {
        SetText(errorText, size, result.AsString());
        return -1;
    }
    for (const MountTableEntry& source : snapshot->Entries()) {
        mntfs_ent* entry = new (std::nothrow) mntfs_ent;
        // On allocation failure the partly built map is released, so the caller never gets a
        // half-filled map.
        if (entry == nullptr) {
            Release(table);
            SetText(errorText, size, "Out of memory reading the mount table");
            return -1;
        }
        entry->mnt_special = source.device;
        entry->mnt_mountp = source.mountDir;
        entry->mnt_fstype = source.fsType;
        entry->mnt_mntopts = source.options;
        entry->mnt_hasdevno = source.hasDeviceNumber;
        entry->mnt_devno = source.deviceNumber;
        entry->mnt_visible = source.visible;
        // Keys come in ascending order: each entry goes at the end, in constant time.
        table.emplace_hint(table.end(), static_cast<int>(source.index), entry);
    }
    SetText(errorText, size, "");
    return static_cast<int>(table.size());
}

void FreeMountDetails(std::map<int, mntfs_ent*>& table)
{
    // The call point's result is ignored: the entries are released whatever it scripts.
    CallPoints::Instance().Enter("FreeMountDetails");
    Release(table);
}
