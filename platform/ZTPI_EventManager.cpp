/*
 * Remembers a focus name after the call point runs; a null or empty name, or an injected failure,
 * returns 1 and leaves the focus unchanged.
 */
#include "ZTPI_EventManager.h"

#include "CallPoints.h"

ZTPI_EventManager::ZTPI_EventManager() {}

ZTPI_EventManager::~ZTPI_EventManager() {}

int ZTPI_EventManager::setFocus(const char* name)
{
    if (CallPoints::Instance().Enter("ZTPI_EventManager::setFocus", name ? name : "")) {
        return 1;
    }
    if (name == nullptr || *name == '\0') {
        return 1;
    }
    m_sFocus = name;
    return 0;
}
