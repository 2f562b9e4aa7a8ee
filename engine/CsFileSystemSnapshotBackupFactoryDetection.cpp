// Backup type detection: the fixed chain of configuration, management-database, marker-file and
// content tests that builds the backup type mask. A setting, marker or optional property that
// cannot be read counts as not detected; the values an array-engine job is told by fail the
// detection when the store does not give them, so that such a job never runs as another kind.
#include "engine/CsFileSystemSnapshotBackupFactory.h"

#include "platform/core/CCommandLineArguments.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/AppType.h"
#include "platform/cache/CacheDBMgr.h"
#include "platform/management/IsUnixFsBackupSetType.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTPI_Base.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/os/MarkerFile.h"
#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "plugins/MediaManagerPlatformKind.h"

namespace {
// IsAgentSettingOn and the block-level setting read from this section; the diagnostic switches go
// through CsOptionBag instead.
const char* const kAgentSection = "FileSystemAgent";
const char* const kEnableAdvancedPlugins = "EnableAdvancedPlugins";

// These ids are compared with m_nSnapEngineId as RetrieveJobOptions read it; an engine that is not
// set stays 0 and matches none of them.
const unsigned long long kAppAwareEngine = 0x30;
const unsigned long long kDDREngine = 0x0f;
const unsigned long long kNetAppEngine = 3;
const unsigned long long kHuaweiEngine = 0x27;
}  // namespace

const char* const CsFileSystemSnapshotBackupFactory::kBlockLevelHookMarker = "BlockLevelSCHookForDBBackups";

void CsFileSystemSnapshotBackupFactory::GetOSType(SnapshotBackupType& mask)
{
    // Unconditional, so every detected mask carries OS_UNIX unless the SOLR branch later replaces
    // the whole mask.
    mask |= CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX;
}

CYqError CsFileSystemSnapshotBackupFactory::DetectBackupType(SnapshotBackupType& mask, int argc, char** argv)
{
    ZTLOG_TRACE_IN();
    // The tests run in a fixed priority: the first one that matches adds its bit and returns, so a
    // job matching two kinds takes the earlier one.
    GetOSType(mask);

    if (IsEpicSnapShotBackup()) {
        ZTLOG(LOG_INFO, "Epic snapshot mode enabled.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_EPIC;
        return CYqError::Success();
    }
    if (IsSimpleSnapShotBackup()) {
        ZTLOG(LOG_INFO, "Simple snapshot mode enabled. Disabling VSS volume snapshots.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_SIMPLE;
        return CYqError::Success();
    }
    if (IsTidemirrorDirectBackup()) {
        ZTLOG(LOG_INFO, "Tidemirror Direct replication mode enabled. Disabling all snapshotting.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT;
        return CYqError::Success();
    }
    if (IsTidemirrorNativeBackup()) {
        ZTLOG(LOG_INFO, "Tidemirror Native replication mode enabled. Enabling only local native snapshotting.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_DIRECT_NATIVE | CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM;
        return CYqError::Success();
    }
    if (IsMeditechSnapShotBackup()) {
        ZTLOG(LOG_INFO, "Meditech snapshot mode enabled. Disabling VSS volume snapshots.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_MEDITECH;
        return CYqError::Success();
    }
    // Block level is the one mode that combines with the later ones.
    if (IsBlocklevelBackup()) {
        ZTLOG(LOG_INFO, "Found File System BlockLevel enabled.");
        // No return here, so the bit survives when a later test also matches; for example, a
        // block-level job with storage-policy replication ends with both bits set.
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_BLOCK_LEVEL;
    }
    if (IsLREPBackup()) {
        ZTLOG(LOG_INFO, "Found LREP replication enabled");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_SP_REPLICATION;
        return CYqError::Success();
    }
    if (IsDDRBackup()) {
        ZTLOG(LOG_INFO, "Found DDR snapshot enabled");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_DDR;
        return CYqError::Success();
    }
    if (IsWxrSnapShotEnabled()) {
        ZTLOG(LOG_INFO, "Found Wxr snapshot enabled");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_Wxr;
        return CYqError::Success();
    }
    if (IsInfiniteVolBackup()) {
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_INFINITE_VOLUME;
        return CYqError::Success();
    }
    if (IsActiveDirectoryBackup()) {
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_ACTIVE_DIRECTORY;
        return CYqError::Success();
    }
    if (IsDedupeDBBackup()) {
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_DEDUPE_DB;
        return CYqError::Success();
    }
    // Decided from the stored engine alone, with no further property read; the setting-driven
    // tests above it still take precedence.
    if (m_nSnapEngineId == kAppAwareEngine) {
        ZTLOG(LOG_INFO, "Hyvane SW engine is enabled. This FS backup is part of a Hyvane subclient backup.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_APPAWARE_ENGINE;
        return CYqError::Success();
    }
    if (IsRAWSnapShotBackup()) {
        ZTLOG(LOG_INFO, "Raw snapshot mode enabled. Disabling VSS volume snapshots.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_RAW;
        return CYqError::Success();
    }
    if (IsCacheDBBackup()) {
        ZTLOG(LOG_INFO, "Intersystems Cache DB backup detected.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB;
        return CYqError::Success();
    }
    if (IsSOLRReplicationBackup()) {
        ZTLOG(LOG_INFO, "SOLR DB Replication backup detected.");
        // Assignment, not OR: the file-system and OS bits are dropped, and the mask holds only the
        // SOLR bit.
        mask = CFSS_SNAPSHOT_BACKUP_TYPE_SOLR_REPLICATION;
        return CYqError::Success();
    }
    if (IsNASSharePathBackup(argc, argv)) {
        ZTLOG(LOG_INFO, "NAS share backup detected.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_NAS_SHARE;
        return CYqError::Success();
    }
    bool netApp = false;
    // This is the only test whose failure fails detection: the error goes up, and the factory
    // gives no object rather than running an array-engine job as plain UNIX.
    CYqError result = IsNetAppBackup(netApp);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (netApp) {
        ZTLOG(LOG_INFO, "NetApp/Huawei snap engine on UNIX FS pYM enabled.");
        mask |= CFSS_SNAPSHOT_BACKUP_TYPE_NETAPP;
    }
    // Reaching here, the mask is the initial bits plus at most the block-level and NETAPP bits.
    return CYqError::Success();
}

bool CsFileSystemSnapshotBackupFactory::IsAgentSettingOn(const char* name)
{
    // A new reader is built on each call with the current focus; nothing is cached, so each test
    // sees the setting as it is now.
    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long value = 0;
    // Off both when getNumber reports the setting absent and when it holds 0; any non-zero number
    // turns it on.
    return settings.getNumber(kAgentSection, name, &value) != 0 && value != 0;
}

bool CsFileSystemSnapshotBackupFactory::IsEpicSnapShotBackup()
{
    return IsAgentSettingOn("nEPICSnapshot");
}

bool CsFileSystemSnapshotBackupFactory::IsSimpleSnapShotBackup()
{
    return IsAgentSettingOn("nSimpleSnapshot");
}

bool CsFileSystemSnapshotBackupFactory::IsTidemirrorDirectBackup()
{
    return IsAgentSettingOn("nTidemirrorDirectSnapshot");
}

bool CsFileSystemSnapshotBackupFactory::IsTidemirrorNativeBackup()
{
    return IsAgentSettingOn("nTidemirrorNativeSnapshot");
}

bool CsFileSystemSnapshotBackupFactory::IsWxrSnapShotEnabled()
{
    return IsAgentSettingOn("nWxrSnapshot");
}

bool CsFileSystemSnapshotBackupFactory::IsRAWSnapShotBackup()
{
    return IsAgentSettingOn("nRawSnapshot");
}

bool CsFileSystemSnapshotBackupFactory::IsInfiniteVolBackup()
{
    return false;
}

bool CsFileSystemSnapshotBackupFactory::IsActiveDirectoryBackup()
{
    return false;
}

bool CsFileSystemSnapshotBackupFactory::IsDedupeDBBackup()
{
    return false;
}

bool CsFileSystemSnapshotBackupFactory::IsMeditechSnapShotBackup()
{
    // When the setting is on, the subclient property is not read at all.
    if (IsAgentSettingOn("nMeditechSnapshot")) {
        ZTLOG(LOG_INFO, "Meditech registry override set.");
        return true;
    }
    std::string systems;
    // A null subclient or a failed read counts as not detected rather than as an error, as with
    // the other optional properties.
    if (m_pSubclient == nullptr || m_pSubclient->getMeditechSystems(systems, nullptr) != 0) {
        ZTLOG(LOG_INFO, "No Meditech content found in database.");
        return false;
    }
    if (systems.empty()) {
        ZTLOG(LOG_INFO, "Meditech property set, but no content found in database.");
        return false;
    }
    return true;
}

bool CsFileSystemSnapshotBackupFactory::IsBlocklevelBackup()
{
    // With advanced plugins on, block level is never chosen, not even by the marker file below.
    if (IsDiagEnabled(kEnableAdvancedPlugins, false)) {
        ZTLOG(LOG_INFO, "Advanced plugins is enabled.");
        return false;
    }
    // A job the Meditech test accepts never gets block level, whatever the settings or marker say.
    if (IsMeditechSnapShotBackup()) {
        return false;
    }

    unsigned long value = 0;
    if (m_pApplicationId && m_pSubclient != nullptr) {
        // The status is ignored. value starts at 0, so after a failed read, or with no subclient,
        // the setting below decides; a non-zero subclient value skips the setting.
        m_pSubclient->getUseBlockLevelBackup(value, nullptr);
    }
    if (value == 0) {
        ZTPlatformInfo settings;
        settings.setFocus(ZTPI_Focus::getFocus().c_str());
        if (settings.getNumber(kAgentSection, "nBlockLevelBackup", &value) != 0) {
            ZTLOG(LOG_INFO, "Registry key [%s/%s] exists with value %ld", kAgentSection, "nBlockLevelBackup",
                  static_cast<long>(value));
            if (value != 0) {
                ZTLOG(LOG_INFO, "Block Level backup forced ON from registry");
            }
        }
    }
    // The hook file counts only when an administrator placed it (see MarkerFile).
    if (MarkerFile::IsPresent(kBlockLevelHookMarker)) {
        value = 1;
        ZTLOG(LOG_INFO, "Block Level backup forced ON from hook file");
    }
    return value != 0;
}

CYqError CsFileSystemSnapshotBackupFactory::isReplicationEnabledAtSPLevel(int, int appId, bool& enabled,
                                                                          int& replicationType)
{
    ZTLOG_TRACE_IN();
    // The outputs are reset first, so the diagnostic early return reports replication off.
    enabled = false;
    replicationType = 0;
    if (IsDiagEnabled(kEnableAdvancedPlugins, false)) {
        ZTLOG(LOG_INFO, "Advanced plugins is enabled.");
        return CYqError::Success();
    }

    ZTPI_Base platform;
    std::string focus = ZTPI_Focus::getFocus();
    platform.ZTPI_EventManager::setFocus(focus.c_str());
    // The media manager is built for the platform type the focus reports. Only appId is passed to
    // the query; the first parameter is not read.
    ZTMMSnapAPI mediaManager(MediaManagerPlatformKind(platform.getPlatformType()));
    std::string error;
    if (mediaManager.isReplicationEnabled(static_cast<unsigned long long>(appId), 0, enabled, replicationType, error) !=
        0) {
        std::string message =
            "Error querying whether replication is enabled at the storage policy level. Error :[" + error + "]";
        // The query's error text is carried into the message, and the status is -1 whatever the
        // query returned.
        return FXErrorUtil::ErrorZTResult(FXLOC, -1, "%s", message.c_str());
    }
    return CYqError::Success();
}

bool CsFileSystemSnapshotBackupFactory::IsLREPBackup()
{
    bool enabled = false;
    int replicationType = 0;
    CYqError result = isReplicationEnabledAtSPLevel(static_cast<int>(m_nTarnholdId), static_cast<int>(m_nAppId),
                                                    enabled, replicationType);
    // A failed query counts as not detected; the chain then moves on to the next test.
    if (result.IsError()) {
        ZTLOG(LOG_INFO, "Failed to check if replication is enabled at the storage policy level, Error :[%s]",
              result.AsString().c_str());
        return false;
    }
    // All three conditions must hold: engine kNetAppEngine, replication on, and type 1. The query
    // runs first even for other engines.
    return m_nSnapEngineId == kNetAppEngine && enabled && replicationType == 1;
}

bool CsFileSystemSnapshotBackupFactory::IsDDRBackup()
{
    if (m_nSnapEngineId != kDDREngine || m_pSubclient == nullptr) {
        return false;
    }
    unsigned long repSetId = 0;
    // A failed read counts as not detected, and a rep set id of 0 also means no DDR job.
    if (m_pSubclient->getDDRRepSetId(repSetId, nullptr) != 0) {
        ZTLOG(LOG_INFO, "No DDDRepSetId found, disabling type.");
        return false;
    }
    if (repSetId != 0) {
        ZTLOG(LOG_INFO, "Found DDR RepSet Id [%lu] associated with subclient", repSetId);
        return true;
    }
    return false;
}

bool CsFileSystemSnapshotBackupFactory::IsCacheDBBackup()
{
    if (!m_ptrSubclientContent) {
        return false;
    }
    // Scans the items in content order and stops at the first moniker; an empty list gives false.
    for (CsSnapContent::ItemIterator it = m_ptrSubclientContent->ItemListBegin();
         it != m_ptrSubclientContent->ItemListEnd(); ++it) {
        std::string text = (*it)->AsString();
        if (CacheDBMgr::IsCacheDBMoniker(text)) {
            ZTLOG(LOG_INFO, "Intersystems Cache DB moniker detected [%s].", text.c_str());
            return true;
        }
    }
    return false;
}

bool CsFileSystemSnapshotBackupFactory::IsSOLRReplicationBackup()
{
    if (!m_ptrSubclientContent) {
        return false;
    }
    for (CsSnapContent::ItemIterator it = m_ptrSubclientContent->ItemListBegin();
         it != m_ptrSubclientContent->ItemListEnd(); ++it) {
        std::string text = (*it)->AsString();
        // Trimming works on a copy, so the item itself is unchanged. For example,
        // "//%AUTOINDEX%/x" is tested as "%AUTOINDEX%/x" against each moniker's prefix.
        FXString::TrimLeft(text, "/");
        if (FXString::CompareLeftNoCase(text, "%AUTOINDEX%") == 0 ||
            FXString::CompareLeftNoCase(text, "%INDEXSCALE%") == 0) {
            ZTLOG(LOG_INFO, "SOLR DB replication moniker detected [%s].", text.c_str());
            return true;
        }
    }
    return false;
}

bool CsFileSystemSnapshotBackupFactory::IsNASSharePathBackup(int argc, char** argv)
{
    // Runs only when the indexing version is not 1 and the content list is non-empty; only then is
    // the command line parsed again.
    if (m_nIndexingVersion == 1 || !m_ptrSubclientContent || m_ptrSubclientContent->IsEmpty()) {
        return false;
    }
    boost::shared_ptr<CCommandLineArguments> arguments(new CCommandLineArguments(argc, argv));
    // Only the presence of "amr" matters; its value is not read.
    if (arguments->GetOption("amr").IsError()) {
        return false;
    }
    ZTLOG(LOG_INFO, "Received NAS Share auto mount backup type");
    return true;
}

CYqError CsFileSystemSnapshotBackupFactory::IsNetAppBackup(bool& netApp)
{
    // Other engines, or an application type that was absent (InitJobObjects continues with null
    // only for not-found or not-set), are simply not array jobs.
    if ((m_nSnapEngineId != kNetAppEngine && m_nSnapEngineId != kHuaweiEngine) || m_pAppType == nullptr) {
        netApp = false;
        return CYqError::Success();
    }
    // An application type object always has its id: 0 is a read that failed.
    const long long appTypeId = m_pAppType->getAppTypeId();
    if (appTypeId == 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Failed to read the application type id of an array-engine job (engine %llu): "
                                     "the kind of the job cannot be told",
                                     m_nSnapEngineId);
    }
    bool unixFs = false;
    const int status = IsUnixFsBackupSetType(appTypeId, unixFs);
    // A non-zero status fails detection. On success netApp takes the answer, so true needs an
    // array engine, a readable type id and a UNIX file-system backup-set type.
    if (status != 0) {
        return FXErrorUtil::ErrorZTResult(FXLOC, status,
                                          "Failed to tell whether application type [%lld] is a UNIX file-system "
                                          "backup set, status [%d]: the kind of the array-engine job cannot be told",
                                          appTypeId, status);
    }
    netApp = unixFs;
    return CYqError::Success();
}

bool CsFileSystemSnapshotBackupFactory::IsDiagEnabled(const std::string& name, bool refresh)
{
    // The refresh flag is passed straight to the bag; both callers in this file pass false.
    return m_DiagSwitches.IsDiagEnabled(name, refresh);
}
