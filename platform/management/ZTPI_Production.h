// The production platform object: a platform base with a debug sink that writes to no file, and
// the registration of production-data folders.
//
// What holds for RegisterProductionDataMount(folderName, libraryFileName, cleanupSymbol):
//   - it returns the folder's full path, "<base directory>/ProductionData/<folderName>" (the base
//     directory of ZTPI_PlatformBase::getBaseHomeDirectory), and makes the folder and its parent
//     on demand with mode 0700; an existing folder is kept as it is;
//   - it returns "" (the folder is not available) when the folder name is not one plain name
//     (empty, ".", "..", or holding "/"), when the base directory is empty or not absolute, when
//     the folder or its parent exists as anything but a folder (a link counts as no folder) or
//     cannot be made, and on an injected failure;
//   - every successful call records (folder name, library file name, clean-up symbol), the last
//     one per folder name wins; `Registrations()` gives them to tests. A reset of the call points
//     empties the record (the folders stay: they belong to the base directory's owner).
// Call point: "ZTPI_Production::RegisterProductionDataMount" (detail: the folder name).
#pragma once

#include <map>
#include <string>

#include "platform/core/EvDebug.h"
#include "platform/management/ZTPI_PlatformBase.h"

struct ZTProductionDataRegistration {
    std::string path;
    std::string libraryFileName;
    std::string cleanupSymbol;
};

class ZTPI_Production : public ZTPI_PlatformBase {
public:
    ZTPI_Production() : m_Debug(nullptr) {}
    ~ZTPI_Production() override {}

    EvDebug& Debug() { return m_Debug; }

    std::string RegisterProductionDataMount(const std::string& folderName, const std::string& libraryFileName,
                                            const std::string& cleanupSymbol);

    // Test entry point: the folders registered since the last reset, by folder name.
    static std::map<std::string, ZTProductionDataRegistration> Registrations();

    static const char* const kProductionDataFolder;  // "ProductionData"

private:
    EvDebug m_Debug;
};
