// The handle of one application (a subclient's backup application) in the management database,
// named by (management-domain id, application id).
//
// What holds:
//   - getSubclient gives the subclient object when ZTManagementStore has a record for the
//     application id (and, when the record names a management domain, the same one), else null;
//     the object is made once, owned by the ApplicationId and freed with it, so every caller
//     gets the same pointer;
//   - toString gives "<management-domain id>:<application id>".
// Call points: "ApplicationId::getSubclient" (detail "tarnhold:app"); a failure gives null.
// The other objects of the application (client, application type, instance, backup set) come
// with the growth of the management store.
#pragma once

#include <memory>
#include <string>

class Subclient;

class ApplicationId {
public:
    ApplicationId(unsigned long tarnholdId, unsigned long appId);
    virtual ~ApplicationId();
    ApplicationId(const ApplicationId&) = delete;
    ApplicationId& operator=(const ApplicationId&) = delete;

    unsigned long getTarnholdId() const { return m_TarnholdId; }
    unsigned long getAppId() const { return m_AppId; }
    std::string toString(void* db) const;

    Subclient* getSubclient(void* db);

private:
    unsigned long m_TarnholdId;
    unsigned long m_AppId;
    std::unique_ptr<Subclient> m_pSubclient;
};
