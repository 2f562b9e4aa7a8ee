// The properties of one client machine, named by its id; read from ZTManagementStore on every
// call.
//
// isVirtualClient(out, db) answers 0 and writes whether the client is a cluster's virtual client;
// ZTMGMT_NOT_FOUND for an unknown client id and ZTMGMT_PROPERTY_NOT_SET for a client whose record
// does not say, both leaving the output untouched; an injected failure returns its code (1 when
// that code is 0), output untouched.
// Call point: "ClientProperties::isVirtualClient" (detail: the client id).
#pragma once

class ClientProperties {
public:
    explicit ClientProperties(unsigned long clientId);
    virtual ~ClientProperties();

    int isVirtualClient(bool& isVirtual, void* db);

private:
    unsigned long m_ClientId;
};
