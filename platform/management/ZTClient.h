// A client machine of the management domain, named by its name or by its id. The object reads
// its record in ZTManagementStore on every call.
//
// What holds, for every query (the void* is a database handle; callers pass null):
//   - 0: the client is known and the output was written;
//   - ZTMGMT_NOT_FOUND: no client of that name (or id) is known; the output is untouched;
//   - an injected failure returns its code (1 when that code is 0); the output is untouched.
// The constructor's flag and number are accepted as callers pass them (false, 0): the record is
// always read when asked, never when built.
// Call points: "ZTClient::lookup", "ZTClient::getClientId", "ZTClient::getClientName",
// "ZTClient::isNASClient", "ZTClient::isNonNDMPClient", "ZTClient::getNetworkHostName",
// "ZTClient::getStatus" (detail: the name, or "id=<n>").
#pragma once

#include <string>

struct ZTClientRecord;

class ZTClient {
public:
    ZTClient(const std::string& name, bool lookupNow, unsigned long flags);
    explicit ZTClient(long long clientId);
    virtual ~ZTClient();

    // 0 when the client is known.
    int lookup(void* db);
    int getClientId(unsigned long& clientId, void* db);
    int getClientName(std::string& name, void* db);
    // The client's NAS roles: a NAS filer registered as a client, and a NAS client backed up
    // without NDMP. An unset role answers ZTMGMT_PROPERTY_NOT_SET, the flag untouched.
    int isNASClient(bool& nasClient, void* db);
    int isNonNDMPClient(bool& nonNDMP, void* db);
    // The machine's host name on the network, and the client's status bits
    // (ZTCLIENT_STATUS_DECONFIGURED, ...). Unset: ZTMGMT_PROPERTY_NOT_SET, the output untouched.
    int getNetworkHostName(std::string& hostName, void* db);
    int getStatus(unsigned long& status, void* db);

private:
    int Find(const char* point, ZTClientRecord& record) const;

    std::string m_Name;
    long long m_ClientId;  // -1: named by its name
};
