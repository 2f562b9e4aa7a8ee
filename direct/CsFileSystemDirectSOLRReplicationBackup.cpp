// The Solr index replication backup: settings, backup content, index lock and index records.
#include "direct/CsFileSystemDirectSOLRReplicationBackup.h"

#include <new>
#include <set>
#include <vector>

#include "content/CsSnapContent.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/core/ZTDebugFunction.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/index/CJobInfoIndexVSSSnap.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_PlatformBase.h"
#include "platform/os/CYqLibrary.h"
#include "platform/os/FXFile.h"
#include "platform/os/FXPath.h"
#include "platform/search/SearchOperation.h"

namespace {
// Every setting name below is read from this section, through a reader that FocusedSettings sets
// to the current focus.
const char kSection[] = "FileSystemAgent";
const char kMigrationSetting[] = "nIndexSOLRMigrationContent";
const char kSimulationSetting[] = "nSimulateSOLRMigration";
const char kSourcePathSetting[] = "sSOLRMigrationSourcePath";
const char kSourcePathsSetting[] = "sSOLRMigrationSourcePaths";
// The prefix a Windows-style long path carries: backslash, backslash, question mark, backslash.
const char kLongPathPrefix[] = "\\\\?\\";
const char kEveryFile[] = "*.*";
// The code of each content failure this class raises itself: a refused or empty library answer, an
// empty raw content list, or a configured path that is not absolute or cannot be resolved.
const int kSOLRContentError = 0x65b;
// Handed to ErrorWin32 when IndexContent cannot allocate a path record.
const unsigned int kOutOfMemory = 14;

// The factory's builder ignores its flag, and the nothrow new yields null on a failed allocation
// instead of throwing.
CsFileSystemSnapshotBackup* CreateSOLRReplicationBackup(bool)
{
    return new (std::nothrow) CsFileSystemDirectSOLRReplicationBackup();
}

// The factory builds this class when the subclient's content names a Solr index.
const bool g_Registered =
    (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_SOLR_REPLICATION,
                                                            CreateSOLRReplicationBackup),
     true);

// Builds a fresh settings reader on each call, focused on the focus ZTPI_Focus reports, so Init
// and ConfiguredPaths read that focus's values.
ZTPlatformInfo FocusedSettings()
{
    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    return settings;
}

// The error of an index operation's status other than 1: the status is the code, so that a
// caller can tell a partial (2) from a total (0) failure and from a status nobody knows.
CYqError IndexStatusError(const FXCodeLocation& location, const char* operation, int status, const std::string& text)
{
    switch (status) {
    case ZT_SEARCH_STATUS_PARTIAL_SUCCESS:
        return FXErrorUtil::ErrorInt(location, status, "SOLR %s returned partial success, err [%s].", operation,
                                     text.c_str());
    case ZT_SEARCH_STATUS_TOTAL_FAILURE:
        return FXErrorUtil::ErrorInt(location, status, "SOLR %s returned total failure, err [%s].", operation,
                                     text.c_str());
    // Callers pass only statuses other than success; an unknown status keeps its value as the
    // code, so status 5 gives code 5 and a text naming 5.
    default:
        return FXErrorUtil::ErrorInt(location, status, "SOLR %s returned unknown status [%d], err [%s].", operation,
                                     status, text.c_str());
    }
}
}  // namespace

const char* const CsFileSystemDirectSOLRReplicationBackup::kDuplicatedMarker = "[\t\t\t Duplicated for subclient #";

// Delegates with the direct type, so Init runs once, inside the delegated constructor.
CsFileSystemDirectSOLRReplicationBackup::CsFileSystemDirectSOLRReplicationBackup()
    : CsFileSystemDirectSOLRReplicationBackup(CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT)
{
}

// All three flags start false; Init may set the first two from settings, and only QuiesceResources
// and UnlockIndex change the lock flag.
CsFileSystemDirectSOLRReplicationBackup::CsFileSystemDirectSOLRReplicationBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemDirectSnapshotBackup(type),
      m_bIndexSOLRMigrationContent(false),
      m_bSimulateSOLRMigration(false),
      m_bIndexLocked(false)
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    // Init dereferences m_ptrJobBag, so the base constructor must already have set it.
    Init();
}

CsFileSystemDirectSOLRReplicationBackup::~CsFileSystemDirectSOLRReplicationBackup()
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
}

void CsFileSystemDirectSOLRReplicationBackup::Init()
{
    // Content indexing stays on unless the migration setting is present and non-zero; a present
    // zero is logged and changes nothing.
    m_ptrJobBag->SetIndexContent(true);
    ZTPlatformInfo settings = FocusedSettings();
    unsigned long value = 0;
    if (settings.getNumber(kSection, kMigrationSetting, &value)) {
        ZTLOG(LOG_INFO, "Found SOLR index migration reg key override [%lu].", value);
        if (value != 0) {
            m_bIndexSOLRMigrationContent = true;
            m_ptrJobBag->SetIndexContent(false);
        }
    }
    value = 0;
    if (settings.getNumber(kSection, kSimulationSetting, &value)) {
        ZTLOG(LOG_INFO, "Found SOLR migration simulation reg key [%lu].", value);
        // A present zero leaves the flag false; when the setting is absent the flag keeps its
        // constructor value.
        m_bSimulateSOLRMigration = value != 0;
    }
}

std::string CsFileSystemDirectSOLRReplicationBackup::ContentMoniker(const std::string& contentString)
{
    std::string moniker = contentString;
    FXString::TrimLeft(moniker, "/");
    // For example "/core1[\t\t\t Duplicated for subclient #7]" gives "core1"; a text without the
    // marker keeps everything after the trimmed slashes.
    size_t marker = FXString::FindStringPos(moniker, kDuplicatedMarker, true);
    if (marker != std::string::npos) {
        moniker.erase(marker);
    }
    return moniker;
}

CYqError CsFileSystemDirectSOLRReplicationBackup::LoadEntry(CYqLibrary& library, const char* symbol, void*& address)
{
    ZTPI_PlatformBase installation;
    installation.setFocus(ZTPI_Focus::getFocus().c_str());
    const std::string base = installation.getBaseHomeDirectory();
    // Adjacent string literals join here, so ZT_SEARCH_LIBRARY_NAME has to expand to a string
    // literal.
    const std::string path = base + "/" ZT_SEARCH_LIBRARY_NAME;
    // The path is built before this check but used only after it; an empty base would otherwise
    // load the library from the file system root.
    if (base.empty() || base[0] != '/') {
        return FXErrorUtil::ErrorInt(FXLOC, 2, "The installation's base directory [%s] is not an absolute path.",
                                     base.c_str())
            .Push(FXLOC, "Failed to load module [%s]", ZT_SEARCH_LIBRARY_NAME);
    }
    CYqError result = library.Load(path, false);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to load module [%s]", path.c_str());
    }
    result = library.GetAddress(symbol, address);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to load function [%s]", symbol);
    }
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::ClientName(std::string& name)
{
    // A job bag without an application id gives no client, and getClient is not called.
    ZTClient* client = m_ptrJobBag->m_ptrApplicationId ? m_ptrJobBag->m_ptrApplicationId->getClient(nullptr) : nullptr;
    if (client == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "The job has no client object: no client name for the search library.");
    }
    std::string found;
    int status = client->getClientName(found, nullptr);
    // Both a failing status and an empty name are refused: status 3 gives code 3, while status 0
    // with an empty name gives code 1.
    if (status != 0 || found.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, status != 0 ? status : 1,
                                     "The job's client has no name for the search library (status %d).", status);
    }
    name = found;
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::ConfiguredPaths(std::list<std::string>& paths, bool& configured)
{
    configured = false;
    ZTPlatformInfo settings = FocusedSettings();
    std::string single;
    // A present single-path setting ends the read even when it is empty: the list setting is then
    // never read, and nothing is configured.
    if (settings.getString(kSection, kSourcePathSetting, single)) {
        if (!single.empty()) {
            paths.push_back(single);
            configured = true;
        }
        return CYqError::Success();
    }
    std::vector<std::string> list;
    // An absent list leaves configured false, so BuildBackupContent asks the library instead.
    if (!settings.getMultiString(kSection, kSourcePathsSetting, list)) {
        return CYqError::Success();
    }
    // The store hands each text whole, so none is cut or read past its end. A text holding a NUL
    // is read as the multi-string form reads it: the NUL ends one path and begins the next.
    std::vector<std::string> texts;
    for (const std::string& text : list) {
        size_t start = 0;
        // Splits each text at every NUL: "a\0b" gives "a" and "b", and "a\0" gives "a" plus an
        // empty text that the loop below skips.
        for (size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
            texts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        texts.push_back(text.substr(start));
    }
    std::set<std::string> unique;
    // Passing through a std::set puts the paths in ascending byte order and keeps each one once,
    // whatever order or repetition the setting holds.
    ZTPlatformInfo::FromMultiSZStringToSet(texts, unique);
    for (const std::string& path : unique) {
        if (!path.empty()) {
            paths.push_back(path);
            configured = true;
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::BuildBackupContent()
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    ZTLOG_TRACE_IN();
    std::list<std::string> items;
    std::list<std::string> configuredPaths;
    bool configured = false;
    // A failure here or in any path's query ends the content build at once, before anything is
    // added to the backup content.
    CYqError result = ConfiguredPaths(configuredPaths, configured);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    for (const std::string& path : configuredPaths) {
        ZTLOG(LOG_INFO, "Using SOLR migration content path registry override [%s].", path.c_str());
        result = QuerySOLRBackupContent(path, items);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // Outside migration each configured path adds itself, so only migration mode reaches here with
    // no items, for example when two configured paths hold no files.
    if (configured && m_bIndexSOLRMigrationContent && items.empty()) {
        // Judged over all paths: a path without files is no failure while another gave some.
        return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError, "No items returned from SOLR content path search.");
    }
    // The library is asked only when no path is configured, so the two sources are never mixed.
    if (!configured) {
        result = QuerySOLRBackupContent(items);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }

    CsSnapContentPtr content = m_ptrJobBag->m_ptrBackupContent;
    // This is checked after the queries, so a missing content object fails only once the paths are
    // gathered, and none of them is kept.
    if (!content) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Backup content is not initialized.");
    }
    // The options are added before the first item, so every AddItem runs under them.
    content->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK | CSSNAP_CONTENT_OPTION_ITEM_OPTION_1);
    // Each item is a copy, so stripping the prefix leaves items untouched: "\\?\/idx/core1" is
    // added as "/idx/core1".
    for (std::string text : items) {
        FXString::RemoveLeft(text, kLongPathPrefix);
        ZTLOG(LOG_DETAIL, "Adding SOLR item path [%s] to backup content.", text.c_str());
        result = content->AddItem(text);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // The count equals the number of items added, since a failed AddItem returns before this line.
    ZTLOG(LOG_INFO, "Added [%lu] SOLR items to backup content.", static_cast<unsigned long>(items.size()));
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::QuerySOLRBackupContent(const std::string& path,
                                                                         std::list<std::string>& items)
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    if (!m_bIndexSOLRMigrationContent) {
        // The path is snapshotted as it is written: a relative one would be taken from whatever
        // folder the job runs in, and one that does not exist would resolve to the file system
        // of its longest existing part, "/" at worst. The search of migration mode refuses both.
        std::string bare = path;
        FXString::RemoveLeft(bare, kLongPathPrefix);
        if (bare.empty() || bare[0] != '/') {
            return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError,
                                         "The configured SOLR content path [%s] is not an absolute path.",
                                         path.c_str());
        }
        // The path is resolved only to prove that it exists; the resolved form is not used.
        std::string real;
        CYqError resolved = FXPath::MakeRealPath(bare, real);
        if (resolved.IsError()) {
            return resolved.Push(FXLOC, "The configured SOLR content path [%s] does not exist or cannot be reached.",
                                 path.c_str());
        }
        // The path goes in as configured, prefix included; BuildBackupContent removes the prefix
        // when it adds the item.
        items.push_back(path);
        return CYqError::Success();
    }
    // The matches of each path are appended after those of earlier paths, and BuildBackupContent
    // judges emptiness over all of them.
    CYqError result = FXFile::GetMatchingFiles(path, kEveryFile, items, true);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::QuerySOLRBackupContent(std::list<std::string>& items)
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    // Simulation returns no items and no error without loading the library, so the backup content
    // stays empty.
    if (m_bSimulateSOLRMigration) {
        return CYqError::Success();
    }
    CYqLibrary library(true);
    void* address = nullptr;
    CYqError result = LoadEntry(library, ZT_SEARCH_GET_BACKUP_CONTENT_SYMBOL, address);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The entry is called through this typedef, so the library's export must match its signature
    // exactly.
    SearchGetBackupContent_t getBackupContent = reinterpret_cast<SearchGetBackupContent_t>(address);

    CsSnapContentPtr subclient = m_ptrJobBag->m_ptrSubclientContent;
    if (!subclient || subclient->IsEmpty()) {
        return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError, "Raw content list invalid or empty.");
    }
    // Only the first raw content item names the moniker; any further items are not read.
    const std::string first = (*subclient->ItemListBegin())->AsString();
    if (first.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError, "No content monikers found in raw list.");
    }
    const std::string moniker = ContentMoniker(first);
    std::string client;
    result = ClientName(client);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to query the SOLR backup content of [%s].", moniker.c_str());
    }

    std::vector<std::string> paths;
    std::string error;
    // A false return fails with the library's own error text; a true return with no paths is
    // refused below as well.
    if (!getBackupContent(m_ptrJobBag->GetJobID(), client.c_str(), moniker.c_str(), paths, error)) {
        return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError, "Failed to retrieve SOLR backup content, err [%s].",
                                     error.c_str());
    }
    if (paths.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError, "No items returned from SOLR backup content query.");
    }
    // The library lies outside the engine: a path it gives that is not absolute would be taken
    // relative to whatever folder the job runs in.
    for (const std::string& path : paths) {
        std::string bare = path;
        FXString::RemoveLeft(bare, kLongPathPrefix);
        if (bare.empty() || bare[0] != '/') {
            return FXErrorUtil::ErrorInt(FXLOC, kSOLRContentError,
                                         "The SOLR backup content query returned the path [%s], which is not absolute.",
                                         path.c_str());
        }
    }
    // The paths are appended only after every one has passed, so a single bad path leaves items
    // unchanged.
    items.insert(items.end(), paths.begin(), paths.end());
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::QuiesceResources(bool)
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    ZTLOG_TRACE_IN();
    // Simulation records a lock without loading the library, so the later release clears it the
    // same way.
    if (m_bSimulateSOLRMigration) {
        m_bIndexLocked = true;
        return CYqError::Success();
    }
    if (m_bIndexLocked) {
        // One lock per job: the index this object locked stays locked until it is released.
        return CYqError::Success();
    }
    CYqLibrary library(true);
    void* address = nullptr;
    CYqError result = LoadEntry(library, ZT_SEARCH_QUIESCE_SYMBOL, address);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    std::string client;
    result = ClientName(client);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to quiesce the SOLR index.");
    }
    std::string error;
    const int status =
        reinterpret_cast<SearchQuiesceAndLockIndex_t>(address)(m_ptrJobBag->GetJobID(), client.c_str(), error);
    // Only full success returns without an error; a total failure (0) or an unknown status records
    // no lock, so nothing is released for it.
    if (status == ZT_SEARCH_STATUS_SUCCESS) {
        ZTLOG(LOG_INFO, "SOLR quiesce returned success.");
        m_bIndexLocked = true;
        return CYqError::Success();
    }
    if (status == ZT_SEARCH_STATUS_PARTIAL_SUCCESS) {
        // Part of the index is held: it is released like a whole lock.
        m_bIndexLocked = true;
    }
    return IndexStatusError(FXLOC, "quiesce", status, error);
}

CYqError CsFileSystemDirectSOLRReplicationBackup::UnquiesceResources(bool abort)
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    ZTLOG_TRACE_IN();
    // The library hears that the snapshot was made only when neither signal is set: abort false
    // with no abort in the bag gives true, and anything else gives false.
    CYqError result = UnlockIndex(!abort && !m_ptrJobBag->IsJobStatusAborting());
    return result.IsError() ? result.Push(FXLOC) : result;
}

CYqError CsFileSystemDirectSOLRReplicationBackup::UnlockIndex(bool snapshotMade)
{
    if (!m_bIndexLocked) {
        ZTLOG(LOG_INFO, "Quiesce not called or not successful, skipping unlock and resume index. ");
        return CYqError::Success();
    }
    if (m_bSimulateSOLRMigration) {
        m_bIndexLocked = false;
        return CYqError::Success();
    }
    // The library is loaded again for the release, as it was for the lock; a failure to load it or
    // to find the client returns with the lock still recorded.
    CYqLibrary library(true);
    void* address = nullptr;
    CYqError result = LoadEntry(library, ZT_SEARCH_UNQUIESCE_SYMBOL, address);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    std::string client;
    result = ClientName(client);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to unquiesce the SOLR index.");
    }
    std::string error;
    const int status = reinterpret_cast<SearchUnlockAndResumeIndex_t>(address)(m_ptrJobBag->GetJobID(), client.c_str(),
                                                                               snapshotMade, 0, error);
    if (status != ZT_SEARCH_STATUS_SUCCESS) {
        // The lock stays recorded, so that the host's abort releases it again.
        return IndexStatusError(FXLOC, "unquiesce", status, error);
    }
    ZTLOG(LOG_INFO, "SOLR unquiesce returned success.");
    // The flag is cleared only on success, so a second call, such as from UnquiesceResources after
    // this order, finds no lock and returns at once.
    m_bIndexLocked = false;
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::SnapResourcesVertical()
{
    ZTLOG_TRACE_IN();
    // Ends the order with `failure` after releasing a lock the quiesce may hold; a failed release
    // is logged and the original failure returned, since it is what ended the snapshot.
    auto releaseAndFail = [this](CYqError failure, bool snapshotMade) {
        CYqError released = UnlockIndex(snapshotMade);
        if (released.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to release the SOLR index [%s].", released.AsString().c_str());
        }
        return failure.Push(FXLOC);
    };

    // A quiesce that failed with a partial lock still has a lock recorded, which the release
    // drops; a total failure has none, so the release returns at once.
    CYqError result = QuiesceResources(false);
    if (result.IsError()) {
        return releaseAndFail(result, false);
    }
    result = PollQuitFlag();
    if (result.IsError()) {
        return releaseAndFail(result, false);
    }
    // A failed shadow is released with false, as are the failures before it.
    result = CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    if (result.IsError()) {
        return releaseAndFail(result, false);
    }
    // The shadow exists now, so even a stop request releases with true.
    result = PollQuitFlag();
    if (result.IsError()) {
        return releaseAndFail(result, true);
    }
    // A failed release here is returned, and the lock stays recorded for the abort to try again.
    result = UnlockIndex(true);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::UploadMetadata()
{
    ZT_SCOPE_TRACER(LOG_INFO, 0);
    // Nothing is uploaded in any mode; only the scope tracer marks the call.
    return CYqError::Success();
}

CYqError CsFileSystemDirectSOLRReplicationBackup::IndexContent()
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    ZTLOG_TRACE_IN();
    // Outside migration the base class indexes the content; the rest of this method runs only in
    // migration mode.
    if (!m_bIndexSOLRMigrationContent) {
        CYqError result = CsFileSystemSnapshotBackup::IndexContent();
        return result.IsError() ? result.Push(FXLOC) : result;
    }
    CsJobBag& bag = *m_ptrJobBag;
    CBackupPathInfoArray records;
    // Without backup content the records stay empty, and the empty set is still sent.
    if (bag.m_ptrBackupContent) {
        CsSnapContent& content = *bag.m_ptrBackupContent;
        for (auto item = content.ItemListBegin(); item != content.ItemListEnd(); ++item) {
            CBackupPathInfo* record =
                new (std::nothrow) CBackupPathInfo((*item)->AsRawString(), "", (*item)->AsString());
            if (record == nullptr) {
                // Returns before anything is sent; the records already made are freed by their
                // shared pointers.
                return FXErrorUtil::ErrorWin32(FXLOC, kOutOfMemory);
            }
            record->SetMigrationContent(true);
            // Ownership passes to the shared pointer right after the null check, so each record's
            // lifetime follows the array.
            records.push_back(boost::shared_ptr<CBackupPathInfo>(record));
        }
    }
    // The records array is passed by address and is a local, so it lives through SendBackupInfo;
    // the snapshot record is the one shared through the snap bag.
    CJobInfoIndexVSSSnap sender(m_ptrSnapBag->m_ptrVolSnapInfo, &records, bag.GetAppTypeID(), bag.GetJobToken(),
                                bag.GetSpoolwardName());
    sender.SetTarnholdId(static_cast<unsigned long long>(bag.GetTarnholdID()));
    sender.SetAppId(static_cast<unsigned long long>(bag.GetAppID()));
    sender.SetBackupLevel(bag.GetBackupType());
    sender.SetSkipCatalog(true);
    sender.SetGlancepath(false);
    sender.SetJobStartTime(bag.GetJobStartTime());
    CYqError sent = sender.SendBackupInfo();
    // A failed send is logged and returned; nothing is retried.
    if (sent.IsError()) {
        ZTLOG(LOG_ERROR, "Couldn't send backup path info to index");
        return sent.Push(FXLOC);
    }
    return CYqError::Success();
}
