// The snapshot manager's operating-system utility: what the snapshot manager knows of the hosts
// and devices of this machine. Kinds for particular storage derive from it.
//
// What holds:
//   - getDDRHostID answers the client id of the DDR host that serves a volume client: the id
//     registered for it with SetDDRHostID, 0 when none is registered (the volume has no DDR
//     host); an injected failure answers 0 as well;
//   - the registry is process-wide and emptied by a reset of the call points.
// Call point: "ZTSnapOSUtil::getDDRHostID" (detail: the volume client id). Thread-safe.
#pragma once

class ZTSnapOSUtil {
public:
    ZTSnapOSUtil() {}
    virtual ~ZTSnapOSUtil() {}

    static unsigned long getDDRHostID(unsigned long volumeClientId);

    // Test entry point: the DDR host of a volume client.
    static void SetDDRHostID(unsigned long volumeClientId, unsigned long hostId);
};
