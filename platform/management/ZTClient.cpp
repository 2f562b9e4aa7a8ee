/*
 * Looks up a client's record in ZTManagementStore on every query: by name when the id is -1, by id
 * otherwise. Each getter calls Find, which enters its call point before the lookup. The role
 * getters then pass Find's answer through ReadRole, so a failure or missing client takes
 * precedence over an unset property.
 */
#include "platform/management/ZTClient.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

// The flag and number are ignored, so nothing is read at construction; an id of -1 makes Find
// search by name.
ZTClient::ZTClient(const std::string& name, bool, unsigned long) : m_Name(name), m_ClientId(-1) {}

ZTClient::ZTClient(long long clientId) : m_ClientId(clientId) {}

ZTClient::~ZTClient() {}

int ZTClient::Find(const char* point, ZTClientRecord& record) const
{
    // For example, a client built with id 42 gets the detail "id=42".
    std::string detail = m_ClientId < 0 ? m_Name : FXFormat("id=%lld", m_ClientId);
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail);
    if (failure) {
        // A scripted failure with code 0 still answers 1, so a caller never mistakes it for
        // success.
        return failure->ResultCode(1);
    }
    boost::optional<ZTClientRecord> found = m_ClientId < 0
                                                ? ZTManagementStore::Instance().GetClient(m_Name)
                                                : ZTManagementStore::Instance().GetClientById(
                                                      static_cast<unsigned long>(m_ClientId));
    if (!found) {
        return ZTMGMT_NOT_FOUND;
    }
    // The caller's record is written only on success; every getter checks the result before
    // copying out of it.
    record = *found;
    return 0;
}

int ZTClient::lookup(void*)
{
    ZTClientRecord record;
    return Find("ZTClient::lookup", record);
}

int ZTClient::getClientId(unsigned long& clientId, void*)
{
    ZTClientRecord record;
    int result = Find("ZTClient::getClientId", record);
    if (result == 0) {
        clientId = record.clientId;
    }
    return result;
}

int ZTClient::getClientName(std::string& name, void*)
{
    ZTClientRecord record;
    int result = Find("ZTClient::getClientName", record);
    if (result == 0) {
        name = record.name;
    }
    return result;
}

namespace {
template <typename T>
int ReadRole(int found, const boost::optional<T>& role, T& out)
{
    // A failure or ZTMGMT_NOT_FOUND from Find is returned unchanged, and the output is not
    // written.
    if (found != 0) {
        return found;
    }
    if (!role) {
        return ZTMGMT_PROPERTY_NOT_SET;
    }
    out = *role;
    return 0;
}
}  // namespace

int ZTClient::isNASClient(bool& nasClient, void*)
{
    ZTClientRecord record;
    int found = Find("ZTClient::isNASClient", record);
    return ReadRole(found, record.nasClient, nasClient);
}

int ZTClient::isNonNDMPClient(bool& nonNDMP, void*)
{
    ZTClientRecord record;
    int found = Find("ZTClient::isNonNDMPClient", record);
    return ReadRole(found, record.nonNDMPClient, nonNDMP);
}

int ZTClient::getNetworkHostName(std::string& hostName, void*)
{
    ZTClientRecord record;
    int found = Find("ZTClient::getNetworkHostName", record);
    return ReadRole(found, record.networkHostName, hostName);
}

int ZTClient::getStatus(unsigned long& status, void*)
{
    ZTClientRecord record;
    int found = Find("ZTClient::getStatus", record);
    return ReadRole(found, record.status, status);
}
