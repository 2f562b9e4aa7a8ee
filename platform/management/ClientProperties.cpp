/*
 * Answers whether a client machine is virtual from its ZTManagementStore record, looked up by id
 * on every call once the call point has passed.
 */
#include "platform/management/ClientProperties.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

ClientProperties::ClientProperties(unsigned long clientId) : m_ClientId(clientId) {}

ClientProperties::~ClientProperties() {}

int ClientProperties::isVirtualClient(bool& isVirtual, void*)
{
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("ClientProperties::isVirtualClient", FXFormat("%lu", m_ClientId));
    if (failure) {
        return failure->ResultCode(1);
    }
    boost::optional<ZTClientRecord> record = ZTManagementStore::Instance().GetClientById(m_ClientId);
    if (!record) {
        return ZTMGMT_NOT_FOUND;
    }
    // virtualClient is optional, so an unset flag answers ZTMGMT_PROPERTY_NOT_SET instead of
    // false, letting callers tell not virtual from unknown.
    if (!record->virtualClient) {
        return ZTMGMT_PROPERTY_NOT_SET;
    }
    isVirtual = *record->virtualClient;
    return 0;
}
