// The mount table as a map of allocated entries, the form the backup classes keep for their
// whole life. Read through MountTable, the one provider.
//
// What holds:
//   - GetMountDetails fills the map with one entry per mounted file system, keyed by its
//     position in the table (0, 1, ...), so the map's key order is the table's order; entries
//     already in the map are released first. It returns the number of entries, or -1 when the
//     table cannot be read, with the reason in the caller's buffer (at most `size` bytes, always
//     terminated); on success the buffer holds "";
//   - every entry carries the device number and the visibility of its MountTable entry, so
//     that a caller decides what a mount point holds by the answer of MountTable::FindHolderOf;
//   - FreeMountDetails releases every entry and empties the map; freeing an empty map is fine;
//   - call points "GetMountDetails" (a scripted failure gives -1 and its message in the buffer)
//     and "FreeMountDetails".
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>

struct mntfs_ent {
    std::string mnt_special;  // device or source
    std::string mnt_mountp;   // mount point
    std::string mnt_fstype;   // file-system type
    std::string mnt_mntopts;  // options
    // As MountTableEntry: the file system's device number where the table gives it, and whether
    // the kernel's walk of the mount point reaches this entry (false: hidden by a later mount on
    // it or on one of its ancestors, so no path reaches its data).
    bool mnt_hasdevno = false;
    dev_t mnt_devno = 0;
    bool mnt_visible = true;
};

const size_t MOUNT_DETAILS_ERROR_SIZE = 1024;

int GetMountDetails(std::map<int, mntfs_ent*>& table, char* errorText, size_t size = MOUNT_DETAILS_ERROR_SIZE);
void FreeMountDetails(std::map<int, mntfs_ent*>& table);
