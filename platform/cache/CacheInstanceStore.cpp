/*
 * Keeps one process-wide map of Cache instances by name, the set quiesced now, and the log of
 * quiesces and releases that took effect, each access under one mutex. Quiesce and Unquiesce share
 * the private Refusal check, which they call while already holding the lock.
 */
#include "platform/cache/CacheInstanceStore.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

// Registers a reset that empties the singleton through Clear.
ZT_REGISTER_RESET("CacheInstanceStore", { CacheInstanceStore::Instance().Clear(); })

CacheInstanceStore& CacheInstanceStore::Instance()
{
    // A function-local static: built once on first use, and the same object for every caller.
    static CacheInstanceStore store;
    return store;
}

void CacheInstanceStore::Put(const CacheInstanceRecord& record)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A record with an existing name replaces the old one whole.
    m_Instances[record.name] = record;
}

bool CacheInstanceStore::Find(const std::string& name, CacheInstanceRecord& record) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_Instances.find(name);
    if (found == m_Instances.end()) {
        return false;
    }
    // On a miss the caller's record is left as it was.
    record = found->second;
    return true;
}

std::vector<CacheInstanceRecord> CacheInstanceStore::Instances() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<CacheInstanceRecord> records;
    // The map iterates in key order, so the list comes out sorted by name.
    for (const auto& instance : m_Instances) {
        records.push_back(instance.second);
    }
    return records;
}

// Takes no lock of its own, because its callers already hold m_Mutex and a std::mutex locked twice
// would deadlock. Folders compare byte for byte, so "/opt/a/" is refused for an instance installed
// in "/opt/a".
std::string CacheInstanceStore::Refusal(const std::string& name, const std::string& directory) const
{
    auto found = m_Instances.find(name);
    if (found == m_Instances.end()) {
        return FXFormat("no Cache instance [%s] on this machine", name.c_str());
    }
    if (found->second.installDir != directory) {
        return FXFormat("Cache instance [%s] is installed in [%s], not in [%s]", name.c_str(),
                        found->second.installDir.c_str(), directory.c_str());
    }
    return std::string();
}

bool CacheInstanceStore::Quiesce(const std::string& name, const std::string& directory, const std::string& startTime,
                                 std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    error = Refusal(name, directory);
    // The already-quiesced test runs only after the instance and folder checks pass, so the first
    // reason found is the one reported.
    if (error.empty() && m_Quiesced.count(name) != 0) {
        error = FXFormat("Cache instance [%s] is quiesced already", name.c_str());
    }
    if (!error.empty()) {
        return false;
    }
    // State and action log change together, and only on success.
    m_Quiesced.insert(name);
    m_Actions.push_back(CacheQuiesceAction{name, true, startTime});
    return true;
}

bool CacheInstanceStore::Unquiesce(const std::string& name, const std::string& directory, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    error = Refusal(name, directory);
    if (error.empty() && m_Quiesced.count(name) == 0) {
        error = FXFormat("Cache instance [%s] is not quiesced", name.c_str());
    }
    if (!error.empty()) {
        return false;
    }
    m_Quiesced.erase(name);
    // A release carries no start time.
    m_Actions.push_back(CacheQuiesceAction{name, false, std::string()});
    return true;
}

std::vector<std::string> CacheInstanceStore::Quiesced() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The set is ordered, so names come out sorted.
    return std::vector<std::string>(m_Quiesced.begin(), m_Quiesced.end());
}

std::vector<CacheQuiesceAction> CacheInstanceStore::Actions() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Actions;
}

void CacheInstanceStore::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Instances.clear();
    m_Quiesced.clear();
    m_Actions.clear();
}
