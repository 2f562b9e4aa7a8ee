#include "ApplicationId.h"

#include "AppInstance.h"
#include "AppType.h"
#include "BackupSet.h"
#include "CallPoints.h"
#include "FXFormat.h"
#include "Subclient.h"
#include "ZTClient.h"
#include "ZTManagementStore.h"

ApplicationId::ApplicationId(unsigned long tarnholdId, unsigned long appId) : m_TarnholdId(tarnholdId), m_AppId(appId)
{
}

ApplicationId::~ApplicationId() {}

std::string ApplicationId::toString(void*) const
{
    return FXFormat("%lu:%lu", m_TarnholdId, m_AppId);
}

boost::optional<ZTSubclientRecord> ApplicationId::Record() const
{
    boost::optional<ZTSubclientRecord> record = ZTManagementStore::Instance().GetSubclient(m_AppId);
    if (!record || (record->tarnholdId != 0 && record->tarnholdId != m_TarnholdId)) {
        return boost::none;
    }
    return record;
}

Subclient* ApplicationId::getSubclient(void*)
{
    if (CallPoints::Instance().Enter("ApplicationId::getSubclient", toString(nullptr))) {
        return nullptr;
    }
    if (!m_pSubclient) {
        if (!Record()) {
            return nullptr;
        }
        m_pSubclient.reset(new (std::nothrow) Subclient(m_TarnholdId, m_AppId));
    }
    return m_pSubclient.get();
}

ZTClient* ApplicationId::getClient(void*)
{
    if (CallPoints::Instance().Enter("ApplicationId::getClient", toString(nullptr))) {
        return nullptr;
    }
    if (!m_pClient) {
        boost::optional<ZTSubclientRecord> record = Record();
        if (!record || !record->clientId || !ZTManagementStore::Instance().GetClientById(*record->clientId)) {
            return nullptr;
        }
        m_pClient.reset(new (std::nothrow) ZTClient(static_cast<long long>(*record->clientId)));
    }
    return m_pClient.get();
}

AppType* ApplicationId::getApplicationType(void*)
{
    if (CallPoints::Instance().Enter("ApplicationId::getApplicationType", toString(nullptr))) {
        return nullptr;
    }
    if (!m_pAppType) {
        boost::optional<ZTSubclientRecord> record = Record();
        if (!record || !record->appTypeId || !ZTManagementStore::Instance().GetAppType(*record->appTypeId)) {
            return nullptr;
        }
        m_pAppType.reset(new (std::nothrow) AppType(*record->appTypeId));
    }
    return m_pAppType.get();
}

AppInstance* ApplicationId::getInstance(void*)
{
    if (CallPoints::Instance().Enter("ApplicationId::getInstance", toString(nullptr))) {
        return nullptr;
    }
    if (!m_pInstance) {
        boost::optional<ZTSubclientRecord> record = Record();
        if (!record || !record->instanceId || !ZTManagementStore::Instance().GetAppInstance(*record->instanceId)) {
            return nullptr;
        }
        m_pInstance.reset(new (std::nothrow) AppInstance(*record->instanceId));
    }
    return m_pInstance.get();
}

BackupSet* ApplicationId::getBackupSet(void*)
{
    if (CallPoints::Instance().Enter("ApplicationId::getBackupSet", toString(nullptr))) {
        return nullptr;
    }
    if (!m_pBackupSet) {
        boost::optional<ZTSubclientRecord> record = Record();
        if (!record || !record->backupSetId || !ZTManagementStore::Instance().GetBackupSet(*record->backupSetId)) {
            return nullptr;
        }
        m_pBackupSet.reset(new (std::nothrow) BackupSet(*record->backupSetId));
    }
    return m_pBackupSet.get();
}
