// The handle of one application (a subclient's backup application) in the management database,
// named by (management-domain id, application id).
//
// What holds:
//   - the application exists when ZTManagementStore has a subclient record for the application
//     id and, when the record names a management domain, the same one;
//   - getSubclient gives the subclient object of an existing application, else null;
//   - getClient, getApplicationType, getInstance and getBackupSet give the object the record
//     refers to (by client id, application type id, instance id, backup-set id) when the store
//     holds that object's record too, else null;
//   - each object is made once, owned by the ApplicationId and freed with it, so every caller
//     gets the same pointer; a null answer makes nothing, so a later call may still find it;
//   - toString gives "<management-domain id>:<application id>";
//   - getLastError tells why the last of those getters answered null, so that a caller can tell
//     an object that is not there from a store that did not answer: ZTMGMT_NOT_FOUND when the
//     store holds no record of the application or of the object referred to,
//     ZTMGMT_PROPERTY_NOT_SET when the record refers to no such object, or the injected failure's
//     code (1 for 0), 1 when the object cannot be allocated; 0 when the last getter answered an object, or before any. It reads only
//     what the object keeps: no call point.
// Call points: "ApplicationId::getSubclient", "ApplicationId::getClient",
// "ApplicationId::getApplicationType", "ApplicationId::getInstance", "ApplicationId::getBackupSet"
// (detail "tarnhold:app"); a failure gives null.
#pragma once

#include <boost/optional.hpp>
#include <functional>
#include <memory>
#include <string>

class Subclient;
class ZTClient;
class AppType;
class AppInstance;
class BackupSet;
struct ZTSubclientRecord;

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
    ZTClient* getClient(void* db);
    AppType* getApplicationType(void* db);
    AppInstance* getInstance(void* db);
    BackupSet* getBackupSet(void* db);
    long long getLastError() const { return m_nLastError; }

private:
    // Runs `read` on the record of this application without copying it; false when it does not
    // exist (see above). `read` must not call the store.
    bool ReadRecord(const std::function<void(const ZTSubclientRecord&)>& read) const;
    // The object the record refers to through `reference`, made once when the store holds its
    // record (`exists`); the call point is entered on every call.
    template <typename T, typename Id, typename Exists>
    T* Referred(const char* point, std::unique_ptr<T>& held, boost::optional<Id> ZTSubclientRecord::*reference,
                Exists exists);

    unsigned long m_TarnholdId;
    unsigned long m_AppId;
    std::unique_ptr<Subclient> m_pSubclient;
    std::unique_ptr<ZTClient> m_pClient;
    std::unique_ptr<AppType> m_pAppType;
    std::unique_ptr<AppInstance> m_pInstance;
    std::unique_ptr<BackupSet> m_pBackupSet;
    long long m_nLastError = 0;
};
