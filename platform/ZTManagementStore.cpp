/*
 * Holds subclient records in a map under one mutex and hands out copies, so a caller's record
 * never changes under it; a registered reset empties the map.
 */
#include "ZTManagementStore.h"

#include "CallPoints.h"

ZT_REGISTER_RESET("ZTManagementStore", { ZTManagementStore::Instance().Clear(); })

ZTManagementStore& ZTManagementStore::Instance()
{
    static ZTManagementStore* instance = new ZTManagementStore;  // never destroyed: used at exit
    return *instance;
}

void ZTManagementStore::PutSubclient(const ZTSubclientRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Replaces the whole record of that application id, not only the fields that are set.
    m_Subclients[record.appId] = record;
}

boost::optional<ZTSubclientRecord> ZTManagementStore::GetSubclient(unsigned long appId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Subclients.find(appId);
    if (found == m_Subclients.end()) {
        return boost::none;
    }
    return found->second;
}

bool ZTManagementStore::UpdateSubclient(unsigned long appId, const std::function<void(ZTSubclientRecord&)>& change)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Subclients.find(appId);
    if (found == m_Subclients.end()) {
        return false;
    }
    // The change runs while the mutex is held, so it must not call back into the store.
    change(found->second);
    // Restoring appId keeps the record matching its map key even if the change altered it.
    found->second.appId = appId;  // the key stays the key
    return true;
}

bool ZTManagementStore::RemoveSubclient(unsigned long appId)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Subclients.erase(appId) != 0;
}

void ZTManagementStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Subclients.clear();
}
