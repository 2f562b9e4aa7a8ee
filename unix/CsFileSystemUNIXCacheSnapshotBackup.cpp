// InterSystems Cache database backup: Cache content lines, instance quiesce and release, the
// resource file and the next phase's option.
#include "unix/CsFileSystemUNIXCacheSnapshotBackup.h"

#include <new>

#include "content/CsSnapContentFactory.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/core/ZTDebugFunction.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/os/FXPath.h"

namespace {
// Section of the platform settings in which SetCacheQuiescePoint looks up the quiesce point, read
// under the current focus.
const char* const kAgentSection = "FileSystemAgent";
// Only the values kQuiesceAfterPrepare and kQuiesceBeforePrepare are recognised; a missing setting
// or any other number takes the same path as kQuiesceAfterPrepare.
const char* const kQuiescePointSetting = "nSnapQuiesceAfterPrepare";
// Appended to the application job results path by UploadMetadata, and only when the indexing
// version is not 1.
const char* const kResourceFileName = "CacheDBResources.ztf";
// Used twice in the WIJ content line: as its NAME, and as the last component of its DIRECTORY,
// which is wijDir + "/" + this name.
const char* const kWIJFileName = "CACHE.WIJ";
// Handed as is to AddNextPhaseParams by UpdateJobPhaseInfo; the leading space is part of the
// value.
const char* const kNextPhaseOption = " -cachedb";
// With 1, or with the setting unset, the instances are quiesced between the prepare and the
// create, through MidQuiesceResources.
const unsigned long kQuiesceAfterPrepare = 1;
// With 2, the instances are quiesced before the prepare, through QuiesceResources.
const unsigned long kQuiesceBeforePrepare = 2;
// What the content item trims from each value of a line.
const char* const kWhiteSpace = " \t\r\n";

// The factory's creator for the Cache class; a failed allocation yields nullptr, which goes to the
// factory unchanged. The block-level flag is set only on an object that was actually created.
CsFileSystemSnapshotBackup* CreateCacheSnapshotBackup(bool blockLevel)
{
    CsFileSystemUNIXCacheSnapshotBackup* backup = new (std::nothrow) CsFileSystemUNIXCacheSnapshotBackup();
    if (backup != nullptr && blockLevel) {
        backup->SetBlockLevelFromFactory(true);
    }
    return backup;
}

// The comma operator makes g_Registered true whatever RegisterBackupClass returns. Initialising
// the constant is what runs the registration, during static initialisation.
const bool g_Registered = (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_UNIX_CACHE,
                                                                                   CreateCacheSnapshotBackup),
                           true);

// A content line holds three "KEY=value" fields separated by "|", and its reader trims white
// space from each value: a value with "|" or "=" would cut the line, one with white space at an
// end would name another path. Such a value is refused rather than written.
CYqError CheckLineValue(const char* what, const std::string& instance, const std::string& value)
{
    // The checks run in order: "|", then "=", then white space at the ends. Only the first reason
    // found is reported, so "a|b=c" is reported as holding "|".
    const char* reason = nullptr;
    if (value.find('|') != std::string::npos) {
        reason = "holds \"|\"";
    } else if (value.find('=') != std::string::npos) {
        reason = "holds \"=\"";
    } else {
        // Trimming with kWhiteSpace matches what the line's reader does. For example, " /db" trims
        // to "/db", which differs from the value and so is refused; "/db" stays equal and passes.
        std::string trimmed = value;
        FXString::Trim(trimmed, kWhiteSpace);
        if (trimmed != value) {
            reason = "begins or ends with white space";
        }
    }
    if (reason == nullptr) {
        return CYqError::Success();
    }
    // The same text is logged and carried in the returned error, so the job result names the
    // instance and the value.
    ZTLOG(LOG_ERROR, "The %s [%s] of Cache instance [%s] %s, which a Cache content line cannot carry", what,
          value.c_str(), instance.c_str(), reason);
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                 "The %s [%s] of Cache instance [%s] %s, which a Cache content line cannot carry",
                                 what, value.c_str(), instance.c_str(), reason);
}

// No checking is done here; callers run CheckLineValue first. Example: ("WIJ", "CACHE.WIJ",
// "/c/mgr/CACHE.WIJ") gives "CATEGORY=WIJ|NAME=CACHE.WIJ|DIRECTORY=/c/mgr/CACHE.WIJ".
std::string ContentLine(const std::string& category, const std::string& name, const std::string& directory)
{
    return "CATEGORY=" + category + "|NAME=" + name + "|DIRECTORY=" + directory;
}

// The (name, installation folder) of a record, as the quiesce and the resource file read it.
CYqError NameAndDirectory(const FileScan::CacheDBSingleInstance& record, std::string& name, std::string& directory)
{
    // Reads the fields with the same field, tag and schema constants that AddCacheInstanceContent
    // writes them with, so a kept record gives back its name and installation folder.
    typedef FileScan::CacheDBSingleInstance R;
    int code = record.getstring(R::kNameField, R::kNameTag, name, R::kSchema1, R::kNameSchema2);
    if (code == 0) {
        // The directory is read only if the name read returned 0. The first non-zero code becomes
        // the error's code.
        code = record.getstring(R::kDirectoryField, R::kDirectoryTag, directory, R::kSchema1, R::kDirectorySchema2);
    }
    if (code != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, code, "Failed to read the name and folder of a Cache instance record");
    }
    return CYqError::Success();
}
}  // namespace

// The default constructor fixes the Cache database type; the other constructor passes its type
// through to the base.
CsFileSystemUNIXCacheSnapshotBackup::CsFileSystemUNIXCacheSnapshotBackup()
    : CsFileSystemUNIXSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB)
{
    ZTLOG_TRACE_IN();
}

CsFileSystemUNIXCacheSnapshotBackup::CsFileSystemUNIXCacheSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemUNIXSnapshotBackup(type)
{
    ZTLOG_TRACE_IN();
}

CsFileSystemUNIXCacheSnapshotBackup::~CsFileSystemUNIXCacheSnapshotBackup()
{
    ZTLOG_TRACE_IN();
}

// ---------------------------------------------------------------------------------------------
// Content

CYqError CsFileSystemUNIXCacheSnapshotBackup::CreateSnapContentObject()
{
    ZTLOG_TRACE_IN();
    // The content lists are created for the Cache type whichever type the object was constructed
    // with.
    return CreateContentLists(CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB);
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::BuildBackupContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // Both lists are dereferenced below, in GatherCacheInstances and in AddCacheInstanceContent.
    // If either is missing, the step fails here before any of them runs.
    if (!bag.m_ptrBackupContent || !bag.m_ptrSubclientContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Content lists are not created.");
    }

    // Every line of the backup content is read as a Cache content line, so a path would fail
    // there with a reason that does not name the content: it is refused here, before anything.
    CsSnapContent& subclientContent = *bag.m_ptrSubclientContent;
    for (CsSnapContent::ItemIterator it = subclientContent.ItemListBegin(); it != subclientContent.ItemListEnd();
         ++it) {
        const std::string text = (*it)->AsString();
        if (!CacheDBMgr::IsCacheDBMoniker(text)) {
            ZTLOG(LOG_ERROR, "The content [%s] of a Cache database job is no Cache moniker", text.c_str());
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                         "The content [%s] of a Cache database job is no Cache moniker: a Cache job "
                                         "backs up Cache instances only (\"%%CACHEDB%%\", \"%%CACHEDB%%:<name>\")",
                                         text.c_str());
        }
    }

    // Keyed by instance name, so each instance appears once and the loop below visits instances in
    // name order. Records and content lines follow that order.
    std::map<std::string, CacheDB::Instance> instances;
    CYqError result = GatherCacheInstances(instances);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    std::vector<FileScan::CacheDBSingleInstance> records;
    for (const std::pair<const std::string, CacheDB::Instance>& instance : instances) {
        FileScan::CacheDBSingleInstance record;
        // Also adds this instance's content lines to the backup content. A failure here ends the
        // step before the records are kept or the base content is built.
        result = AddCacheInstanceContent(instance.second, record);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        records.push_back(record);
    }

    // Without the kept records nothing would be quiesced, and the job would pass a snapshot of
    // running databases for a consistent one.
    result = m_CacheDBMgr.SetCacheDBInstances(records);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to keep the records of %zu Cache instances", records.size());
    }
    // The bag is marked as a Cache backup only after the records are kept in m_CacheDBMgr, and
    // before the quiesce point is written.
    bag.SetCacheDBBackup(true);
    // Writes the point to the bag and clears the cached reading, so that the quiesce steps read
    // the value written here.
    result = SetCacheQuiescePoint();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // The base builds its content only after every Cache line is in the backup content; every
    // earlier failure returns before this call.
    result = CsFileSystemUNIXSnapshotBackup::BuildBackupContent();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

// Items that are not monikers are skipped here; BuildBackupContent has already refused them.
// Example: "%CACHEDB%:A", "%CACHEDB%:A", "%CACHEDB%" looks A up once, then replaces the map with
// every instance and stops.
CYqError CsFileSystemUNIXCacheSnapshotBackup::GatherCacheInstances(std::map<std::string, CacheDB::Instance>& instances)
{
    CsSnapContent& subclientContent = *m_ptrJobBag->m_ptrSubclientContent;
    for (CsSnapContent::ItemIterator it = subclientContent.ItemListBegin(); it != subclientContent.ItemListEnd();
         ++it) {
        const std::string text = (*it)->AsString();
        if (!CacheDBMgr::IsCacheDBMoniker(text)) {
            continue;
        }
        const std::string name = CacheDBMgr::GetCacheDBMonikerInstanceName(text);
        // An empty instance name returns at once, so no later item is read. A moniker for all
        // instances that follows named ones still clears and refills the map.
        if (name.empty()) {
            // All instances: the later monikers can only name some of them.
            instances.clear();
            CYqError result = CacheDB::GetInstances(instances);
            if (result.IsError()) {
                ZTLOG(LOG_ERROR, "Could not retrieve the list of instances");
                return result.Push(FXLOC);
            }
            // No instance found is still success. The job goes on with no Cache lines and no
            // records to quiesce.
            if (instances.empty()) {
                ZTLOG(LOG_INFO, "Content [%s] names every Cache instance, but no Cache instance found", text.c_str());
            }
            return CYqError::Success();
        }
        // A name already in the map is not looked up a second time.
        if (instances.count(name) != 0) {
            continue;
        }
        CacheDB::Instance instance;
        CYqError result = CacheDB::GetInstance(name, instance);
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "Could not retrieve instance information for %s", name.c_str());
            return result.Push(FXLOC);
        }
        instances[name] = instance;
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::AddCacheInstanceContent(const CacheDB::Instance& instance,
                                                                      FileScan::CacheDBSingleInstance& record)
{
    typedef FileScan::CacheDBSingleInstance R;
    // All three lookups below must succeed before anything is built, so a failed lookup adds
    // nothing for this instance.
    const std::pair<std::string, std::string> nameDir = instance.GetInstanceNameDir();
    const std::string& name = nameDir.first;

    std::string wijDir;
    CYqError result = instance.GetWIJDir(wijDir);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Could not retrieve the WIJ Directory for instance %s", name.c_str());
        return result.Push(FXLOC);
    }
    std::map<std::string, CacheDB::Journal> journals;
    result = instance.GetJournals(journals);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Could not retrieve the list of Journals for instance %s", name.c_str());
        return result.Push(FXLOC);
    }
    std::map<std::string, CacheDB::DB> databases;
    result = instance.GetDBs(databases);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Could not retrieve the list of DBs for instance %s", name.c_str());
        return result.Push(FXLOC);
    }

    // Every line of the instance, and every value in them checked before the first is added.
    struct Line {
        const char* category;
        std::string name;
        std::string directory;
    };
    // The WIJ file path is not checked on its own. It is wijDir followed by a fixed tail, so it
    // passes whenever wijDir passes: "/c/mgr" gives "/c/mgr/CACHE.WIJ".
    const std::string wijFile = wijDir + "/" + kWIJFileName;
    // The Install line carries the instance name and its installation folder; the WIJ line carries
    // the fixed file name and the full file path.
    std::vector<Line> lines = {{"Install", name, nameDir.second}, {"WIJ", kWIJFileName, wijFile}};
    std::vector<std::pair<const char*, std::string>> values = {
        {"instance name", name}, {"installation folder", nameDir.second}, {"WIJ folder", wijDir}};
    std::vector<std::string> journalList;
    std::vector<std::string> databaseList;
    for (const std::pair<const std::string, CacheDB::Journal>& journal : journals) {
        const std::pair<std::string, std::string> journalNameDir = journal.second.GetJournalNameDir();
        lines.push_back({"Journal", journalNameDir.first, journalNameDir.second});
        values.emplace_back("journal name", journalNameDir.first);
        values.emplace_back("journal folder", journalNameDir.second);
        // "name=folder" entries go only into the record's string list, never into a content line,
        // so the "=" they hold is not subject to CheckLineValue.
        journalList.push_back(journalNameDir.first + "=" + journalNameDir.second);
    }
    for (const std::pair<const std::string, CacheDB::DB>& database : databases) {
        const std::pair<std::string, std::string> databaseNameDir = database.second.GetDBNameDir();
        lines.push_back({"DB", databaseNameDir.first, databaseNameDir.second});
        values.emplace_back("database name", databaseNameDir.first);
        values.emplace_back("database folder", databaseNameDir.second);
        databaseList.push_back(databaseNameDir.first + "=" + databaseNameDir.second);
    }
    // Every value is checked before the first AddItem. A bad journal or database value therefore
    // leaves no line of this instance in the backup content.
    for (const std::pair<const char*, std::string>& value : values) {
        result = CheckLineValue(value.first, name, value.second);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }

    CsSnapContent& backupContent = *m_ptrJobBag->m_ptrBackupContent;
    // Lines are added in the order Install, WIJ, journals, databases; journals and databases each
    // follow their map's key order.
    for (const Line& line : lines) {
        std::string text = ContentLine(line.category, line.name, line.directory);
        result = backupContent.AddItem(text);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }

    // Fields are set in order. The first non-zero code skips the remaining fields and becomes the
    // error's code; lines already added stay in the backup content.
    int code = record.setstring(R::kNameField, R::kNameTag, name, R::kSchema1, R::kNameSchema2);
    if (code == 0) {
        code = record.setstring(R::kDirectoryField, R::kDirectoryTag, nameDir.second, R::kSchema1,
                                R::kDirectorySchema2);
    }
    if (code == 0) {
        code = record.setstring(R::kWIJFileField, R::kWIJFileTag, wijFile, R::kSchema1, R::kWIJFileSchema2);
    }
    if (code == 0) {
        code = record.setstringlist(R::kJournalsField, R::kJournalsTag, journalList, R::kSchema1,
                                    R::kJournalsSchema2);
    }
    if (code == 0) {
        code = record.setstringlist(R::kDatabasesField, R::kDatabasesTag, databaseList, R::kSchema1,
                                    R::kDatabasesSchema2);
    }
    if (code != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, code, "Failed to record Cache instance [%s]", name.c_str());
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::SetCacheQuiescePoint()
{
    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long point = 0;
    // getNumber answering non-zero is taken as the setting being present; only then is point
    // compared.
    const bool present = settings.getNumber(kAgentSection, kQuiescePointSetting, &point) != 0;
    // Unset, 1 or 5 leave this true; only 2 turns it false.
    bool midSnapshot = true;
    if (present && point == kQuiesceAfterPrepare) {
        ZTLOG(LOG_INFO, "Reg key SnapQuiesceAfterPrepare is set to 1, Quiesce Cache DB AFTER the Prepare");
    } else if (present && point == kQuiesceBeforePrepare) {
        ZTLOG(LOG_INFO, "Reg key SnapQuiesceAfterPrepare is set to 2, Quiesce Cache DB BEFORE the Prepare");
        midSnapshot = false;
    } else {
        ZTLOG(LOG_TRACE, "DEFAULT CASE, Reg key SnapQuiesceAfterPrepare is NOT set, will run Quiesce Cache DB AFTER "
                         "the Prepare as default");
    }
    // A point left unwritten would read as the bag's default, before the prepare, whatever the
    // setting says.
    CYqError written = m_ptrJobBag->SetQuiesceMidSnapshot(midSnapshot);
    if (written.IsError()) {
        return written.Push(FXLOC, "Failed to keep the Cache quiesce point");
    }
    // Clears the cached reading, so that QuiescesMidSnapshot reads the point again from the bag
    // rather than using a value read earlier.
    m_CacheQuiescePoint = kPointNotRead;
    return CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::QuiescesMidSnapshot(bool& midSnapshot)
{
    // m_CacheQuiescePoint has three states. Once read, the point is reused, so QuiesceResources
    // and MidQuiesceResources always decide from the same value.
    if (m_CacheQuiescePoint == kPointNotRead) {
        // The bag's plain getter answers false for a failed read: "not between prepare and
        // create" in one step and "not before the prepare" in the other would leave every
        // instance running through the snapshot.
        bool value = false;
        CYqError read =
            m_ptrJobBag->ReadDeciding(ZTPYMSnapJobConfig::idJobOptionQuiesceMidSnapshot, value, "Cache quiesce point");
        if (read.IsError()) {
            return read.Push(FXLOC, "The Cache instances are not quiesced");
        }
        // A bag value of true maps to kPointMidSnapshot and false to kPointBeforePrepare. A failed
        // read leaves kPointNotRead, so the next call tries again.
        m_CacheQuiescePoint = value ? kPointMidSnapshot : kPointBeforePrepare;
    }
    midSnapshot = m_CacheQuiescePoint == kPointMidSnapshot;
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Quiesce and release

CYqError CsFileSystemUNIXCacheSnapshotBackup::SnapResourcesHorizontal()
{
    ZTLOG_TRACE_IN();
    // The horizontal order quiesces per content group through steps that know nothing of the
    // instances: its snapshot would be taken of running databases.
    ZTLOG(LOG_ERROR, "A Cache job quiesces its instances around one snapshot of all its volumes; horizontal "
                     "resource order (Diag:SnapResourcesHorizontal) is refused for it");
    // Fails every time it is called; no resource is touched before the error is returned.
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                 "A Cache job quiesces its instances around one snapshot of all its volumes; "
                                 "horizontal resource order (Diag:SnapResourcesHorizontal) is refused for it");
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::QuiesceResources(bool abort)
{
    ZTLOG_TRACE_IN();
    bool midSnapshot = false;
    // If the point cannot be read, this step fails rather than guessing. The same read decides
    // MidQuiesceResources, so at most one of the two steps quiesces.
    CYqError result = QuiescesMidSnapshot(midSnapshot);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (midSnapshot) {
        return CYqError::Success();
    }
    result = QuiesceCacheResources(abort);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::MidQuiesceResources(bool abort)
{
    ZTLOG_TRACE_IN();
    bool midSnapshot = false;
    CYqError result = QuiescesMidSnapshot(midSnapshot);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // This is the counterpart of QuiesceResources: it quiesces only when the point is between the
    // prepare and the create.
    if (!midSnapshot) {
        return CYqError::Success();
    }
    result = QuiesceCacheResources(abort);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::QuiesceCacheResources(bool)
{
    ZTLOG_TRACE_IN();
    ZT_SCOPE_TRACER(LOG_INFO, static_cast<unsigned long long>(m_ptrJobBag->GetJobID()));
    std::vector<FileScan::CacheDBSingleInstance> records;
    // Works from the records kept by BuildBackupContent; with no records, nothing is quiesced and
    // the step succeeds.
    CYqError result = m_CacheDBMgr.GetCacheDBInstances(records);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The job start time, formatted as a decimal integer, is passed with each quiesce.
    const std::string startTime = FXString::Format("%lld", m_ptrJobBag->GetJobStartTime());

    for (const FileScan::CacheDBSingleInstance& record : records) {
        std::string name;
        std::string directory;
        result = NameAndDirectory(record, name, directory);
        bool held = false;
        // An instance already in m_CacheQuiesced is skipped, so calling this step again does not
        // quiesce an instance twice.
        for (const std::pair<std::string, std::string>& quiesced : m_CacheQuiesced) {
            held = held || quiesced.first == name;
        }
        // A record whose name or folder could not be read takes the release path below with that
        // read error, the same as a failed quiesce.
        if (!result.IsError() && held) {
            ZTLOG(LOG_DETAIL, "Cache instance [%s] is quiesced by this job already", name.c_str());
            continue;
        }
        if (!result.IsError()) {
            ZTLOG(LOG_TRACE, "Attempting to Quiesce [%s]", name.c_str());
            CacheDB::Instance instance(name, directory);
            result = instance.Quiesce(std::string(), startTime);
            if (!result.IsError()) {
                // The name and folder kept here are all that ReleaseCacheInstances needs to
                // unquiesce the instance later.
                m_CacheQuiesced.push_back(std::make_pair(name, directory));
                continue;
            }
            result.Push(FXLOC, "Failed to quiesce Cache instance [%s]", name.c_str());
        }
        // Nothing of a quiesce that failed part-way stays held.
        CYqError released = ReleaseCacheInstances();
        if (released.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to release the Cache instances quiesced before the failure [%s]",
                  released.AsString().c_str());
        }
        // The returned error is the read or quiesce failure; a release failure is only logged.
        return result;
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::UnquiesceResources(bool abort)
{
    ZTLOG_TRACE_IN();
    // The file systems are released first. The instances are released whether or not that
    // succeeds, so a file-system error never leaves instances quiesced.
    CYqError fileSystems = CsFileSystemUNIXSnapshotBackup::UnquiesceResources(abort);
    if (fileSystems.IsError()) {
        ZTLOG(LOG_ERROR, "Failed to release the file systems [%s]; the Cache instances are released all the same",
              fileSystems.AsString().c_str());
    }
    CYqError instances = ReleaseCacheInstances();
    // The file-system error takes precedence in the result; the instances' error is returned only
    // when the file systems were released without error.
    if (fileSystems.IsError()) {
        return fileSystems.Push(FXLOC);
    }
    return instances.IsError() ? instances.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::ReleaseCacheInstances()
{
    CYqError first;
    // An instance that unquiesces is erased from the list; one that fails stays there, so a later
    // call tries it again. Example: A fails and B succeeds, so the list keeps A and A's error is
    // returned.
    for (auto it = m_CacheQuiesced.begin(); it != m_CacheQuiesced.end();) {
        ZTLOG(LOG_TRACE, "Attempting to Unquiesce [%s]", it->first.c_str());
        CacheDB::Instance instance(it->first, it->second);
        CYqError result = instance.Unquiesce();
        if (!result.IsError()) {
            it = m_CacheQuiesced.erase(it);
            continue;
        }
        ZTLOG(LOG_ERROR, "Failed to unquiesce Cache instance [%s] [%s]", it->first.c_str(),
              result.AsString().c_str());
        // Only the first failure is kept for the result; later failures are logged only.
        if (!first.IsError()) {
            first = result.Push(FXLOC, "Failed to unquiesce Cache instance [%s]", it->first.c_str());
        }
        ++it;
    }
    return first;
}

// ---------------------------------------------------------------------------------------------
// Metadata and next phase

CYqError CsFileSystemUNIXCacheSnapshotBackup::UploadMetadata(std::map<std::string, std::string>& metadataMap)
{
    ZTLOG_TRACE_IN();
    // The resource file is written and listed only when the indexing version is not 1. The base
    // upload runs in both cases.
    if (m_ptrJobBag->GetIndexingVersion() != 1) {
        std::string path;
        CYqError result = GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
        if (result.IsError()) {
            return result.Push(FXLOC, "Failed to get job results directory.");
        }
        result = FXPath::Append(path, kResourceFileName, 0);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        result = m_CacheDBMgr.WriteCacheDBResourceFile(path);
        if (result.IsError()) {
            return result.Push(FXLOC, "Could not write to Cache DB Resource File [%s]", path.c_str());
        }
        // The file written above is entered in the map under its full path with the value "Snap",
        // for the base upload to pick up.
        metadataMap[path] = "Snap";
    }
    CYqError result = CsFileSystemUNIXSnapshotBackup::UploadMetadata(metadataMap);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapshotBackup::UpdateJobPhaseInfo()
{
    ZTLOG_TRACE_IN();
    std::string option = kNextPhaseOption;
    ZTLOG(LOG_INFO, "Adding %s to command line", option.c_str());
    // Failing to add the option is only logged. The base step still runs, and its result alone
    // decides this step's result.
    CYqError added = m_ptrJobBag->AddNextPhaseParams(option);
    if (added.IsError()) {
        ZTLOG(LOG_ERROR, "Failed to add [%s] to the next phase's parameters [%s]", option.c_str(),
              added.AsString().c_str());
    }
    CYqError result = CsFileSystemUNIXSnapshotBackup::UpdateJobPhaseInfo();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}
