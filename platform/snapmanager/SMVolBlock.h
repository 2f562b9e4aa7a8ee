// One volume as the block-level library receives it. The record is shared with that library, so
// its fields and their order are fixed; copies work member by member.
#pragma once

#include <string>

struct SMVolBlock {
    std::string device;        // the volume's source device; for a ZFS snapshot, the snapshot's device
    std::string volume;        // the mount point; for a ZFS snapshot, the volume's source device
    std::string mountOptions;  // the mount options after the file-system type
    std::string fsType;        // the file-system type, from the mount-options text
    long long appTypeId = -1;
    long long appId = -1;
    long long tarnholdId = -1;
    bool flag = false;
};
