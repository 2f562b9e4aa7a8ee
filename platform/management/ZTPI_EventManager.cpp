/*
 * Sets the event focus by delegating to the platform info, and records the name only after that
 * succeeds.
 */
#include "platform/management/ZTPI_EventManager.h"

#include "platform/core/CallPoints.h"

ZTPI_EventManager::ZTPI_EventManager() {}

ZTPI_EventManager::~ZTPI_EventManager() {}

int ZTPI_EventManager::setFocus(const char* name)
{
    // A scripted failure answers 1 whatever its code; a null name is logged with an empty detail.
    if (CallPoints::Instance().Enter("ZTPI_EventManager::setFocus", name ? name : "")) {
        return 1;
    }
    int result = m_PlatformInfo.setFocus(name);
    // On failure the earlier focus name is kept.
    if (result != 0) {
        return result;
    }
    m_sFocus = name;
    return 0;
}
