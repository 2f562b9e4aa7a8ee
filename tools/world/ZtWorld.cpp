/*
 * Turns a JSON world file, or a generated default tree, into a ZtWorld, then writes that world
 * into the process-wide stores and hooks the job reads: management and cache records, the mount
 * table, configuration settings, search answers, share expansions and scripted call failures.
 * ParseWorld and DefaultWorld fill the world, ExpandRunFolder rewrites its "$RUN" paths,
 * ApplyWorld writes it, and CommandLine and WriteNasShareMap derive the job's arguments and share
 * map from it. Every Reader of one parse shares one error string, and only the first failure is
 * kept, so the message names the earliest problem in reading order.
 */
#include "tools/world/ZtWorld.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "platform/cache/CacheDBMgr.h"
#include "platform/cache/CacheInstanceStore.h"
#include "platform/core/CallPoints.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/index/StoreResults.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/jobmanager/EvTask.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/management/NASShareContentExpansion.h"
#include "platform/management/NASSnapUtil.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/os/MountTable.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "platform/search/SearchOperationService.h"

using nlohmann::json;

namespace {
// Keys allowed inside "filters", each mapped to the filter kind its path list is stored under.
// Since the inner Reader's Finish runs after all four are read, any other key in "filters" is
// reported as unknown.
const std::map<std::string, int> kFilterKinds = {
    {"yesDirsNoPrune", ZTFILTER_YES_DIRS_NO_PRUNE},
    {"noDirsPrune", ZTFILTER_NO_DIRS_PRUNE},
    {"yesFiles", ZTFILTER_YES_FILES},
    {"noFiles", ZTFILTER_NO_FILES},
};

// Names accepted for "job.level"; the mapped number is what CommandLine passes after "-t". Any
// other string, and any non-string, is rejected by ReadLevel.
const std::map<std::string, int> kLevels = {
    {"full", 1}, {"incremental", 2}, {"differential", 4}, {"synthfull", 0x40}};

// Reads the keys of one object into their targets; an unknown key or a value of the wrong kind
// is an error that names the key.
class Reader {
public:
    // The error string is held by reference and shared by every Reader of one parse. A non-object
    // only records an error; Find then still records keys but returns null, so every later read on
    // this Reader does nothing.
    Reader(const json& object, const std::string& where, std::string& error)
        : m_Object(object), m_Where(where), m_Error(error)
    {
        if (!object.is_object()) {
            Fail(where, "must be an object");
        }
    }

    // Reflects the shared string, so it turns false as soon as any Reader of the same parse has
    // failed, not only this one.
    bool Ok() const { return m_Error.empty(); }

    // Reads an optional whole number into any integer type, rejecting values the type cannot hold.
    // Non-negative values go through unsigned long long, negative ones through long long. Example
    // with T = int: 3000000000 does not survive the round trip through int, so it is out of range.
    // With T = long long and the value 2^63, the cast back to unsigned long long gives the same
    // bits, so only the `>= 0` test catches it. A negative value for an unsigned T is rejected by
    // the is_signed test.
    template <typename T>
    void Number(const char* key, T& target)
    {
        // An absent key leaves the target as it was, so the defaults of ZtWorld stay in place.
        const json* value = Find(key);
        if (value == nullptr) {
            return;
        }
        if (!value->is_number_integer()) {
            Fail(Name(key), "must be a whole number");
            return;
        }
        if (value->is_number_unsigned() || value->get<long long>() >= 0) {
            unsigned long long v = value->get<unsigned long long>();
            if (static_cast<unsigned long long>(static_cast<T>(v)) != v || !(static_cast<T>(v) >= 0)) {
                Fail(Name(key), "is out of range");
                return;
            }
            target = static_cast<T>(v);
            return;
        }
        long long v = value->get<long long>();
        if (!std::is_signed<T>::value || static_cast<long long>(static_cast<T>(v)) != v) {
            Fail(Name(key), "is out of range");
            return;
        }
        target = static_cast<T>(v);
    }

    // Like Number, an absent key keeps the target; only a JSON string is accepted, never a number
    // or null.
    void Text(const char* key, std::string& target)
    {
        const json* value = Find(key);
        if (value == nullptr) {
            return;
        }
        if (!value->is_string()) {
            Fail(Name(key), "must be a text");
            return;
        }
        target = value->get<std::string>();
    }

    void Flag(const char* key, bool& target)
    {
        const json* value = Find(key);
        if (value == nullptr) {
            return;
        }
        if (!value->is_boolean()) {
            Fail(Name(key), "must be true or false");
            return;
        }
        target = value->get<bool>();
    }

    // The target is cleared only when the key is present. If a non-text item comes midway, the
    // items before it stay in the target, with the error recorded.
    void Texts(const char* key, std::vector<std::string>& target)
    {
        const json* value = Find(key);
        if (value == nullptr) {
            return;
        }
        if (!value->is_array()) {
            Fail(Name(key), "must be a list of texts");
            return;
        }
        target.clear();
        for (const json& item : *value) {
            if (!item.is_string()) {
                Fail(Name(key), "must be a list of texts");
                return;
            }
            target.push_back(item.get<std::string>());
        }
    }

    // The value of a key that the caller reads itself; null when absent.
    const json* Find(const char* key)
    {
        // The key is recorded before the object check and before the lookup, so Finish accepts it
        // even when it was absent or its value was rejected.
        m_Known.push_back(key);
        if (!m_Object.is_object()) {
            return nullptr;
        }
        auto it = m_Object.find(key);
        return it == m_Object.end() ? nullptr : &*it;
    }

    // Builds the dotted path used in messages, e.g. "subclient" and "content" give
    // "subclient.content"; the top-level Reader, whose path is empty, gives the bare key.
    std::string Name(const char* key) const { return m_Where.empty() ? key : m_Where + "." + key; }

    // Messages read as the quoted name followed by the text, e.g. "\"job.level\" must be full, …".
    // A second failure never replaces the first.
    void Fail(const std::string& name, const std::string& what)
    {
        if (m_Error.empty()) {
            m_Error = "\"" + name + "\" " + what;
        }
    }

    // After every key was read: any other key is unknown.
    void Finish()
    {
        // Skipped once any error exists anywhere in the parse, so an unknown key is reported only
        // when nothing earlier failed.
        if (!m_Object.is_object() || !Ok()) {
            return;
        }
        for (auto it = m_Object.begin(); it != m_Object.end(); ++it) {
            bool known = false;
            // Linear search over every key read so far; a key read twice is simply listed twice.
            for (const std::string& key : m_Known) {
                known = known || key == it.key();
            }
            if (!known) {
                Fail(Name(it.key().c_str()), "is not a key of a world file");
                return;
            }
        }
    }

private:
    // A reference, so the parsed JSON must outlive the Reader; ParseWorld keeps the root alive for
    // the whole parse.
    const json& m_Object;
    std::string m_Where;
    std::string& m_Error;
    std::vector<std::string> m_Known;
};

// Only a string naming a level is accepted; an absent "level" leaves world.backupLevel unchanged.
void ReadLevel(Reader& reader, ZtWorld& world)
{
    const json* level = reader.Find("level");
    if (level == nullptr) {
        return;
    }
    if (level->is_string()) {
        auto it = kLevels.find(level->get<std::string>());
        if (it == kLevels.end()) {
            reader.Fail(reader.Name("level"), "must be full, incremental, differential or synthfull");
            return;
        }
        world.backupLevel = it->second;
        return;
    }
    reader.Fail(reader.Name("level"), "must be full, incremental, differential or synthfull");
}

// Reads "filters" through its own Reader so messages name "subclient.filters.<kind>". An empty
// list stores nothing for its kind, so it cannot clear an entry already in world.filters.
void ReadFilters(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* filters = reader.Find("filters");
    if (filters == nullptr) {
        return;
    }
    Reader inner(*filters, reader.Name("filters"), error);
    for (const auto& kind : kFilterKinds) {
        std::vector<std::string> lines;
        inner.Texts(kind.first.c_str(), lines);
        if (!lines.empty()) {
            world.filters[kind.second] = lines;
        }
    }
    inner.Finish();
}

// Each item needs "section", "name" and exactly one of "number" and "text". The loop stops after
// the first error, but the item that failed is still appended.
void ReadSettings(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* settings = reader.Find("settings");
    if (settings == nullptr) {
        return;
    }
    if (!settings->is_array()) {
        reader.Fail("settings", "must be a list");
        return;
    }
    for (size_t i = 0; i < settings->size() && error.empty(); ++i) {
        Reader item((*settings)[i], "settings[" + std::to_string(i) + "]", error);
        ZtWorldSetting setting;
        item.Text("section", setting.section);
        item.Text("name", setting.name);
        // Both keys are looked up before branching, which also registers them, so Finish never
        // calls either one unknown. With both given, the message reads "\"settings[0].number\" or
        // \"text\" must be given, not both".
        const json* number = item.Find("number");
        const json* text = item.Find("text");
        if (number != nullptr && text == nullptr) {
            item.Number("number", setting.number);
        } else if (text != nullptr && number == nullptr) {
            setting.isText = true;
            item.Text("text", setting.text);
        } else {
            item.Fail(item.Name("number"), "or \"text\" must be given, not both");
        }
        if (setting.section.empty() || setting.name.empty()) {
            item.Fail(item.Name("name"), "and \"section\" must be given");
        }
        item.Finish();
        world.settings.push_back(setting);
    }
}

// Every mount needs all three texts; mountDir may use "$RUN", which ExpandRunFolder rewrites
// later.
void ReadMounts(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* mounts = reader.Find("mounts");
    if (mounts == nullptr) {
        return;
    }
    if (!mounts->is_array()) {
        reader.Fail("mounts", "must be a list");
        return;
    }
    for (size_t i = 0; i < mounts->size() && error.empty(); ++i) {
        Reader item((*mounts)[i], "mounts[" + std::to_string(i) + "]", error);
        ZtWorldMount mount;
        item.Text("device", mount.device);
        item.Text("mountDir", mount.mountDir);
        item.Text("fsType", mount.fsType);
        if (mount.device.empty() || mount.mountDir.empty() || mount.fsType.empty()) {
            item.Fail(item.Name("device"), ", \"mountDir\" and \"fsType\" must be given");
        }
        item.Finish();
        world.mounts.push_back(mount);
    }
}

// A failure names a call point and the count of the call at which it fires. The check on nth runs
// on the value after reading, so a 0 is rejected whether it was given or left in place.
void ReadFailures(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* failures = reader.Find("failures");
    if (failures == nullptr) {
        return;
    }
    if (!failures->is_array()) {
        reader.Fail("failures", "must be a list");
        return;
    }
    for (size_t i = 0; i < failures->size() && error.empty(); ++i) {
        Reader item((*failures)[i], "failures[" + std::to_string(i) + "]", error);
        ZtWorldFailure failure;
        item.Text("point", failure.point);
        item.Number("nth", failure.nth);
        item.Flag("fromNth", failure.fromNth);
        item.Number("code", failure.code);
        item.Text("message", failure.message);
        if (failure.point.empty()) {
            item.Fail(item.Name("point"), "must be given");
        }
        if (failure.nth == 0) {
            item.Fail(item.Name("nth"), "counts from 1");
        }
        item.Finish();
        world.failures.push_back(failure);
    }
}

// Reads a list of name and directory pairs under a cache instance; messages carry the parent path,
// e.g. "cacheInstances[0].journals[1]". Both fields are optional.
void ReadCacheNameDirs(Reader& reader, const char* key, std::vector<ZtWorldCacheInstance::NameDir>& target,
                       std::string& error)
{
    const json* list = reader.Find(key);
    if (list == nullptr) {
        return;
    }
    if (!list->is_array()) {
        reader.Fail(reader.Name(key), "must be a list");
        return;
    }
    for (size_t i = 0; i < list->size() && error.empty(); ++i) {
        Reader item((*list)[i], reader.Name(key) + "[" + std::to_string(i) + "]", error);
        ZtWorldCacheInstance::NameDir entry;
        item.Text("name", entry.name);
        item.Text("directory", entry.directory);
        item.Finish();
        target.push_back(entry);
    }
}

// Only "name" is required; "journals" and "databases" are read with this item's Reader so Finish
// knows them.
void ReadCacheInstances(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* instances = reader.Find("cacheInstances");
    if (instances == nullptr) {
        return;
    }
    if (!instances->is_array()) {
        reader.Fail("cacheInstances", "must be a list");
        return;
    }
    for (size_t i = 0; i < instances->size() && error.empty(); ++i) {
        Reader item((*instances)[i], "cacheInstances[" + std::to_string(i) + "]", error);
        ZtWorldCacheInstance instance;
        item.Text("name", instance.name);
        item.Text("installDir", instance.installDir);
        item.Text("wijDir", instance.wijDir);
        ReadCacheNameDirs(item, "journals", instance.journals, error);
        ReadCacheNameDirs(item, "databases", instance.databases, error);
        if (instance.name.empty()) {
            item.Fail(item.Name("name"), "must be given");
        }
        item.Finish();
        world.cacheInstances.push_back(instance);
    }
}

// Further clients for the management store; an id of 0 counts as missing, the same as an empty
// name.
void ReadClients(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* clients = reader.Find("clients");
    if (clients == nullptr) {
        return;
    }
    if (!clients->is_array()) {
        reader.Fail("clients", "must be a list");
        return;
    }
    for (size_t i = 0; i < clients->size() && error.empty(); ++i) {
        Reader item((*clients)[i], "clients[" + std::to_string(i) + "]", error);
        ZtWorldClient client;
        item.Text("name", client.name);
        item.Number("id", client.id);
        item.Text("networkHostName", client.networkHostName);
        item.Number("status", client.status);
        if (client.name.empty() || client.id == 0) {
            item.Fail(item.Name("name"), "and \"id\" must be given");
        }
        item.Finish();
        world.otherClients.push_back(client);
    }
}

// A single "nas" object with flags, an id and an optional "arrays" list. The loop repeats the list
// check, so a non-list "arrays" fails once and is not iterated.
void ReadNas(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* nas = reader.Find("nas");
    if (nas == nullptr) {
        return;
    }
    Reader r(*nas, "nas", error);
    r.Flag("multiSite", world.nasMultiSite);
    r.Number("snapControlHostId", world.snapControlHostId);
    const json* arrays = r.Find("arrays");
    if (arrays != nullptr && !arrays->is_array()) {
        r.Fail(r.Name("arrays"), "must be a list");
    }
    for (size_t i = 0; arrays != nullptr && arrays->is_array() && i < arrays->size() && error.empty(); ++i) {
        Reader item((*arrays)[i], "nas.arrays[" + std::to_string(i) + "]", error);
        ZtWorldNasArray array;
        item.Text("name", array.name);
        item.Text("controlHost", array.controlHost);
        item.Number("controlHostId", array.controlHostId);
        item.Text("tunnelHost", array.tunnelHost);
        item.Number("tunnelControlHostId", array.tunnelControlHostId);
        item.Number("clientId", array.clientId);
        item.Text("user", array.user);
        item.Text("password", array.password);
        if (array.name.empty()) {
            item.Fail(item.Name("name"), "must be given");
        }
        item.Finish();
        world.nasArrays.push_back(array);
    }
    r.Finish();
}

// A share must yield a mount source; e.g. "/filer" has nothing after the host and is rejected.
// "expansion" is made present only when the key exists, so an empty list differs from no list.
void ReadNasShares(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* shares = reader.Find("nasShares");
    if (shares == nullptr) {
        return;
    }
    if (!shares->is_array()) {
        reader.Fail("nasShares", "must be a list");
        return;
    }
    for (size_t i = 0; i < shares->size() && error.empty(); ++i) {
        Reader item((*shares)[i], "nasShares[" + std::to_string(i) + "]", error);
        ZtWorldNasShare share;
        item.Text("share", share.share);
        item.Text("localFolder", share.localFolder);
        if (item.Find("expansion") != nullptr) {
            share.expansion.emplace();
            item.Texts("expansion", *share.expansion);
        }
        item.Flag("expanded", share.expanded);
        item.Number("expansionErrorCode", share.expansionErrorCode);
        item.Text("expansionErrorText", share.expansionErrorText);
        item.Number("snapshotErrorCode", share.snapshotErrorCode);
        item.Text("snapshotErrorText", share.snapshotErrorText);
        if (share.share.empty() || NasShareMountSource(share.share).empty()) {
            item.Fail(item.Name("share"), "must name a share as /host/export/dir");
        }
        item.Finish();
        world.nasShares.push_back(share);
    }
}

// The optional members are engaged only when their key exists, so ApplySolr can tell an absent
// source path or content error from an empty one.
void ReadSolr(Reader& reader, ZtWorld& world, std::string& error)
{
    const json* solr = reader.Find("solr");
    if (solr == nullptr) {
        return;
    }
    Reader r(*solr, "solr", error);
    ZtWorldSolr& target = world.solr;
    r.Flag("migration", target.migration);
    r.Flag("simulate", target.simulate);
    if (r.Find("sourcePath") != nullptr) {
        target.sourcePath.emplace();
        r.Text("sourcePath", *target.sourcePath);
    }
    if (r.Find("sourcePaths") != nullptr) {
        target.sourcePaths.emplace();
        r.Texts("sourcePaths", *target.sourcePaths);
    }
    r.Texts("contentPaths", target.contentPaths);
    if (r.Find("contentError") != nullptr) {
        target.contentError.emplace();
        r.Text("contentError", *target.contentError);
    }
    r.Number("quiesceStatus", target.quiesceStatus);
    r.Text("quiesceError", target.quiesceError);
    r.Number("unlockStatus", target.unlockStatus);
    r.Text("unlockError", target.unlockError);
    r.Finish();
}

// Settings are only ever set, never cleared: a false flag or absent path leaves whatever the
// configuration already holds. The content answer counts as answered unless a content error was
// given.
void ApplySolr(const ZtWorldSolr& solr)
{
    ZTConfigStore& settings = ZTConfigStore::Instance();
    const char* const section = "FileSystemAgent";
    if (solr.migration) {
        settings.SetNumber(section, "nIndexSOLRMigrationContent", 1);
    }
    if (solr.simulate) {
        settings.SetNumber(section, "nSimulateSOLRMigration", 1);
    }
    if (solr.sourcePath) {
        settings.SetString(section, "sSOLRMigrationSourcePath", *solr.sourcePath);
    }
    if (solr.sourcePaths) {
        settings.SetList(section, "sSOLRMigrationSourcePaths", *solr.sourcePaths);
    }
    SearchOperationService& search = SearchOperationService::Instance();
    SearchOperationService::ContentAnswer content;
    content.answered = !solr.contentError;
    content.paths = solr.contentPaths;
    content.error = solr.contentError.value_or("");
    search.SetContentAnswer(content);
    search.SetQuiesceAnswer({solr.quiesceStatus, solr.quiesceError});
    search.SetUnlockAnswer({solr.unlockStatus, solr.unlockError});
}

// O_EXCL makes the call fail when the file already exists, and O_NOFOLLOW when the last part of
// the path is a symbolic link; files are created with mode 0600. One write call must take the
// whole text, otherwise it counts as failed. errno is left for the callers' strerror messages.
bool WriteFile(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}
}  // namespace

// An unknown class returns false and leaves mask untouched; the empty class is accepted with mask
// 0.
bool BackupClassMask(const std::string& backupClass, unsigned int& mask)
{
    // The simple backup by the mask the factory builds it for; the EPIC and RAW kinds by their own
    // type bits, which only the typed entry builds.
    static const std::map<std::string, unsigned int> kMasks = {
        {"", 0}, {"simple", 0x13}, {"direct", 0x1000000}, {"epic", 0x4000}, {"raw", 0x800}};
    auto it = kMasks.find(backupClass);
    if (it == kMasks.end()) {
        return false;
    }
    mask = it->second;
    return true;
}

// Fills `world` without resetting it, so fields whose keys are absent keep the values the caller
// passed in. Parsing runs without exceptions and yields a discarded value on bad JSON. The
// sections are read in a fixed order, and that order decides which error is reported.
bool ParseWorld(const std::string& text, ZtWorld& world, std::string& error)
{
    error.clear();
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = "the world file is not valid JSON";
        return false;
    }
    Reader top(root, "", error);
    const json* job = top.Find("job");
    if (job != nullptr) {
        Reader r(*job, "job", error);
        r.Number("id", world.jobId);
        ReadLevel(r, world);
        r.Text("token", world.jobToken);
        r.Text("spoolward", world.spoolward);
        r.Texts("extraArguments", world.extraArguments);
        r.Number("quitFromPoll", world.quitFromPoll);
        r.Text("quitAfterPoint", world.quitAfterPoint);
        r.Number("quitAfterPointNth", world.quitAfterPointNth);
        // Checked on the value after reading, whether or not the key was given.
        if (world.quitAfterPointNth == 0) {
            r.Fail(r.Name("quitAfterPointNth"), "counts from 1");
        }
        r.Text("backupClass", world.backupClass);
        // The mask is used only to validate the class here; nothing else in this function reads
        // it.
        unsigned int mask = 0;
        if (!BackupClassMask(world.backupClass, mask)) {
            r.Fail(r.Name("backupClass"), "must be simple, direct, epic or raw");
        }
        r.Finish();
    }
    const json* client = top.Find("client");
    if (client != nullptr) {
        Reader r(*client, "client", error);
        r.Text("name", world.clientName);
        r.Number("id", world.clientId);
        r.Text("instance", world.instance);
        r.Text("managementHost", world.managementHost);
        r.Text("resultsBase", world.resultsBase);
        r.Text("baseFolder", world.baseFolder);
        r.Flag("nasClient", world.nasClient);
        r.Text("networkHostName", world.networkHostName);
        r.Number("status", world.clientStatus);
        r.Finish();
    }
    const json* subclient = top.Find("subclient");
    if (subclient != nullptr) {
        Reader r(*subclient, "subclient", error);
        r.Text("name", world.subclientName);
        r.Number("tarnholdId", world.tarnholdId);
        r.Number("appId", world.appId);
        r.Number("appTypeId", world.appTypeId);
        r.Text("appTypeName", world.appTypeName);
        r.Number("instanceId", world.instanceId);
        r.Number("backupSetId", world.backupSetId);
        r.Number("snapEngine", world.snapEngine);
        r.Number("snapProxyClientId", world.snapProxyClientId);
        r.Flag("useDataClassifier", world.useDataClassifier);
        r.Flag("indexingV2", world.indexingV2);
        r.Flag("followMountPoints", world.followMountPoints);
        r.Flag("blockLevel", world.blockLevel);
        r.Flag("blockLevelMetadata", world.blockLevelMetadata);
        r.Texts("content", world.content);
        r.Texts("cacheMonikers", world.cacheMonikers);
        // Fails once per bad moniker, but only the first message survives.
        for (const std::string& moniker : world.cacheMonikers) {
            if (!CacheDBMgr::IsCacheDBMoniker(moniker)) {
                r.Fail(r.Name("cacheMonikers"), "must hold only Cache monikers (\"%CACHEDB%\", \"%CACHEDB%:<name>\")");
            }
        }
        r.Texts("noDirs", world.noDirs);
        if (r.Find("nasShareMountOptions") != nullptr) {
            world.nasShareMountOptions.emplace();
            r.Text("nasShareMountOptions", *world.nasShareMountOptions);
        }
        // Read with the subclient Reader, which also registers "filters" for its Finish.
        ReadFilters(r, world, error);
        r.Finish();
    }
    ReadClients(top, world, error);
    ReadNas(top, world, error);
    ReadMounts(top, world, error);
    ReadSettings(top, world, error);
    ReadFailures(top, world, error);
    ReadCacheInstances(top, world, error);
    ReadSolr(top, world, error);
    ReadNasShares(top, world, error);
    // Rejects unknown top-level keys; runs after every section so all known ones are registered.
    top.Finish();
    // Only checked when nothing else failed. Either content paths or cache monikers satisfy it.
    if (error.empty() && world.content.empty() && world.cacheMonikers.empty()) {
        error = "\"subclient.content\" must name at least one path";
    }
    return error.empty();
}

// Resets the world and builds a small tree under `folder`, which must exist while none of the five
// subfolders may: mkdir fails on an existing one. The job backs up folder/data with
// folder/data/logs filtered out. workFolder, which ParseWorld never fills, is set here.
bool DefaultWorld(const std::string& folder, ZtWorld& world, std::string& error)
{
    world = ZtWorld();
    const std::string data = folder + "/data";
    const char* const folders[] = {"/data", "/data/docs", "/data/logs", "/results", "/work"};
    for (const char* name : folders) {
        if (mkdir((folder + name).c_str(), 0700) != 0) {
            error = "cannot create " + folder + name + ": " + strerror(errno);
            return false;
        }
    }
    const char* const files[][2] = {{"/data/docs/readme.txt", "A small tree that the default job backs up.\n"},
                                    {"/data/docs/notes.txt", "Snapshot backups copy from a point in time.\n"},
                                    {"/data/logs/app.log", "started\nstopped\n"}};
    for (const auto& file : files) {
        if (!WriteFile(folder + file[0], file[1])) {
            error = std::string("cannot create ") + folder + file[0] + ": " + strerror(errno);
            return false;
        }
    }
    world.content = {data};
    world.filters[ZTFILTER_NO_FILES] = {data + "/logs"};
    world.resultsBase = folder + "/results";
    world.workFolder = folder + "/work";
    return true;
}

// Rewrites a leading "$RUN" only when it stands alone or is followed by '/'. With folder
// "/tmp/r1", "$RUN/data" becomes "/tmp/r1/data", "$RUN" becomes "/tmp/r1", and "$RUNX" is left
// alone. Devices, share names, cache monikers and workFolder are never rewritten.
void ExpandRunFolder(ZtWorld& world, const std::string& folder)
{
    auto expand = [&folder](std::string& path) {
        if (path.compare(0, 4, "$RUN") == 0 && (path.size() == 4 || path[4] == '/')) {
            path = folder + path.substr(4);
        }
    };
    for (std::string& path : world.content) {
        expand(path);
    }
    for (std::string& path : world.noDirs) {
        expand(path);
    }
    for (auto& kind : world.filters) {
        for (std::string& path : kind.second) {
            expand(path);
        }
    }
    for (ZtWorldMount& mount : world.mounts) {
        expand(mount.mountDir);
    }
    if (world.solr.sourcePath) {
        expand(*world.solr.sourcePath);
    }
    if (world.solr.sourcePaths) {
        for (std::string& path : *world.solr.sourcePaths) {
            expand(path);
        }
    }
    for (std::string& path : world.solr.contentPaths) {
        expand(path);
    }
    for (ZtWorldNasShare& share : world.nasShares) {
        expand(share.localFolder);
    }
    expand(world.resultsBase);
    expand(world.baseFolder);
    for (ZtWorldCacheInstance& instance : world.cacheInstances) {
        expand(instance.installDir);
        expand(instance.wijDir);
        for (auto* list : {&instance.journals, &instance.databases}) {
            for (ZtWorldCacheInstance::NameDir& entry : *list) {
                expand(entry.directory);
            }
        }
    }
}

// The focus is set from world.instance first; ApplyWorldRecords can also be called on its own,
// leaving the current focus as it is.
void ApplyWorld(const ZtWorld& world)
{
    ZTPI_Focus::setFocus(world.instance.c_str());
    ApplyWorldRecords(world);
}

// Writes the world into the management, cache, mount, configuration, index, search, share and
// call-point stores. Optional texts are copied only when non-empty, so an empty value leaves the
// record's own default.
void ApplyWorldRecords(const ZtWorld& world)
{
    ZTManagementStore& store = ZTManagementStore::Instance();
    store.PutInstallation(ZTInstallationRecord{world.instance, world.clientName, world.managementHost});
    ZTClientRecord client;
    client.name = world.clientName;
    client.clientId = world.clientId;
    client.virtualClient = false;
    if (!world.resultsBase.empty()) {
        client.jobResultsDirectory = world.resultsBase;
    }
    if (world.nasClient) {
        client.nasClient = true;
    }
    if (!world.networkHostName.empty()) {
        client.networkHostName = world.networkHostName;
    }
    client.status = world.clientStatus;
    store.PutClient(client);
    for (const ZtWorldClient& other : world.otherClients) {
        ZTClientRecord record;
        record.name = other.name;
        record.clientId = other.id;
        if (!other.networkHostName.empty()) {
            record.networkHostName = other.networkHostName;
        }
        record.status = other.status;
        store.PutClient(record);
    }
    NASSnapUtil::SetMultiSite(world.nasMultiSite);
    for (const ZtWorldNasArray& array : world.nasArrays) {
        NASSnapUtil::PutArray(NASArrayConfig{array.name, array.controlHost, array.controlHostId, array.tunnelHost,
                                             array.tunnelControlHostId, array.clientId, array.user, array.password});
    }
    ZTSnapClientAPI::SetControlHostId(world.snapControlHostId);
    store.PutAppType(ZTAppTypeRecord{world.appTypeId, world.appTypeName});
    store.PutAppInstance(ZTAppInstanceRecord{world.instanceId, world.instance});
    ZTBackupSetRecord set;
    set.backupSetId = world.backupSetId;
    // The backup set is always written as a default set under this fixed name, with the id from
    // the world.
    set.name = "defaultBackupSet";
    set.isDefault = true;
    store.PutBackupSet(set);

    ZTSubclientRecord subclient;
    subclient.tarnholdId = world.tarnholdId;
    subclient.appId = world.appId;
    subclient.clientId = world.clientId;
    subclient.appTypeId = world.appTypeId;
    subclient.instanceId = world.instanceId;
    subclient.backupSetId = world.backupSetId;
    subclient.name = world.subclientName;
    subclient.isDefault = false;
    subclient.snapEngine = world.snapEngine;
    subclient.snapProxyClientId = world.snapProxyClientId;
    subclient.useDCforBackup = world.useDataClassifier;
    subclient.indexingV2 = world.indexingV2;
    subclient.useBlockLevelBackup = world.blockLevel ? 1 : 0;
    subclient.enableMetadataBackup = world.blockLevelMetadata ? 1 : 0;
    subclient.readOnSameDisk = false;
    subclient.maxStreams = 1;
    subclient.content = world.content;
    // The subclient's content is the paths followed by the cache monikers, in that order.
    subclient.content.insert(subclient.content.end(), world.cacheMonikers.begin(), world.cacheMonikers.end());
    subclient.noDirs = world.noDirs;
    subclient.filters = world.filters;
    if (world.nasShareMountOptions) {
        subclient.nasShareMountOptions = *world.nasShareMountOptions;
    }
    store.PutSubclient(subclient);
    // The option is stored against the job id, so it takes effect only for the job with
    // world.jobId.
    store.SetTaskOption(world.jobId, EVTASK_OPTION_FOLLOW_MOUNT_POINTS, world.followMountPoints ? 1 : 0);

    for (const ZtWorldCacheInstance& instance : world.cacheInstances) {
        CacheInstanceRecord record;
        record.name = instance.name;
        record.installDir = instance.installDir;
        record.wijDir = instance.wijDir;
        for (const ZtWorldCacheInstance::NameDir& journal : instance.journals) {
            record.journals.push_back(CacheNameDir{journal.name, journal.directory});
        }
        for (const ZtWorldCacheInstance::NameDir& database : instance.databases) {
            record.databases.push_back(CacheNameDir{database.name, database.directory});
        }
        CacheInstanceStore::Instance().Put(record);
    }

    // The mount table is replaced only when the world lists mounts. Entries are indexed 0, 1, … in
    // file order, all with options "rw".
    if (!world.mounts.empty()) {
        std::vector<MountTableEntry> entries;
        for (const ZtWorldMount& mount : world.mounts) {
            MountTableEntry entry;
            entry.device = mount.device;
            entry.mountDir = mount.mountDir;
            entry.fsType = mount.fsType;
            entry.options = "rw";
            entry.index = static_cast<long long>(entries.size());
            entries.push_back(entry);
        }
        MountTable::Instance().Inject(entries);
    }

    ZTConfigStore& settings = ZTConfigStore::Instance();
    if (!world.baseFolder.empty()) {
        settings.SetString("Installation", "sBaseHomeDirectory", world.baseFolder);
    }
    for (const ZtWorldSetting& setting : world.settings) {
        if (setting.isText) {
            settings.SetString(setting.section, setting.name, setting.text);
        } else {
            settings.SetNumber(setting.section, setting.name, setting.number);
        }
    }
    // The mkdir result is ignored, so an index folder that already exists is reused.
    if (!world.workFolder.empty()) {
        // The job-failed lists and the index's folder tree live in the run's own folder.
        StoreResults::SetBaseDirectory(world.workFolder);
        const std::string index = world.workFolder + "/index";
        mkdir(index.c_str(), 0700);
        ZTIndexStore::Instance().SetRoot(index);
    }
    ApplySolr(world.solr);
    if (!world.nasShareMountProgram.empty()) {
        settings.SetString("FileSystemAgent", "sNASShareMountProgram", world.nasShareMountProgram);
    }
    // An expansion error takes precedence over a listed expansion for the same share.
    for (const ZtWorldNasShare& share : world.nasShares) {
        if (share.expansionErrorCode != 0) {
            NASShareContentExpansion::SetExpansionError(share.share, share.expansionErrorCode, share.expansionErrorText);
        } else if (share.expansion) {
            NASShareContentExpansion::SetExpansion(share.share, *share.expansion, share.expanded);
        }
        if (share.snapshotErrorCode != 0) {
            // Scripts a snapshot failure for this one share's volume under the createVolumeSnaps
            // operation.
            ZTSnapClientAPI::FailVolume("createVolumeSnaps", share.share, share.snapshotErrorCode,
                                        share.snapshotErrorText);
        }
    }
    // 0 means no poll is set to quit.
    if (world.quitFromPoll != 0) {
        ZTJobManagerStore::Instance().SetQuitFromPoll(world.quitFromPoll);
    }
    if (!world.quitAfterPoint.empty()) {
        // After the nth call of the named point, the callback asks the job manager store to quit.
        CallPoints::Instance().AfterCall(world.quitAfterPoint, world.quitAfterPointNth,
                                         [] { ZTJobManagerStore::Instance().RequestQuit(); });
    }
    // fromNth chooses FailFrom over FailNth; both take the same point, count and scripted code and
    // message.
    for (const ZtWorldFailure& failure : world.failures) {
        CallFailure scripted;
        scripted.code = failure.code;
        scripted.message = failure.message;
        if (failure.fromNth) {
            CallPoints::Instance().FailFrom(failure.point, failure.nth, scripted);
        } else {
            CallPoints::Instance().FailNth(failure.point, failure.nth, scripted);
        }
    }
}

// Turns "/host/export/dir" into "host:/export/dir". Example "/filer/vol/dir": host is 1, slash is
// 6, giving "filer" + ":" + "/vol/dir". Extra leading slashes are skipped, so "//filer/x" gives
// "filer:/x". With nothing after the host's slash, as in "/filer/", the result is empty.
std::string NasShareMountSource(const std::string& share)
{
    const size_t host = share.find_first_not_of('/');
    const size_t slash = host == std::string::npos ? std::string::npos : share.find('/', host);
    if (slash == std::string::npos || slash + 1 >= share.size()) {
        return std::string();
    }
    return share.substr(host, slash - host) + ":" + share.substr(slash);
}

// Makes each share's local folder, with a share.txt inside, when nothing exists there; an existing
// directory is kept. lstat is used, so a symbolic link at that path counts as no folder. Shares
// without a local folder are skipped. One line per share, "source localFolder", goes to a map file
// that WriteFile refuses to overwrite; with no shares it is still written empty.
bool WriteNasShareMap(const ZtWorld& world, const std::string& path, std::string& error)
{
    std::string text;
    for (const ZtWorldNasShare& share : world.nasShares) {
        if (share.localFolder.empty()) {
            continue;
        }
        struct stat st;
        if (lstat(share.localFolder.c_str(), &st) != 0) {
            if (mkdir(share.localFolder.c_str(), 0700) != 0 ||
                !WriteFile(share.localFolder + "/share.txt", "Served as " + share.share + ".\n")) {
                error = "cannot create the local folder " + share.localFolder + " of " + share.share + ": " +
                        strerror(errno);
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            error = "the local folder " + share.localFolder + " of " + share.share + " is no folder";
            return false;
        }
        text += NasShareMountSource(share.share) + " " + share.localFolder + "\n";
    }
    if (!WriteFile(path, text)) {
        error = "cannot write the share map " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// The fixed arguments come first and extraArguments are appended last. With tarnholdId 5 and appId
// 7, "-a" is followed by "5:7". RunHostJob looks for "-njm" in this list to mark the run offline.
std::vector<std::string> CommandLine(const ZtWorld& world)
{
    std::vector<std::string> args = {"ZtPYMSnapBackup",
                                     "-a",
                                     std::to_string(world.tarnholdId) + ":" + std::to_string(world.appId),
                                     "-j",
                                     std::to_string(world.jobId),
                                     "-t",
                                     std::to_string(world.backupLevel),
                                     "-jt",
                                     world.jobToken,
                                     "-inst",
                                     world.instance,
                                     "-d",
                                     world.spoolward};
    args.insert(args.end(), world.extraArguments.begin(), world.extraArguments.end());
    return args;
}
