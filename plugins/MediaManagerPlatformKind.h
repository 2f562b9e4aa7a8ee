// The platform kind a media-manager client (ZTMMSnapAPI) is built with, from the installed roles
// (ZTPI_Base::getPlatformType): the first rule that matches of bit 0x1 -> 1, bit 0x2 -> 2, else 4.
// No roles known (0, also what a failed read answers) gives 4. The replication plugin and the
// factory's replication test both ask the media manager, and must ask it as the same platform.
#pragma once

inline int MediaManagerPlatformKind(unsigned long platformType)
{
    if (platformType & 0x1) {
        return 1;
    }
    if (platformType & 0x2) {
        return 2;
    }
    return 4;
}
