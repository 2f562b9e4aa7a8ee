// The event-manager part of a platform object: the instance that its events and settings are
// read for.
//
// What holds: setFocus passes the name on to its configuration object, remembers it and returns 0; a null or empty name, or an injected
// failure, returns non-zero and leaves the focus as it was.
// Call point: "ZTPI_EventManager::setFocus" (detail: the name).
#pragma once

#include <string>

#include "platform/core/ZTPlatformInfo.h"

class ZTPI_EventManager {
public:
    ZTPI_EventManager();
    virtual ~ZTPI_EventManager();

    int setFocus(const char* name);
    const std::string& getFocusName() const { return m_sFocus; }
    ZTPlatformInfo& getPlatformInfo() { return m_PlatformInfo; }

private:
    std::string m_sFocus;
    ZTPlatformInfo m_PlatformInfo;
};
