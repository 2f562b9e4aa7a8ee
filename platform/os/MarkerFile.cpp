/*
 * Marker lookups read one process-wide location, a folder and a trusted owner, guarded by a single
 * mutex. SetLocation writes it, Path and IsPresent read it, and the registered reset restores
 * "/tmp" and root.
 */
#include "platform/os/MarkerFile.h"

#include <mutex>
#include <sys/stat.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"

namespace {
const char* const kDefaultFolder = "/tmp";
const uid_t kRoot = 0;

struct Location {
    std::mutex mutex;
    std::string folder = kDefaultFolder;
    uid_t owner = kRoot;
};

Location& Where()
{
    static Location* location = new Location;  // never destroyed: callers may run at exit
    return *location;
}
}  // namespace

// Runs when the call points are reset, so a location set earlier does not outlive the reset.
ZT_REGISTER_RESET("MarkerFile", { MarkerFile::SetLocation(kDefaultFolder, kRoot); })

void MarkerFile::SetLocation(const std::string& folder, uid_t owner)
{
    std::lock_guard<std::mutex> guard(Where().mutex);
    Where().folder = folder;
    Where().owner = owner;
}

std::string MarkerFile::Path(const std::string& name)
{
    std::lock_guard<std::mutex> guard(Where().mutex);
    return Where().folder + "/" + name;
}

bool MarkerFile::IsPresent(const std::string& name)
{
    // The owner is copied under the lock, which is released before Path takes it again: std::mutex
    // is not recursive, so holding it across the call would deadlock.
    uid_t owner;
    {
        std::lock_guard<std::mutex> guard(Where().mutex);
        owner = Where().owner;
    }
    const std::string path = Path(name);
    if (CallPoints::Instance().Enter("MarkerFile::IsPresent", path)) {
        return false;
    }
    struct stat status;
    // lstat judges a link as itself and never follows it; a missing file is simply absent and is
    // not logged.
    if (lstat(path.c_str(), &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ZTLOG(LOG_ERROR, "Marker file [%s] is not a regular file; ignored.", path.c_str());
        return false;
    }
    if (status.st_uid != owner) {
        ZTLOG(LOG_ERROR, "Marker file [%s] is owned by uid %u, not by uid %u; ignored.", path.c_str(),
              static_cast<unsigned int>(status.st_uid), static_cast<unsigned int>(owner));
        return false;
    }
    return true;
}
