// The InterSystems Cache instance manager's view of the instances of this machine: what the
// Cache backup asks about an instance (its folders, journals and databases) and how it quiesces
// and releases one. The instances and their quiesce state live in CacheInstanceStore.
//
// What callers may rely on:
//   - GetInstances fills the map with every instance of the machine, keyed by instance name; an
//     empty map is a machine without instances, not an error. GetInstance describes one instance
//     by name and fails (code 2) for a name the machine does not have;
//   - an Instance is a value: its whole state is its configuration record, copied on assignment;
//     one made from (name, installation folder) acts on the instance of that name;
//   - GetWIJDir, GetJournals and GetDBs answer what the machine holds at the time of the call:
//     the folder of the instance's CACHE.WIJ, and the journals and databases keyed by name, each
//     with its name and folder as the machine gives them (no character is refused or escaped);
//     they fail (code 2) for an instance the machine does not have;
//   - Quiesce holds the instance until Unquiesce releases it; a quiesce of an instance that is
//     quiesced already, and a release of one that is not, fail (code 1) with the reason and
//     change nothing, as does a quiesce or release naming another installation folder;
//   - a scripted failure fails the call with the failure's code (1 for a scripted 0) and message
//     and changes nothing.
// Call points (detail in brackets, so an empty name still shows):
//   "CacheDB::GetInstances"          ""
//   "CacheDB::GetInstance"           "[<name>]"
//   "CacheDB::Instance::GetWIJDir"   "[<name>]"
//   "CacheDB::Instance::GetJournals" "[<name>]"
//   "CacheDB::Instance::GetDBs"      "[<name>]"
//   "CacheDB::Instance::Quiesce"     "[<name>] [<time text>]"
//   "CacheDB::Instance::Unquiesce"   "[<name>]"
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/core/CYqError.h"

namespace CacheDB {

// A journal of an instance.
class Journal {
public:
    Journal() = default;
    Journal(const std::string& name, const std::string& directory) : m_Name(name), m_Directory(directory) {}
    std::pair<std::string, std::string> GetJournalNameDir() const { return std::make_pair(m_Name, m_Directory); }

private:
    std::string m_Name;
    std::string m_Directory;
};

// A database of an instance.
class DB {
public:
    DB() = default;
    DB(const std::string& name, const std::string& directory) : m_Name(name), m_Directory(directory) {}
    std::pair<std::string, std::string> GetDBNameDir() const { return std::make_pair(m_Name, m_Directory); }

private:
    std::string m_Name;
    std::string m_Directory;
};

// The configuration record of an instance: its name and installation folder.
struct cacheInstCfgStr {
    std::string name;
    std::string directory;
};

class Instance {
public:
    Instance() = default;
    Instance(const std::string& name, const std::string& directory);

    std::pair<std::string, std::string> GetInstanceNameDir() const;
    CYqError GetWIJDir(std::string& wijDir) const;
    CYqError GetJournals(std::map<std::string, Journal>& journals) const;
    CYqError GetDBs(std::map<std::string, DB>& databases) const;

    // `first` is passed through unread; `startTime` is the job's start time as decimal text.
    CYqError Quiesce(const std::string& first, const std::string& startTime);
    CYqError Unquiesce();

private:
    cacheInstCfgStr m_Config;
};

CYqError GetInstances(std::map<std::string, Instance>& instances);
CYqError GetInstance(const std::string& name, Instance& instance);

}  // namespace CacheDB
