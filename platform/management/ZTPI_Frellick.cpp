/*
 * Answers a client's job results directory from ZTManagementStore after passing its call point.
 * Each failure path records its code through the base's SetLastError and returns null.
 */
#include "platform/management/ZTPI_Frellick.h"

#include "platform/core/CallPoints.h"
#include "platform/management/ZTManagementStore.h"

ZTPI_Frellick::ZTPI_Frellick(EvEvent* debug) : m_pDebug(debug) {}

ZTPI_Frellick::~ZTPI_Frellick() {}

const char* ZTPI_Frellick::getJobResultsDirectory(const char* clientName)
{
    std::string name = clientName != nullptr ? clientName : "";
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ZTPI_Frellick::getJobResultsDirectory", name);
    if (failure) {
        SetLastError(failure->code);
        return nullptr;
    }
    boost::optional<ZTClientRecord> client = ZTManagementStore::Instance().GetClient(name);
    if (!client) {
        SetLastError(ZTMGMT_NOT_FOUND);
        return nullptr;
    }
    if (!client->jobResultsDirectory) {
        SetLastError(ZTMGMT_PROPERTY_NOT_SET);
        return nullptr;
    }
    // The text is copied into a member so the returned pointer stays valid after the store's
    // record goes away; the next call overwrites it.
    m_sJobResultsDirectory = *client->jobResultsDirectory;
    return m_sJobResultsDirectory.c_str();
}
