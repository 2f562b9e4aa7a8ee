// The InterSystems Cache instances of this machine, as the Cache instance manager (CacheDB.h)
// reaches them, and which of them are quiesced now. The runner's world or a test's fixture puts
// the instances here; tests and the fault sweep read the quiesce state here.
//
// What holds:
//   - an instance is known by its name (letter case counts); Put adds one or replaces the one of
//     that name, with its installation and WIJ folders, journals and databases as given: names
//     and folders are kept byte for byte, whatever characters they hold;
//   - Quiesce quiesces a known instance named with its installation folder; it is refused with
//     the reason, changing nothing, for an unknown instance, another folder, or an instance that
//     is quiesced already;
//   - Unquiesce releases a quiesced instance; it is refused with the reason, changing nothing,
//     for an instance that is not quiesced (so a second release of one quiesce shows);
//   - Quiesced lists the instances quiesced now, in name order; Actions lists every quiesce and
//     release that took effect, in order, with the quiesce's time text;
//   - Clear, and the reset of the call points, forget instances, quiesce state and actions.
// No call points here: the manager's calls are the call points (CacheDB.h). Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A journal or a database of an instance.
struct CacheNameDir {
    std::string name;
    std::string directory;
};

struct CacheInstanceRecord {
    std::string name;
    std::string installDir;
    std::string wijDir;  // the folder that holds the instance's CACHE.WIJ
    std::vector<CacheNameDir> journals;
    std::vector<CacheNameDir> databases;
};

struct CacheQuiesceAction {
    std::string instance;
    bool quiesce = true;    // false: a release
    std::string startTime;  // the time text the quiesce was given; empty for a release
};

class CacheInstanceStore {
public:
    static CacheInstanceStore& Instance();

    void Put(const CacheInstanceRecord& record);
    bool Find(const std::string& name, CacheInstanceRecord& record) const;
    // Every instance, in name order.
    std::vector<CacheInstanceRecord> Instances() const;

    bool Quiesce(const std::string& name, const std::string& directory, const std::string& startTime,
                 std::string& error);
    bool Unquiesce(const std::string& name, const std::string& directory, std::string& error);

    std::vector<std::string> Quiesced() const;
    std::vector<CacheQuiesceAction> Actions() const;

    void Clear();

private:
    CacheInstanceStore() = default;
    // The reason a known instance named with this folder cannot be acted on, or "".
    std::string Refusal(const std::string& name, const std::string& directory) const;

    mutable std::mutex m_Mutex;
    std::map<std::string, CacheInstanceRecord> m_Instances;
    std::set<std::string> m_Quiesced;
    std::vector<CacheQuiesceAction> m_Actions;
};
