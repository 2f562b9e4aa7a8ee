/*
 * Registers production-data folders below the installation's base directory.
 * RegisterProductionDataMount first checks the folder name and takes the base from the inherited
 * getBaseHomeDirectory. It then makes or checks the parent and the folder with FolderReady, and
 * only after that records the registration in a process-wide map guarded by g_Mutex. Registrations
 * copies that map out, and the call-point reset clears it.
 */
#include "platform/management/ZTPI_Production.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"

const char* const ZTPI_Production::kProductionDataFolder = "ProductionData";

namespace {

std::mutex g_Mutex;
std::map<std::string, ZTProductionDataRegistration> g_Registrations;

// A folder that exists as a folder (not a link to one), or is made now with mode 0700.
bool FolderReady(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    if (errno != ENOENT) {
        return false;
    }
    if (mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    // mkdir failing with EEXIST means the path appeared between lstat and mkdir; it is accepted
    // only if it is now a real folder.
    return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ZT_REGISTER_RESET("ZTPI_Production", {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Registrations.clear();
})

std::string ZTPI_Production::RegisterProductionDataMount(const std::string& folderName,
                                                         const std::string& libraryFileName,
                                                         const std::string& cleanupSymbol)
{
    if (CallPoints::Instance().Enter("ZTPI_Production::RegisterProductionDataMount", folderName)) {
        return std::string();
    }
    // Refusing ".", ".." and any "/" keeps the result exactly one level below the ProductionData
    // folder.
    if (folderName.empty() || folderName == "." || folderName == ".." || folderName.find('/') != std::string::npos) {
        ZTLOG(LOG_ERROR, "Production data folder name [%s] is not a plain name", folderName.c_str());
        return std::string();
    }
    std::string base = getBaseHomeDirectory();
    if (base.empty() || base[0] != '/') {
        ZTLOG(LOG_ERROR, "Installation base directory [%s] is not an absolute path", base.c_str());
        return std::string();
    }
    // Trailing slashes are dropped so the join adds exactly one; for example "/data/base//" with
    // folder "x" gives "/data/base/ProductionData/x".
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string parent = base + "/" + kProductionDataFolder;
    std::string path = parent + "/" + folderName;
    // The parent is readied first because mkdir cannot make the folder inside a missing parent.
    if (!FolderReady(parent) || !FolderReady(path)) {
        ZTLOG(LOG_ERROR, "Production data folder [%s] is not available: %s", path.c_str(), strerror(errno));
        return std::string();
    }
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Registrations[folderName] = ZTProductionDataRegistration{path, libraryFileName, cleanupSymbol};
    return path;
}

std::map<std::string, ZTProductionDataRegistration> ZTPI_Production::Registrations()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Registrations;
}
