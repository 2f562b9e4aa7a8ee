/*
 * Answers the CacheDB calls from CacheInstanceStore, entering the call's CallPoints point before
 * touching the store. A scripted failure therefore returns before any lookup and leaves outputs
 * and store as they were. An Instance keeps only its name and folder, and each query looks the
 * instance up again by name, so answers reflect the store at the time of the call. Output
 * arguments are written only after the call point and the lookup have both succeeded.
 */
#include "platform/cache/CacheDB.h"

#include "platform/cache/CacheInstanceStore.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"

namespace {
const int kFailed = 1;
const int kNotFound = 2;

// Journals the call; the scripted failure as an error, or success.
CYqError Enter(const char* point, const std::string& detail)
{
    // The scripted result code is used, with kFailed given to ResultCode as its default, and the
    // scripted message becomes the error text.
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail)) {
        return FXErrorUtil::ErrorInt(FXLOC, failure->ResultCode(kFailed), "%s", failure->message.c_str());
    }
    return CYqError::Success();
}

std::string Bracketed(const std::string& name)
{
    return "[" + name + "]";
}

CYqError Lookup(const std::string& name, CacheInstanceRecord& record)
{
    // record is meaningful only when the lookup succeeds.
    if (!CacheInstanceStore::Instance().Find(name, record)) {
        return FXErrorUtil::ErrorInt(FXLOC, kNotFound, "No Cache instance [%s] on this machine", name.c_str());
    }
    return CYqError::Success();
}
}  // namespace

namespace CacheDB {

Instance::Instance(const std::string& name, const std::string& directory)
{
    m_Config.name = name;
    m_Config.directory = directory;
}

std::pair<std::string, std::string> Instance::GetInstanceNameDir() const
{
    return std::make_pair(m_Config.name, m_Config.directory);
}

CYqError Instance::GetWIJDir(std::string& wijDir) const
{
    // The lookup runs only if the call point passed, so both failures share one Push.
    CYqError result = Enter("CacheDB::Instance::GetWIJDir", Bracketed(m_Config.name));
    CacheInstanceRecord record;
    if (!result.IsError()) {
        result = Lookup(m_Config.name, record);
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    wijDir = record.wijDir;
    return CYqError::Success();
}

CYqError Instance::GetJournals(std::map<std::string, Journal>& journals) const
{
    CYqError result = Enter("CacheDB::Instance::GetJournals", Bracketed(m_Config.name));
    CacheInstanceRecord record;
    if (!result.IsError()) {
        result = Lookup(m_Config.name, record);
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The map is replaced, not merged. Two journals with one name leave only the later one.
    journals.clear();
    for (const CacheNameDir& journal : record.journals) {
        journals[journal.name] = Journal(journal.name, journal.directory);
    }
    return CYqError::Success();
}

CYqError Instance::GetDBs(std::map<std::string, DB>& databases) const
{
    CYqError result = Enter("CacheDB::Instance::GetDBs", Bracketed(m_Config.name));
    CacheInstanceRecord record;
    if (!result.IsError()) {
        result = Lookup(m_Config.name, record);
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    databases.clear();
    for (const CacheNameDir& database : record.databases) {
        databases[database.name] = DB(database.name, database.directory);
    }
    return CYqError::Success();
}

CYqError Instance::Quiesce(const std::string&, const std::string& startTime)
{
    // The unnamed first argument is ignored, while startTime goes into both the journal detail and
    // the store call.
    CYqError result = Enter("CacheDB::Instance::Quiesce", Bracketed(m_Config.name) + " " + Bracketed(startTime));
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    std::string refusal;
    // Whether the quiesce is refused is decided by the store, and its refusal text becomes the
    // error message with code kFailed.
    if (!CacheInstanceStore::Instance().Quiesce(m_Config.name, m_Config.directory, startTime, refusal)) {
        return FXErrorUtil::ErrorInt(FXLOC, kFailed, "%s", refusal.c_str());
    }
    return CYqError::Success();
}

CYqError Instance::Unquiesce()
{
    CYqError result = Enter("CacheDB::Instance::Unquiesce", Bracketed(m_Config.name));
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    std::string refusal;
    if (!CacheInstanceStore::Instance().Unquiesce(m_Config.name, m_Config.directory, refusal)) {
        return FXErrorUtil::ErrorInt(FXLOC, kFailed, "%s", refusal.c_str());
    }
    return CYqError::Success();
}

CYqError GetInstances(std::map<std::string, Instance>& instances)
{
    CYqError result = Enter("CacheDB::GetInstances", "");
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    instances.clear();
    // Each Instance gets the record's installDir as its folder, and a repeated name keeps the last
    // record.
    for (const CacheInstanceRecord& record : CacheInstanceStore::Instance().Instances()) {
        instances[record.name] = Instance(record.name, record.installDir);
    }
    return CYqError::Success();
}

CYqError GetInstance(const std::string& name, Instance& instance)
{
    CYqError result = Enter("CacheDB::GetInstance", Bracketed(name));
    CacheInstanceRecord record;
    if (!result.IsError()) {
        result = Lookup(name, record);
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // instance is overwritten only on success.
    instance = Instance(record.name, record.installDir);
    return CYqError::Success();
}

}  // namespace CacheDB
