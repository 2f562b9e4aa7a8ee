/*
 * Holds the management configuration as one process-wide object, with every map guarded by a
 * single mutex held for the whole of each call. Put* inserts or replaces the record at its key,
 * and Get* returns a copy or none. Subclients also have in-place read and update calls that run
 * under the lock, so whole records need not be copied. Task options are a two-level map, first by
 * job and then by option id.
 */
#include "platform/management/ZTManagementStore.h"

#include "platform/core/CallPoints.h"

// Registers a reset hook, so resetting the call points also empties every section of the store.
ZT_REGISTER_RESET("ZTManagementStore", { ZTManagementStore::Instance().Clear(); })

namespace {
// The empty answer is made from a value: boost's optional of a trivially copyable type copies its
// storage whether it holds a value or not, so an empty one must not leave that storage unset.
template <typename Map, typename Key>
boost::optional<typename Map::mapped_type> Lookup(const Map& map, const Key& key)
{
    auto found = map.find(key);
    if (found == map.end()) {
        return boost::make_optional(false, typename Map::mapped_type());
    }
    return found->second;
}
}  // namespace

ZTManagementStore& ZTManagementStore::Instance()
{
    static ZTManagementStore* instance = new ZTManagementStore;  // never destroyed: used at exit
    return *instance;
}

void ZTManagementStore::PutInstallation(const ZTInstallationRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // operator[] inserts or overwrites, so a second record with the same instance name replaces
    // the first.
    m_Installations[record.instance] = record;
}

boost::optional<ZTInstallationRecord> ZTManagementStore::GetInstallation(const std::string& instance) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return Lookup(m_Installations, instance);
}

void ZTManagementStore::PutClient(const ZTClientRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Keyed by name only: a record whose name is already stored replaces the old one even if its
    // clientId differs, and ids are not checked for uniqueness.
    m_Clients[record.name] = record;
}

boost::optional<ZTClientRecord> ZTManagementStore::GetClient(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return Lookup(m_Clients, name);
}

boost::optional<ZTClientRecord> ZTManagementStore::GetClientById(unsigned long clientId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // A linear scan in name order, where the first match wins. For example, if "alpha" and "beta"
    // both have id 7, GetClientById(7) returns alpha.
    for (const auto& entry : m_Clients) {
        if (entry.second.clientId == clientId) {
            return entry.second;
        }
    }
    return boost::none;
}

void ZTManagementStore::PutAppType(const ZTAppTypeRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_AppTypes[record.appTypeId] = record;
}

boost::optional<ZTAppTypeRecord> ZTManagementStore::GetAppType(long long appTypeId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return Lookup(m_AppTypes, appTypeId);
}

void ZTManagementStore::PutAppInstance(const ZTAppInstanceRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_AppInstances[record.instanceId] = record;
}

boost::optional<ZTAppInstanceRecord> ZTManagementStore::GetAppInstance(unsigned long instanceId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return Lookup(m_AppInstances, instanceId);
}

void ZTManagementStore::PutBackupSet(const ZTBackupSetRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_BackupSets[record.backupSetId] = record;
}

boost::optional<ZTBackupSetRecord> ZTManagementStore::GetBackupSet(unsigned long backupSetId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return Lookup(m_BackupSets, backupSetId);
}

void ZTManagementStore::PutSubclient(const ZTSubclientRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Keyed by appId alone, so two records with the same appId but different tarnholdId leave only
    // the one put last.
    m_Subclients[record.appId] = record;
}

boost::optional<ZTSubclientRecord> ZTManagementStore::GetSubclient(unsigned long appId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return Lookup(m_Subclients, appId);
}

bool ZTManagementStore::ReadSubclient(unsigned long appId,
                                      const std::function<void(const ZTSubclientRecord&)>& read) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Subclients.find(appId);
    if (found == m_Subclients.end()) {
        return false;
    }
    // The callback runs with the mutex held; std::mutex is not recursive, so a store call from
    // inside it would deadlock.
    read(found->second);
    return true;
}

bool ZTManagementStore::UpdateSubclient(unsigned long appId, const std::function<void(ZTSubclientRecord&)>& change)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Subclients.find(appId);
    if (found == m_Subclients.end()) {
        return false;
    }
    // The change is made to the stored record under the lock, so any reader, which also takes the
    // lock, sees either all of it or none of it.
    change(found->second);
    found->second.appId = appId;  // the key stays the key
    return true;
}

bool ZTManagementStore::RemoveSubclient(unsigned long appId)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // erase returns the number of elements removed, 0 or 1, so an unknown appId answers false.
    return m_Subclients.erase(appId) != 0;
}

std::vector<ZTSubclientRecord> ZTManagementStore::Subclients() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<ZTSubclientRecord> records;
    // The vector is reserved to the map's size, and iterating the std::map yields ascending appId
    // order.
    records.reserve(m_Subclients.size());
    for (const auto& entry : m_Subclients) {
        records.push_back(entry.second);
    }
    return records;
}

std::vector<ZTSubclientRecord> ZTManagementStore::Subclients(
    const std::function<bool(const ZTSubclientRecord&)>& select) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<ZTSubclientRecord> records;
    for (const auto& entry : m_Subclients) {
        // select runs under the lock for every record, so, like ReadSubclient's callback, it must
        // not call the store.
        if (select(entry.second)) {
            records.push_back(entry.second);
        }
    }
    return records;
}

void ZTManagementStore::SetTaskOption(long long jobId, unsigned long long optionId, long long value)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // operator[] creates the job's option map on first use, which makes HasTask true from the
    // first option set. Setting the same option again overwrites its value.
    m_TaskOptions[jobId][optionId] = value;
}

bool ZTManagementStore::HasTask(long long jobId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_TaskOptions.count(jobId) != 0;
}

boost::optional<long long> ZTManagementStore::GetTaskOption(long long jobId, unsigned long long optionId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto task = m_TaskOptions.find(jobId);
    if (task == m_TaskOptions.end()) {
        // An unknown job and an unset option both answer none; only HasTask tells the two apart.
        return boost::none;
    }
    return Lookup(task->second, optionId);
}

void ZTManagementStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Each section is emptied under one lock, so no caller sees a partly cleared store.
    m_Installations.clear();
    m_Clients.clear();
    m_AppTypes.clear();
    m_AppInstances.clear();
    m_BackupSets.clear();
    m_Subclients.clear();
    m_TaskOptions.clear();
}
