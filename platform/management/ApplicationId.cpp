/*
 * Resolves one application's subclient record in ZTManagementStore, then builds, caches and owns
 * the objects that record refers to. Every getter first enters its call point with the toString
 * detail. Only when nothing is cached yet does it read the record through ReadRecord and check
 * that the referred object's own record exists before constructing it. getSubclient only needs the
 * record to exist, while the other four share Referred, which picks the id field through a member
 * pointer. Each getter sets m_nLastError, so getLastError reflects whichever getter ran last.
 */
#include "platform/management/ApplicationId.h"

#include "platform/management/AppInstance.h"
#include "platform/management/AppType.h"
#include "platform/management/BackupSet.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTManagementStore.h"

ApplicationId::ApplicationId(unsigned long tarnholdId, unsigned long appId) : m_TarnholdId(tarnholdId), m_AppId(appId)
{
}

ApplicationId::~ApplicationId() {}

std::string ApplicationId::toString(void*) const
{
    // For example, domain 3 and application 42 give "3:42", the detail passed to every call point
    // in this file.
    return FXFormat("%lu:%lu", m_TarnholdId, m_AppId);
}

bool ApplicationId::ReadRecord(const std::function<void(const ZTSubclientRecord&)>& read) const
{
    bool found = false;
    ZTManagementStore::Instance().ReadSubclient(m_AppId, [this, &read, &found](const ZTSubclientRecord& record) {
        // A record whose domain id is 0 matches any ApplicationId. A record naming another domain
        // is skipped, so found stays false and read is not called for it.
        if (record.tarnholdId != 0 && record.tarnholdId != m_TarnholdId) {
            return;
        }
        found = true;
        read(record);
    });
    return found;
}

template <typename T, typename Id, typename Exists>
T* ApplicationId::Referred(const char* point, std::unique_ptr<T>& held,
                           boost::optional<Id> ZTSubclientRecord::*reference, Exists exists)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, toString(nullptr));
    if (failure) {
        m_nLastError = failure->ResultCode(1);
        return nullptr;
    }
    if (!held) {
        boost::optional<Id> id;
        // The callback only copies the optional id out. The existence check runs after ReadRecord
        // returns, because read must not call the store.
        if (!ReadRecord([&id, reference](const ZTSubclientRecord& record) { id = record.*reference; })) {
            m_nLastError = ZTMGMT_NOT_FOUND;
            return nullptr;
        }
        if (!id) {
            m_nLastError = ZTMGMT_PROPERTY_NOT_SET;
            return nullptr;
        }
        // A record that points at an id the store lacks answers the same code as a missing
        // application, and nothing is cached.
        if (!exists(*id)) {
            m_nLastError = ZTMGMT_NOT_FOUND;
            return nullptr;
        }
        // A failed nothrow allocation leaves held null. The next line reports that as error 1, and
        // a later call tries again.
        held.reset(new (std::nothrow) T(*id));
    }
    m_nLastError = held ? 0 : 1;
    return held.get();
}

Subclient* ApplicationId::getSubclient(void*)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("ApplicationId::getSubclient", toString(nullptr));
    if (failure) {
        m_nLastError = failure->ResultCode(1);
        return nullptr;
    }
    if (!m_pSubclient) {
        if (!ReadRecord([](const ZTSubclientRecord&) {})) {
            m_nLastError = ZTMGMT_NOT_FOUND;
            return nullptr;
        }
        m_pSubclient.reset(new (std::nothrow) Subclient(m_TarnholdId, m_AppId));
    }
    m_nLastError = m_pSubclient ? 0 : 1;
    return m_pSubclient.get();
}

ZTClient* ApplicationId::getClient(void*)
{
    // Id is deduced from the member pointer, unsigned long for clientId, so the existence lambda
    // must take that type; getApplicationType uses long long instead.
    return Referred("ApplicationId::getClient", m_pClient, &ZTSubclientRecord::clientId, [](unsigned long id) {
        return static_cast<bool>(ZTManagementStore::Instance().GetClientById(id));
    });
}

AppType* ApplicationId::getApplicationType(void*)
{
    return Referred("ApplicationId::getApplicationType", m_pAppType, &ZTSubclientRecord::appTypeId,
                    [](long long id) { return static_cast<bool>(ZTManagementStore::Instance().GetAppType(id)); });
}

AppInstance* ApplicationId::getInstance(void*)
{
    return Referred("ApplicationId::getInstance", m_pInstance, &ZTSubclientRecord::instanceId, [](unsigned long id) {
        return static_cast<bool>(ZTManagementStore::Instance().GetAppInstance(id));
    });
}

BackupSet* ApplicationId::getBackupSet(void*)
{
    return Referred("ApplicationId::getBackupSet", m_pBackupSet, &ZTSubclientRecord::backupSetId,
                    [](unsigned long id) { return static_cast<bool>(ZTManagementStore::Instance().GetBackupSet(id)); });
}
