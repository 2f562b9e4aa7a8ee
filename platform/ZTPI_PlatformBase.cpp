/*
 * Keeps a focus name the same way as the event manager, and reads the base home directory from
 * ZTConfigStore, falling back to a fixed default path.
 */
#include "ZTPI_PlatformBase.h"

#include "CallPoints.h"
#include "ZTConfigStore.h"

const char* const ZTPI_PlatformBase::kSection = "Installation";
const char* const ZTPI_PlatformBase::kBaseHomeDirectory = "sBaseHomeDirectory";
const char* const ZTPI_PlatformBase::kDefaultBaseHome = "/opt/ZtPYMSnap/Base";

ZTPI_PlatformBase::ZTPI_PlatformBase() {}

ZTPI_PlatformBase::~ZTPI_PlatformBase() {}

int ZTPI_PlatformBase::setFocus(const char* name)
{
    if (CallPoints::Instance().Enter("ZTPI_PlatformBase::setFocus", name ? name : "")) {
        return 1;
    }
    if (name == nullptr || *name == '\0') {
        return 1;
    }
    m_sFocus = name;
    return 0;
}

std::string ZTPI_PlatformBase::getBaseHomeDirectory() const
{
    if (CallPoints::Instance().Enter("ZTPI_PlatformBase::getBaseHomeDirectory")) {
        // An injected failure yields an empty text rather than the default.
        return std::string();
    }
    boost::optional<std::string> value = ZTConfigStore::Instance().GetString(kSection, kBaseHomeDirectory);
    // A stored empty value comes back empty; only an absent setting gives the default.
    return value ? *value : std::string(kDefaultBaseHome);
}
