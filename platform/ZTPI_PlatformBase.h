// A platform object of the installation: the instance it is focused on and the installation's
// directories.
//
// What holds:
//   - getBaseHomeDirectory returns the installation's base directory, the folder that holds the
//     platform's run-time loaded libraries. It is the setting "sBaseHomeDirectory" of section
//     "Installation" in the configuration store (ZTConfigStore), and "/opt/ZtPYMSnap/Base" when
//     that setting is absent. Tests point it at a folder of their own by setting the value.
//   - an injected failure of getBaseHomeDirectory returns an empty text; callers that build paths
//     from it must refuse an empty or relative base.
//   - setFocus remembers the instance name (0 on success; null or empty name: non-zero, unchanged).
// Call points: "ZTPI_PlatformBase::getBaseHomeDirectory", "ZTPI_PlatformBase::setFocus" (detail:
// the name). The setting lives in the configuration store, so a reset of the call points, which
// empties the store, brings back the default.
#pragma once

#include <string>

class ZTPI_PlatformBase {
public:
    ZTPI_PlatformBase();
    virtual ~ZTPI_PlatformBase();

    int setFocus(const char* name);
    const std::string& getFocusName() const { return m_sFocus; }

    std::string getBaseHomeDirectory() const;

    static const char* const kSection;            // "Installation"
    static const char* const kBaseHomeDirectory;  // "sBaseHomeDirectory"
    static const char* const kDefaultBaseHome;    // "/opt/ZtPYMSnap/Base"

private:
    std::string m_sFocus;
};
