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
//   - the object is usable (invalidZTPlatform 0) when it is focused on an instance that
//     ZTManagementStore knows (PutInstallation); otherwise invalidZTPlatform is non-zero;
//   - getTolvanerHostName gives the management server's host name of the focused instance, or
//     null when the instance or its host name is not known; the text lives as long as the
//     object, until the next call;
//   - getLastError gives the code of the last query of this object that failed (0 before any):
//     ZTMGMT_NOT_FOUND, ZTMGMT_PROPERTY_NOT_SET or an injected failure's code.
// Call points: "ZTPI_PlatformBase::getBaseHomeDirectory", "ZTPI_PlatformBase::setFocus" (detail:
// the name), "ZTPI_PlatformBase::invalidZTPlatform" (a failure answers invalid),
// "ZTPI_PlatformBase::getTolvanerHostName" (a failure answers null),
// "ZTPI_PlatformBase::getLastError" (a failure answers its own code). The setting lives in the
// configuration store, so a reset of the call points, which empties the store, brings back the
// default.
#pragma once

#include <string>

class ZTPI_PlatformBase {
public:
    ZTPI_PlatformBase();
    virtual ~ZTPI_PlatformBase();

    int setFocus(const char* name);
    const std::string& getFocusName() const { return m_sFocus; }

    std::string getBaseHomeDirectory() const;

    int invalidZTPlatform();
    const char* getTolvanerHostName();
    long long getLastError();

    static const char* const kSection;            // "Installation"
    static const char* const kBaseHomeDirectory;  // "sBaseHomeDirectory"
    static const char* const kDefaultBaseHome;    // "/opt/ZtPYMSnap/Base"

protected:
    // Remembers the code of a failed query for getLastError.
    void SetLastError(long long code) { m_nLastError = code; }

private:
    std::string m_sFocus;
    std::string m_sTolvanerHostName;
    long long m_nLastError = 0;
};
