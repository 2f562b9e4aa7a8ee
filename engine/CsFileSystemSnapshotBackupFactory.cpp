// The backup factory: the job's command line, job objects, options and content, and the
// construction of the class the backup type mask selects. Detection itself lives in
// CsFileSystemSnapshotBackupFactoryDetection.cpp.
#include "engine/CsFileSystemSnapshotBackupFactory.h"

#include <new>

#include "content/CsSnapContentFactory.h"
#include "framework/CsCommandLineMask.h"
#include "framework/CsFileSystemSnapShotFilterFile.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CTimeStamp.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXIdReader.h"
#include "platform/management/AppType.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/BackupSet.h"
#include "platform/management/FSSubclientConf.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/management/shouldUseIndexingV2.h"

namespace {
// Every job's mask starts from these two bits (see Init). Detection only ORs bits onto them,
// except on the utility path and the SOLR branch of DetectBackupType, which replace the whole
// mask.
const SnapshotBackupType kInitialBackupType = CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM | CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX;
const unsigned int kPlainContentCode = 0x20000;
const unsigned int kOutOfMemory = 14;

// The map is built on first use inside the function. A layer that calls RegisterBackupClass from
// its own static initialization therefore finds it already constructed, whatever order the
// translation units are initialized in. Each class holds one creator.
std::map<CFSS_BACKUP_CLASS, CsFileSystemSnapshotBackupFactory::BackupCreator>& Registry()
{
    static std::map<CFSS_BACKUP_CLASS, CsFileSystemSnapshotBackupFactory::BackupCreator> registry;
    return registry;
}

// True only when every bit of `bits` is set. With bits 0x400002, mask 0x400012 passes and 0x400010
// fails, whereas a plain `mask & bits` would pass both because one shared bit is enough.
bool Has(SnapshotBackupType mask, SnapshotBackupType bits)
{
    return (mask & bits) == bits;
}
}  // namespace

CsFileSystemSnapshotBackupFactory::CsFileSystemSnapshotBackupFactory()
{
    ZTLOG_TRACE_IN();
    // Init gives every field a defined value before the first job; GetSnapshotBackup(argc, argv)
    // resets them again on each call.
    Init();
}

CsFileSystemSnapshotBackupFactory::~CsFileSystemSnapshotBackupFactory()
{
    ZTLOG_TRACE_IN();
}

// Sets the defaults a job starts from: no ids, engine 0 (no detection test's engine id is 0),
// indexing version 0 until RetrieveJobOptions sets 1 or 2, and the initial mask. It does not touch
// the owned objects or the names; ResetJobState releases those before calling it.
void CsFileSystemSnapshotBackupFactory::Init()
{
    m_nSnapEngineId = 0;
    m_nTarnholdId = 0;
    m_nAppId = 0;
    m_nIndexingVersion = 0;
    m_nBackupType = kInitialBackupType;
    m_pClient = nullptr;
    m_pSubclient = nullptr;
    m_pAppType = nullptr;
}

void CsFileSystemSnapshotBackupFactory::ResetJobState()
{
    // The objects the ApplicationId owns go with it; forget their pointers first.
    m_pClient = nullptr;
    m_pSubclient = nullptr;
    m_pAppType = nullptr;
    // Releasing the ApplicationId destroys the client, subclient and application type it owns, so
    // the raw pointers must already be null at this point.
    m_pApplicationId.reset();
    m_ptrSubclientContent.reset();
    // Clearing the names here means a failed getName in InitJobObjects leaves an empty name rather
    // than the previous job's.
    m_BackupSetName.clear();
    m_SubclientName.clear();
    // Init then restores the ids, engine, indexing version and mask, so detection of the new job
    // starts from kInitialBackupType.
    Init();
}

void CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS backupClass, BackupCreator creator)
{
    // A second registration for the same class replaces the first. A null creator leaves the class
    // counted as unregistered, both here and in Create.
    Registry()[backupClass] = creator;
}

bool CsFileSystemSnapshotBackupFactory::IsBackupClassRegistered(CFSS_BACKUP_CLASS backupClass)
{
    auto found = Registry().find(backupClass);
    // Both conditions are needed: a class never registered and one registered with a null creator
    // each report false.
    return found != Registry().end() && found->second != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The host's entry

CsFileSystemSnapshotBackup* CsFileSystemSnapshotBackupFactory::GetSnapshotBackup(int argc, char** argv)
{
    ZTLOG_TRACE_IN();
    // The reset comes first so the ids parsed below and the mask built by detection start from the
    // defaults, with nothing left over from an earlier call.
    ResetJobState();
    CYqError result = GetBackupTypeFromCommandLine(m_nBackupType, argc, argv);
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Failed to parse command line arguments.");
        // The error text carries the locations pushed along the failing path, so this one line
        // shows which step failed.
        ZTLOG(LOG_ERROR, "No backup object for the job: %s", result.AsString().c_str());
        return nullptr;
    }
    // The mask passed here is the one the steps above built; in utility mode that is the utility
    // bit alone.
    return GetSnapshotBackup(m_nBackupType);
}

CYqError CsFileSystemSnapshotBackupFactory::GetBackupTypeFromCommandLine(SnapshotBackupType& mask, int argc,
                                                                         char** argv)
{
    ZTLOG_TRACE_IN();
    bool utilityMode = false;
    // Starts at 1 to skip the program name; a null argv, or a null entry within it, is passed over
    // rather than read.
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        const std::string argument = argv[i];
        // Both spellings take a value. When the option is repeated, the last value wins for the
        // tarnhold id, but the app id is replaced only by a value that carries one: a value with
        // both ids followed by a value with only a tarnhold id keeps the first app id.
        if (argument == "-n" || argument == "-a") {
            // An option with nothing after it, or followed by a null entry, has no value and fails
            // the whole parse rather than being skipped.
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid argument");
            }
            // The job reads the same ids with the same reader: an id the job would refuse, or one
            // that would reach the management queries cut or as 0, is refused here already.
            const std::string value = argv[++i];
            // The pre-increment above has already consumed the value, so the loop resumes after it
            // and never reads it as an option.
            FXIdReader::ApplicationIds ids;
            CYqError read = FXIdReader::ReadApplicationIds(value, ids);
            if (read.IsError()) {
                // The value may hold the job token: it is shown through the command line's mask.
                return read.Push(FXLOC, "Invalid argument [%s] for option %s",
                                 CsCommandLineMask(argc, argv).Mask(value).c_str(), argument.c_str());
            }
            m_nTarnholdId = ids.tarnholdId;
            if (ids.hasAppId) {
                m_nAppId = ids.appId;
            }
        } else if (argument == "-command") {
            // Parsing continues after the switch, so a malformed id value anywhere on the line
            // still fails the call even in utility mode.
            utilityMode = true;
        }
    }

    // Utility mode stops here: no management objects, options or content are read. The mask is
    // assigned rather than ORed, so the initial file-system and OS bits are dropped.
    if (utilityMode) {
        ZTLOG(LOG_INFO, "Utility mode enabled. Bypassing job mode.");
        mask = CFSS_SNAPSHOT_BACKUP_TYPE_UTILITY;
        return CYqError::Success();
    }

    // The order is required. RetrieveJobOptions reads the subclient that InitJobObjects fetches,
    // the content load uses its ApplicationId and subclient name, and detection reads the engine,
    // indexing version and content set by the earlier steps. Each failure returns with this
    // location pushed, and no later step runs.
    CYqError result = InitJobObjects();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = RetrieveJobOptions();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = QuerySubclientContent();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = DetectBackupType(mask, argc, argv);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Job objects, options and content

CYqError CsFileSystemSnapshotBackupFactory::InitJobObjects()
{
    ZTLOG_TRACE_IN();
    // Non-throwing allocation makes a failure show up as a null pointer, which becomes an error.
    // The ids are those from the command line, or 0 when no id option was given.
    m_pApplicationId.reset(new (std::nothrow) ApplicationId(static_cast<unsigned long>(m_nTarnholdId),
                                                            static_cast<unsigned long>(m_nAppId)));
    if (!m_pApplicationId) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get ApplicationId pointer.");
    }

    // A null client, subclient or backup set fails the job. These pointers are borrowed from
    // m_pApplicationId and die with it.
    m_pClient = m_pApplicationId->getClient(nullptr);
    if (m_pClient == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Failed to get client information [getClient] for ApplicationId [%s]",
                                     m_pApplicationId->toString(nullptr).c_str());
    }

    m_pSubclient = m_pApplicationId->getSubclient(nullptr);
    if (m_pSubclient == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get Win2KFsSubclientConfiguration pointer.");
    }
    // A failed name read is only logged: m_SubclientName stays empty, and later messages show an
    // empty name.
    if (m_pSubclient->getName(m_SubclientName, nullptr) != 0) {
        ZTLOG(LOG_INFO, "Error getting subclient name.");
    }

    // The backup set is used below only for its name, but its absence alone already fails the job.
    BackupSet* backupSet = m_pApplicationId->getBackupSet(nullptr);
    if (backupSet == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get generic backup set handle.");
    }

    // The type tells an array-engine job from a plain UNIX one: a type that is not there is no
    // array job, but one the store did not give leaves the kind unknown.
    m_pAppType = m_pApplicationId->getApplicationType(nullptr);
    if (m_pAppType == nullptr) {
        const long long reason = m_pApplicationId->getLastError();
        // Only these two statuses mean the property is absent. In that case the job continues with
        // m_pAppType null, which IsNetAppBackup treats as not an array job; any other status fails
        // the factory.
        if (reason != ZTMGMT_NOT_FOUND && reason != ZTMGMT_PROPERTY_NOT_SET) {
            return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(reason),
                                              "Failed to read the application type of ApplicationId [%s], status "
                                              "[%lld]: the kind of the job cannot be told",
                                              m_pApplicationId->toString(nullptr).c_str(), reason);
        }
        ZTLOG(LOG_ERROR, "Couldn't get application type.");
    }

    // Unlike the subclient name, a failed backup-set name read fails the job.
    if (backupSet->getName(m_BackupSetName, nullptr) != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Error getting backupset name.");
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBackupFactory::RetrieveJobOptions()
{
    ZTLOG_TRACE_IN();
    // The engine selects the array, DDR, replication and Hyvane kinds: an engine that is not set
    // is none of them, but one the store did not give leaves the kind unknown.
    unsigned long engine = 0;
    const int status =
        m_pSubclient != nullptr ? m_pSubclient->getSnapEngine(engine, nullptr) : static_cast<int>(ZTMGMT_NOT_FOUND);
    if (status == 0) {
        m_nSnapEngineId = engine;
    } else if (status == ZTMGMT_PROPERTY_NOT_SET) {
        ZTLOG(LOG_INFO, "Failed to get the snap engine type option from the DB.");
    } else {
        return FXErrorUtil::ErrorZTResult(FXLOC, status,
                                          "Failed to read the snapshot engine of subclient [%s], status [%d]: the kind "
                                          "of the job cannot be told",
                                          m_SubclientName.c_str(), status);
    }
    // unsigned long holds the 64-bit id on the platforms the library is built for.
    static_assert(sizeof(unsigned long) == sizeof(m_nSnapEngineId), "the engine id is logged as unsigned long");
    ZTLOG(LOG_INFO, "SnapShotEngineId: %lu", static_cast<unsigned long>(m_nSnapEngineId));

    bool indexingV2 = false;
    int result = shouldUseIndexingV2(static_cast<unsigned long>(static_cast<int>(m_nTarnholdId)),
                                     static_cast<int>(m_nAppId), indexingV2);
    // A failed check is only logged; the version then follows indexingV2, which starts false.
    if (result != 0) {
        ZTLOG(LOG_ERROR, "Failed to check indexing version, assuming V1. Error [%d]", result);
    }
    // From here on the version is always 1 or 2, and for version 1 detection skips the NAS-share
    // test.
    m_nIndexingVersion = indexingV2 ? 2 : 1;
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBackupFactory::QuerySubclientContent()
{
    ZTLOG_TRACE_IN();
    if (m_pSubclient == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }
    int lastBackupStart = 0;
    // The status is not checked. lastBackupStart starts at 0, and whatever it holds becomes asOf,
    // the time the configuration is loaded as of.
    m_pSubclient->getLastBackupStartTime(lastBackupStart, nullptr);
    long long asOf = CTimeStamp::FromUnixTime(lastBackupStart).AsUnixTime();

    CsSnapContentFactory contentFactory;
    // A fresh content object is made for each job; ResetJobState has already released the previous
    // job's pointer.
    m_ptrSubclientContent = contentFactory.GetSnapContentObjAuto(kPlainContentCode);
    if (!m_ptrSubclientContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
    }

    // The configuration and the collected lines are each another copy of the content, as large as
    // the list: the configuration goes before the list is built, and each line once its item is
    // made, so that the list is never held beside a whole copy.
    std::vector<std::string> lines;
    {
        FSSubclientConf conf;
        conf.setAllowOverlapSCContent(true);
        // Only a negative result counts as failure; 0 and positive results pass.
        if (conf.load(m_pApplicationId.get(), static_cast<unsigned long>(asOf)) < 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient configuration load failed");
        }

        // The collector receives the lines that conf.dirnames writes for the subclient.
        // Non-throwing allocation turns a failed allocation into the out-of-memory error below.
        std::unique_ptr<CsFileSystemSnapShotFilterFile> collector(
            new (std::nothrow) CsFileSystemSnapShotFilterFile(nullptr));
        if (!collector) {
            return FXErrorUtil::ErrorWin32(FXLOC, kOutOfMemory);
        }
        if (conf.dirnames(collector.get(), m_SubclientName.c_str()) < 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                         "Dirnames entry retrieval failed for subclient [%s]", m_SubclientName.c_str());
        }
        // A subclient with no content lines is an error, not an empty job, so detection never runs
        // on empty content.
        if (collector->getNumLines() == 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Nothing to backup for subclient [%s]",
                                         m_SubclientName.c_str());
        }
        // The swap takes the lines out of the collector without copying them. The collector and
        // conf are then destroyed at the closing brace, before any item is built.
        lines.swap(collector->GetLines());
    }

    // Detection reads the kind of the job from the content: a line the list refuses would leave
    // the kind to the lines before it, so the refusal fails the factory.
    for (std::string& line : lines) {
        // Items are added in the configuration's order, which is the order the content tests in
        // detection scan them.
        CYqError result = m_ptrSubclientContent->AddItem(line);
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "Subclient content of [%s] holds a line the content list refuses: %s",
                  m_SubclientName.c_str(), result.AsString().c_str());
            return result.Push(FXLOC);
        }
        // Swapping with an empty temporary frees the line's buffer at once; clear() would keep its
        // capacity until the vector is destroyed.
        std::string().swap(line);
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Construction

CsFileSystemSnapshotBackup* CsFileSystemSnapshotBackupFactory::Create(CFSS_BACKUP_CLASS backupClass,
                                                                      const char* className, bool blockLevel)
{
    auto found = Registry().find(backupClass);
    // An unregistered class and a null creator both end here with null. className serves only
    // these log messages.
    if (found == Registry().end() || found->second == nullptr) {
        ZTLOG(LOG_ERROR, "Backup class [%s] is not available in this build; no backup object for the job.",
              className);
        return nullptr;
    }
    // The creator returns null when allocation fails, rather than throwing; that case is logged
    // and passed on.
    CsFileSystemSnapshotBackup* backup = found->second(blockLevel);
    if (backup == nullptr) {
        ZTLOG(LOG_ERROR, "Failed to allocate the backup object of class [%s].", className);
    }
    return backup;
}

CsFileSystemSnapshotBackup* CsFileSystemSnapshotBackupFactory::GetSnapshotBackup(SnapshotBackupType mask)
{
    ZTLOG_TRACE_IN();
    ZTLOG(LOG_INFO, "Instantiating snapshot backup class type [0x%x] [%s]", mask, GetSnapshotBackupTypeA(mask));

    if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM) {
        // This test comes before the UNIX family, so OS_OTHER wins even when UNIX bits are also
        // set. That class gets block level false and no content list.
        if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_OS_OTHER) {
            return Create(CFSS_BACKUP_CLASS_SIMPLE, "CsFileSystemSimpleSnapshotBackup", false);
        }
        const bool blockLevel = (mask & CFSS_SNAPSHOT_BACKUP_TYPE_BLOCK_LEVEL) != 0;
        CsFileSystemSnapshotBackup* backup = nullptr;
        // Requires 0x80000 and 0x2 set and 0x200 clear. For example, 0x80012 gives 0x80002 and
        // selects this class, while 0x80212 gives 0x80202 and falls through; the NAS-share test
        // below applies the same rule with 0x800000.
        if ((mask & 0x80202) == 0x80002) {
            backup = Create(CFSS_BACKUP_CLASS_UNIX_NETAPP, "CsFileSystemUNIXNetAppSnapshotBackup", blockLevel);
        } else if (Has(mask, 0x400002)) {
            backup = Create(CFSS_BACKUP_CLASS_UNIX_CACHE, "CsFileSystemUNIXCacheSnapshotBackup", blockLevel);
        } else if ((mask & 0x800202) == 0x800002) {
            backup = Create(CFSS_BACKUP_CLASS_NAS_SHARE, "CsFileSystemNASShareSnapshotBackup", blockLevel);
        } else if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX) {
            backup = Create(CFSS_BACKUP_CLASS_UNIX, "CsFileSystemUNIXSnapshotBackup", blockLevel);
        } else {
            ZTLOG(LOG_ERROR, "No backup class for type [0x%x].", mask);
        }
        if (backup != nullptr) {
            // Only the UNIX family receives the content list, and only when an object was actually
            // built.
            backup->SetRawContentFromFactory(m_ptrSubclientContent);
        }
        return backup;
    }

    // Non-file-system masks test DIRECT first, then SOLR_REPLICATION; each builds its class
    // without block level.
    if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT) {
        return Create(CFSS_BACKUP_CLASS_DIRECT, "CsFileSystemDirectSnapshotBackup", false);
    }
    if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_SOLR_REPLICATION) {
        return Create(CFSS_BACKUP_CLASS_SOLR_REPLICATION, "CsFileSystemDirectSOLRReplicationBackup", false);
    }
    ZTLOG(LOG_INFO, "Unknown vendor class type [%d], using default file system class", static_cast<int>(mask));
    // Any other mask gets the base class, built directly rather than through the registry, so it
    // needs no registration.
    CsFileSystemSnapshotBackup* backup = new (std::nothrow) CsFileSystemSnapshotBackup();
    if (backup == nullptr) {
        ZTLOG(LOG_ERROR, "Failed to allocate the backup object of class [CsFileSystemSnapshotBackup].");
    }
    return backup;
}

const char* CsFileSystemSnapshotBackupFactory::GetSnapshotBackupTypeA(SnapshotBackupType mask)
{
    if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM) {
        // The file-system names are tested in order with Has, so a mask carrying the bits of more
        // than one family is named after the first test that matches.
        if (Has(mask, 0x80002)) {
            return "CsFileSystemUNIXNetAppSnapshotBackup";
        }
        if (Has(mask, 0x400002)) {
            return "CsFileSystemUNIXCacheSnapshotBackup";
        }
        if (Has(mask, 0x800002)) {
            return "CsFileSystemNASShareSnapshotBackup";
        }
        if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX) {
            return "CsFileSystemUNIXSnapshotBackup";
        }
        if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_OS_OTHER) {
            return "CsFileSystemSimpleSnapshotBackup";
        }
        return "CsFileSystemSnapshotBackup";
    }

    static const struct {
        SnapshotBackupType bit;
        const char* name;
    } kNames[] = {
        {CFSS_SNAPSHOT_BACKUP_TYPE_ACTIVE_DIRECTORY, "CsFileSystemActiveDirectoryBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DDR, "CsFileSystemDDRBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_Wxr, "CsFileSystemWxrBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_SP_REPLICATION, "CsFileSystemZtReplicationEngine"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_INFINITE_VOLUME, "CsFileSystemInfiniteVolumeBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_BLOCK_LEVEL, "CsFileSystemSnapshotBlockLevelBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_APPAWARE_ENGINE, "CsFileSystemZtReplicationEngineHyvane"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_RAW, "CsFileSystemRAWSnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_MEDITECH, "CsFileSystemMeditechSnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_SIMPLE, "CsFileSystemSimpleSnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT, "CsFileSystemDirectSnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_SOLR_REPLICATION, "CsFileSystemDirectSOLRReplicationBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_EPIC, "CsFileSystemEPICSnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_VSS, "CsFileSystemVSSSnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_UTILITY, "CsFileSystemUtilitySnapshotBackup"},
        {CFSS_SNAPSHOT_BACKUP_TYPE_DEDUPE_DB, "CsFileSystemDedupeDBSnapshotBackup"},
    };
    // The first table entry whose bit is set names the mask, so table order decides when a mask
    // has several of these bits.
    for (const auto& entry : kNames) {
        if (mask & entry.bit) {
            return entry.name;
        }
    }
    // DIRECT_NATIVE is named only when no table bit is set and one of the OS bits is; otherwise
    // the base name is returned.
    if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT_NATIVE) {
        if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX) {
            return "CsFileSystemUNIXSnapshotBackup";
        }
        if (mask & CFSS_SNAPSHOT_BACKUP_TYPE_OS_OTHER) {
            return "CsFileSystemDirectNativeSnapshotBackup";
        }
    }
    return "CsFileSystemSnapshotBackup";
}
