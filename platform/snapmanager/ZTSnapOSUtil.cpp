/*
 * Keeps a process-wide map from volume client id to DDR host id behind one mutex. SetDDRHostID
 * writes an entry, getDDRHostID reads it after passing its call point, and a reset of the call
 * points empties the map.
 */
#include "platform/snapmanager/ZTSnapOSUtil.h"

#include <map>
#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {
struct DDRHosts {
    std::mutex mutex;
    std::map<unsigned long, unsigned long> hosts;
};

DDRHosts& Hosts()
{
    static DDRHosts* hosts = new DDRHosts;  // never destroyed: callers may run at exit
    return *hosts;
}
}  // namespace

ZT_REGISTER_RESET("ZTSnapOSUtil", {
    std::lock_guard<std::mutex> guard(Hosts().mutex);
    Hosts().hosts.clear();
})

unsigned long ZTSnapOSUtil::getDDRHostID(unsigned long volumeClientId)
{
    // The call point is checked before the lock is taken. An injected failure answers 0, the same
    // answer as a client with no registered host.
    if (CallPoints::Instance().Enter("ZTSnapOSUtil::getDDRHostID", FXFormat("%lu", volumeClientId))) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(Hosts().mutex);
    std::map<unsigned long, unsigned long>::const_iterator found = Hosts().hosts.find(volumeClientId);
    return found == Hosts().hosts.end() ? 0 : found->second;
}

void ZTSnapOSUtil::SetDDRHostID(unsigned long volumeClientId, unsigned long hostId)
{
    std::lock_guard<std::mutex> guard(Hosts().mutex);
    Hosts().hosts[volumeClientId] = hostId;
}
