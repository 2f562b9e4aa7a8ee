/*
 * Keeps one application's two ids, formats them as "tarnhold:app" and builds its Subclient on
 * first demand, once ZTManagementStore has the record and the record's domain id is 0 or the same
 * one.
 */
#include "ApplicationId.h"

#include "CallPoints.h"
#include "FXFormat.h"
#include "Subclient.h"
#include "ZTManagementStore.h"

ApplicationId::ApplicationId(unsigned long tarnholdId, unsigned long appId) : m_TarnholdId(tarnholdId), m_AppId(appId)
{
}

ApplicationId::~ApplicationId() {}

std::string ApplicationId::toString(void*) const
{
    return FXFormat("%lu:%lu", m_TarnholdId, m_AppId);
}

Subclient* ApplicationId::getSubclient(void*)
{
    if (CallPoints::Instance().Enter("ApplicationId::getSubclient", toString(nullptr))) {
        return nullptr;
    }
    // Built only once; if the nothrow allocation fails the pointer stays null and the next call
    // tries again.
    if (!m_pSubclient) {
        boost::optional<ZTSubclientRecord> record = ZTManagementStore::Instance().GetSubclient(m_AppId);
        if (!record || (record->tarnholdId != 0 && record->tarnholdId != m_TarnholdId)) {
            return nullptr;
        }
        m_pSubclient.reset(new (std::nothrow) Subclient(m_TarnholdId, m_AppId));
    }
    return m_pSubclient.get();
}
