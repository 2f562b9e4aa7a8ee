/*
 * Implements the platform base. The focus name set by setFocus is the key that invalidZTPlatform
 * and getTolvanerHostName look up in ZTManagementStore, and each failed lookup leaves its code in
 * m_nLastError for getLastError. getBaseHomeDirectory reads the configuration store instead and
 * falls back to the default path. Every method passes its call point first, so an injected failure
 * takes effect before any name check or store read.
 */
#include "platform/management/ZTPI_PlatformBase.h"

#include "platform/core/CallPoints.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTManagementStore.h"

const char* const ZTPI_PlatformBase::kSection = "Installation";
const char* const ZTPI_PlatformBase::kBaseHomeDirectory = "sBaseHomeDirectory";
const char* const ZTPI_PlatformBase::kDefaultBaseHome = "/opt/ZtPYMSnap/Base";

ZTPI_PlatformBase::ZTPI_PlatformBase() {}

ZTPI_PlatformBase::~ZTPI_PlatformBase() {}

int ZTPI_PlatformBase::setFocus(const char* name)
{
    // The call point is entered before the name is checked, so a null name reaches it as the empty
    // text.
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
        return std::string();
    }
    boost::optional<std::string> value = ZTConfigStore::Instance().GetString(kSection, kBaseHomeDirectory);
    return value ? *value : std::string(kDefaultBaseHome);
}

int ZTPI_PlatformBase::invalidZTPlatform()
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZTPI_PlatformBase::invalidZTPlatform", m_sFocus);
    if (failure) {
        SetLastError(failure->code);
        return 1;
    }
    // An empty focus is refused before the store is asked, so an object on which setFocus never
    // succeeded is always invalid.
    if (m_sFocus.empty() || !ZTManagementStore::Instance().GetInstallation(m_sFocus)) {
        SetLastError(ZTMGMT_NOT_FOUND);
        return 1;
    }
    return 0;
}

const char* ZTPI_PlatformBase::getTolvanerHostName()
{
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("ZTPI_PlatformBase::getTolvanerHostName", m_sFocus);
    if (failure) {
        SetLastError(failure->code);
        return nullptr;
    }
    boost::optional<ZTInstallationRecord> record = ZTManagementStore::Instance().GetInstallation(m_sFocus);
    if (!record) {
        SetLastError(ZTMGMT_NOT_FOUND);
        return nullptr;
    }
    if (!record->tolvaneHostName) {
        SetLastError(ZTMGMT_PROPERTY_NOT_SET);
        return nullptr;
    }
    m_sTolvanerHostName = *record->tolvaneHostName;
    return m_sTolvanerHostName.c_str();
}

long long ZTPI_PlatformBase::getLastError()
{
    // This call point leaves m_nLastError as it is; its code is only returned.
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZTPI_PlatformBase::getLastError");
    if (failure) {
        return failure->code;
    }
    return m_nLastError;
}
