// Set-up of UNIX file-system jobs: job objects, options and content validation.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include <new>
#include <sys/stat.h>
#include <vector>

#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTDebugFunction.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/jobmanager/App_MiscOptions.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/FileReplicationBackupSet.h"
#include "platform/management/IsUnixFsBackupSetType.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/management/ZTPI_Base.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/os/CYqDirectory.h"
#include "platform/os/CYqPath.h"
#include "platform/os/ComparePath.h"
#include "platform/os/MarkerFile.h"
#include "platform/os/ZtMntTab.h"
#include "platform/os/skipFS.h"

namespace {
// Section of the platform settings under which RetrieveJobOptions reads
// "nBlockLevelCollectMetaData" and CheckVolumeContent reads "sBlockLevelEnableEmptyMountBackup".
const char* const kAgentSection = "FileSystemAgent";
// Marker whose presence, tested once per RetrieveJobOptions, sets m_bUseCloneEngineOnly; when it
// is absent the flag is set false again.
const char* const kCloneEngineMarker = "UseCloneEngineType";
// Directory name that VerifyVolumeContent descends into and that the item counter does not count
// as data, at any depth of the walk.
const char* const kLostAndFound = "lost+found";

// Replication sets with this option bit replicate without the software snapshot provider.
const unsigned long kRepSetNoSoftwareProvider = 0x800000;
// Snap engine type for which RetrieveJobOptions turns the software provider on, whatever the
// replication set said before.
const long long kNativeSnapEngine = 1;
// Backup type that ValidateSubclientContent rejects when the job is block level.
const long long kDifferentialBackup = 4;
// Pending event message added to the job bag when a NAS client's content holds a path whose
// file-system type does not contain "nfs".
const int kPendingEventInvalidContent = 0x3900014b;
// Event raised as a critical event for each block-level volume that ValidateBackupContent drops
// because it holds no data.
const int kEventEmptyVolumeSkipped = 0x600003a;
const int kMiscOptionStartTimeInVersionGuid = 40;  // JM_UNIXPYM_JOB_STARTTIME_IN_VERSIONGUID

// What the item counter answers for the first entry that makes a volume non-empty.
const int kErrNotEmpty = 39;
// What VerifyVolumeContent answers for a volume without data.
const int kErrNoData = 232;

// Creator handed to the factory. With std::nothrow a failed allocation yields null, and that null
// goes back to the factory unchanged. The block-level flag is set only after construction, because
// the constructor's Init clears m_bBlockLevel.
CsFileSystemSnapshotBackup* CreateUNIXSnapshotBackup(bool blockLevel)
{
    CsFileSystemUNIXSnapshotBackup* backup = new (std::nothrow) CsFileSystemUNIXSnapshotBackup();
    if (backup != nullptr && blockLevel) {
        backup->SetBlockLevelFromFactory(true);
    }
    return backup;
}

// The factory builds this class for every mode it maps to plain UNIX file systems.
const bool g_Registered =
    (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_UNIX, CreateUNIXSnapshotBackup), true);
}  // namespace

// Delegates to the typed constructor with the OS UNIX backup type.
CsFileSystemUNIXSnapshotBackup::CsFileSystemUNIXSnapshotBackup()
    : CsFileSystemUNIXSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_OS_UNIX)
{
}

// Used directly by kinds that pass their own backup type. m_nVerifyVolumeContent starts at -1 so
// that the first CheckVolumeContent reads its setting. The xfs program path is a default that
// SetXfsFreezeProgram can replace.
CsFileSystemUNIXSnapshotBackup::CsFileSystemUNIXSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemSnapshotBackup(type),
      m_bNasClient(false),
      m_bDDRSnap(false),
      m_bUseCloneEngineOnly(false),
      m_bBlockLevel(false),
      m_bBlockLevelMetadata(false),
      m_bDCFreezeDone(false),
      m_nVolumeFileCount(0),
      m_nVolumeDirCount(0),
      m_nVerifyVolumeContent(-1),
      m_strXfsFreezeProgram("/usr/sbin/xfs_freeze")
{
    ZTLOG_TRACE_IN();
    // Init sets the same flags and counters to the values already given above. It leaves
    // m_nVerifyVolumeContent, m_bDCFreezeDone and the program path alone.
    Init();
}

CsFileSystemUNIXSnapshotBackup::~CsFileSystemUNIXSnapshotBackup()
{
    ZTLOG_TRACE_IN();
    // Releases the mount-details table that InitializeJobObjects filled. On an object whose job
    // objects were never initialized, the map is still empty.
    FreeMountDetails(m_MountDetails);
    ZTLOG(LOG_TRACE, "Trace out");
}

void CsFileSystemUNIXSnapshotBackup::Init()
{
    m_bNasClient = false;
    m_bDDRSnap = false;
    m_bUseCloneEngineOnly = false;
    m_bBlockLevel = false;
    m_bBlockLevelMetadata = false;
    m_nVolumeFileCount = 0;
    m_nVolumeDirCount = 0;
}

// Must run after construction and before RetrieveJobOptions, which reads m_bBlockLevel to drop
// nested mounts and to write the block-level options to the bag.
void CsFileSystemUNIXSnapshotBackup::SetBlockLevelFromFactory(bool blockLevel)
{
    m_bBlockLevel = blockLevel;
}

// ---------------------------------------------------------------------------------------------
// Job objects

CYqError CsFileSystemUNIXSnapshotBackup::InitializeJobObjects()
{
    ZTLOG_TRACE_IN();
    // The base must succeed first; if it fails, no mount table is read and no NAS-client check is
    // made.
    CYqError result = CsFileSystemSnapshotBackup::InitializeJobObjects();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // Zero-filled buffer for the reason text GetMountDetails may write. Its size comes from
    // MOUNT_DETAILS_ERROR_SIZE.
    std::vector<char> detail(MOUNT_DETAILS_ERROR_SIZE, '\0');
    if (GetMountDetails(m_MountDetails, detail.data(), detail.size()) < 0) {
        // Forces a terminator in the last byte, in case the callee filled the whole buffer, before
        // the text is joined into the message.
        detail.back() = '\0';
        // The message is kept in m_strErrorMessage as well as returned in the error.
        m_strErrorMessage = std::string("Failed to read mount information: ") + detail.data();
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", m_strErrorMessage.c_str());
    }

    // The NAS-client check decides whether the array of a NAS client's snapshot is matched
    // against the client: a type that cannot be told must not skip it.
    long long appTypeId = 0;
    // A failed read fails the step instead of assuming a type, since a wrong guess could skip the
    // NAS-client check.
    CYqError read =
        m_ptrJobBag->ReadDeciding(ZTPYMSnapJobConfig::idJobInfoAppTypeID, appTypeId, "application type of the job");
    if (read.IsError()) {
        return read.Push(FXLOC, "Without the application type the NAS-client check cannot be made");
    }
    bool unixFs = false;
    // A nonzero status fails the step with both the type and the status. Only a zero status lets
    // unixFs decide.
    const int status = IsUnixFsBackupSetType(appTypeId, unixFs);
    if (status != 0) {
        return FXErrorUtil::ErrorZTResult(FXLOC, status,
                                          "Failed to tell whether application type [%lld] is a UNIX file-system "
                                          "backup set, status [%d]: the NAS-client check cannot be made",
                                          appTypeId, status);
    }
    // Only UNIX file-system backup-set types run the check. For other types m_bNasClient keeps the
    // false that Init gave it.
    if (unixFs) {
        result = CheckForNasClient(m_bNasClient);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

// Only ever sets nasClient to true and never clears it, so the caller's value survives every
// success path that finds no NAS role. With no application object, reason becomes ZTMGMT_NOT_FOUND
// and the call succeeds as a non-NAS client.
CYqError CsFileSystemUNIXSnapshotBackup::CheckForNasClient(bool& nasClient)
{
    ZTLOG_TRACE_IN();
    // Only a client or a role that is not there makes a non-NAS client; one the store did not
    // give would skip the NAS client's checks.
    ApplicationId* application = m_ptrJobBag->m_ptrApplicationId.get();
    ZTClient* client = application != nullptr ? application->getClient(nullptr) : nullptr;
    if (client == nullptr) {
        const long long reason = application != nullptr ? application->getLastError() : ZTMGMT_NOT_FOUND;
        // Any other reason from the store means the client record could not be read, and that
        // fails the step rather than passing as non-NAS.
        if (reason != ZTMGMT_NOT_FOUND && reason != ZTMGMT_PROPERTY_NOT_SET) {
            return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(reason),
                                              "Failed to read the client record of the job, status [%lld]: the "
                                              "NAS-client check cannot be made",
                                              reason);
        }
        ZTLOG(LOG_INFO, "Could not get client info, assuming non-NAS client");
        return CYqError::Success();
    }

    bool isNas = false;
    // ZTMGMT_PROPERTY_NOT_SET counts as "not a NAS client"; any other nonzero status fails. The
    // reset at 177 drops whatever the failed call may have left in isNas.
    int status = client->isNASClient(isNas, nullptr);
    if (status != 0 && status != ZTMGMT_PROPERTY_NOT_SET) {
        return FXErrorUtil::ErrorZTResult(FXLOC, status,
                                          "Failed to read whether the job's client is a NAS client, status [%d]: the "
                                          "NAS-client check cannot be made",
                                          status);
    }
    if (status != 0) {
        isNas = false;
    }
    if (!isNas) {
        // The second role is asked only when the first said no, with the same status rules. A
        // client with either role counts as NAS.
        status = client->isNonNDMPClient(isNas, nullptr);
        if (status != 0 && status != ZTMGMT_PROPERTY_NOT_SET) {
            return FXErrorUtil::ErrorZTResult(FXLOC, status,
                                              "Failed to read whether the job's client is a NAS client without "
                                              "NDMP, status [%d]: the NAS-client check cannot be made",
                                              status);
        }
        if (status != 0) {
            isNas = false;
        }
    }
    if (isNas) {
        nasClient = true;
        // A NAS client needs Spoolward on this proxy. When it is missing, nasClient has already
        // been set true but the step fails.
        if (!IsSpoolwardInstalled()) {
            return FXErrorUtil::ErrorInt(
                FXLOC, CSSNAP_ERR_FAILED,
                "Spoolward is not installed on the proxy. Please select a proxy with Spoolward installed.");
        }
    }
    return CYqError::Success();
}

// Answers whether bit 0x2 is set in the platform type, read through a ZTPI_Base object focused on
// the current focus.
bool CsFileSystemUNIXSnapshotBackup::IsSpoolwardInstalled()
{
    ZTLOG_TRACE_IN();
    ZTPI_Base platform;
    std::string focus = ZTPI_Focus::getFocus();
    // The focus is set through the ZTPI_EventManager base explicitly, before the platform type is
    // read.
    platform.ZTPI_EventManager::setFocus(focus.c_str());
    return (platform.getPlatformType() & 0x2) != 0;
}

// ---------------------------------------------------------------------------------------------
// Options

CYqError CsFileSystemUNIXSnapshotBackup::RetrieveJobOptions()
{
    ZTLOG_TRACE_IN();
    ZT_SCOPE_TRACER(LOG_DETAIL, static_cast<unsigned long long>(m_ptrJobBag->GetJobID()));
    // Options from the base are read first; everything below adjusts the bag after it.
    CYqError result = CsFileSystemSnapshotBackup::RetrieveJobOptions();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    CsJobBag& bag = *m_ptrJobBag;

    // Nested mounts are switched off in the bag for V1 indexing or for block level. The V1 test
    // comes first, so a block-level V1 job logs only the indexing reason.
    if (bag.IsFollowMountPoints()) {
        bool turnOff = false;
        if (bag.GetIndexingVersion() == 1) {
            ZTLOG(LOG_INFO, "FollowMountPoint option was true, BUT Nested Mounts are NOT supported in V1 indexing");
            turnOff = true;
        } else if (m_bBlockLevel) {
            ZTLOG(LOG_INFO,
                  "FollowMountPoint option was true, BUT Nested Mounts are NOT supported for Block Level Backup");
            turnOff = true;
        }
        if (turnOff) {
            bag.Write(ZTPYMSnapJobConfig::idJobOptionFollowMountPoints, false);
        }
    }

    // Everything in this block writes to the bag, so the plugin and the next phase see the same
    // block-level decision.
    if (m_bBlockLevel) {
        // The block-level plugin joins the job by this flag, while the next phase is told of a
        // block-level backup by the object's own: a flag left unwritten would leave the plugin,
        // and with it the volumes' block tracking, out of a job the next phase reads as one.
        CYqError written = bag.SetBackupBlkLevel(true);
        if (written.IsError()) {
            return written.Push(FXLOC, "Failed to keep the block-level option of the job");
        }
        long collectMetadata = 0;
        // A failed read is only logged. collectMetadata then keeps 0, unless the call wrote it,
        // and the platform setting below decides.
        if (bag.m_pSubclient != nullptr && bag.m_pSubclient->getEnableMetadataBackup(collectMetadata, nullptr) != 0) {
            ZTLOG(LOG_ERROR,
                  "Failed to fetch metadata collection flag, runs with default value. "
                  "ulBlockLevelBackupMetaDataCollectEnabled=%ld",
                  collectMetadata);
        }
        // The setting is consulted only when the subclient gave 0. Example: subclient read fails,
        // the setting holds 1, so collectMetadata becomes 1 and metadata collection is enabled. A
        // nonzero return from getNumber is taken to mean the setting exists.
        if (collectMetadata == 0) {
            ZTPlatformInfo settings;
            settings.setFocus(ZTPI_Focus::getFocus().c_str());
            unsigned long configured = 0;
            if (settings.getNumber(kAgentSection, "nBlockLevelCollectMetaData", &configured) != 0) {
                collectMetadata = static_cast<long>(configured);
                ZTLOG(LOG_INFO, "Registry key [%s/%s] exists with value %ld, %sabling meta-data collection",
                      kAgentSection, "nBlockLevelCollectMetaData", collectMetadata, collectMetadata != 0 ? "en" : "dis");
            }
        }
        m_bBlockLevelMetadata = collectMetadata != 0;
        ZTLOG(LOG_INFO, "BlockLevel backup Meta data Collection is %s",
              m_bBlockLevelMetadata ? "Enabled." : "Not Enabled.");
        if (m_bBlockLevelMetadata) {
            // Left unwritten, the plugin would configure the library without metadata while the
            // next phase is told that it was collected.
            written = bag.SetBackupBlkLevelMetadataCollected(true);
            if (written.IsError()) {
                return written.Push(FXLOC, "Failed to keep the block-level metadata option of the job");
            }
        }
    }

    // Defaults to off. The replication set may turn it on, and the native engine at 299 then
    // forces it on, so the later step wins. Example: flags contain 0x800000 and the engine type is
    // 1, which gives on.
    bag.SetUseSoftwareProvider(false);

    if (bag.m_pSubclient != nullptr) {
        unsigned long repSetId = 0;
        // A failed read of the replication set id fails the step, naming the client id and the
        // subclient name.
        if (bag.m_pSubclient->getDDRRepSetId(repSetId, nullptr) != 0) {
            std::string name;
            bag.m_pSubclient->getName(name, nullptr);
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "FAILED to get repset id for client (id:%lu): %s",
                                         static_cast<unsigned long>(bag.GetClientID()), name.c_str());
        }
        ZTLOG(LOG_DETAIL, "rep set id is %lu", repSetId);
        // An id of 0 means no replication set, and the software provider stays off unless the
        // engine type turns it on.
        if (repSetId != 0) {
            FileReplicationBackupSet repSet(repSetId);
            unsigned long flags = 0;
            if (repSet.getReplicationOptionFlags(flags, nullptr) != 0) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Get RepSet options failed");
            }
            ZTLOG(LOG_DETAIL, "ReplicationOptionFlags = %lu", flags);
            // On only while the no-software-provider bit is clear in the set's option flags.
            bag.SetUseSoftwareProvider((flags & kRepSetNoSoftwareProvider) == 0);
        }
    }

    if (bag.GetSnapEngineType() == kNativeSnapEngine) {
        bag.SetUseSoftwareProvider(true);
    }

    m_bUseCloneEngineOnly = MarkerFile::IsPresent(kCloneEngineMarker);
    ZTLOG(LOG_INFO, "SC Options: SnapEngineType:%lld DDRSnap:%d UseNativeEngineOnly:%s UseCloneEngineOnly:%s",
          bag.GetSnapEngineType(), m_bDDRSnap ? 1 : 0, bag.IsUseSoftwareProvider() ? "YES" : "NO",
          m_bUseCloneEngineOnly ? "YES" : "NO");

    // These two files are not created for UNIX jobs, whatever the base set.
    bag.SetCreateFilterFile(false);
    bag.SetCreateChangeJournalInfoFile(false);
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Content

CYqError CsFileSystemUNIXSnapshotBackup::ValidateSubclientContent()
{
    ZTLOG_TRACE_IN();
    // The base check runs first; its failure skips the NAS and block-level rules below.
    CYqError result = CsFileSystemSnapshotBackup::ValidateSubclientContent();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    CsJobBag& bag = *m_ptrJobBag;

    // For a NAS client, each subclient item's file-system type must contain "nfs", so a type such
    // as "nfs4" passes too. The first item that fails adds the pending event and ends the step,
    // and later items are not looked at.
    if (m_bNasClient && bag.m_ptrSubclientContent) {
        CsSnapContent& content = *bag.m_ptrSubclientContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            bool found = false;
            std::string fsType = skipFS::getInstance().GetFsType((*it)->AsString(), found, nullptr);
            if (fsType.find("nfs") == std::string::npos) {
                bag.AddPendingEventMessage(kPendingEventInvalidContent);
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                             "File system pYM under NAS client does not support backups of non-NFS "
                                             "paths. Please check the subclient contents");
            }
        }
    }

    // Rejected here, before any snapshot work, because block-level backups do not run as
    // differentials.
    if (m_bBlockLevel && bag.GetBackupType() == kDifferentialBackup) {
        ZTLOG(LOG_ERROR,
              "It's not possible to run Differential Block level backups, please re-consider the backup type.");
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Differential backups not supported with block level backups");
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::BuildBackupContent()
{
    ZTLOG_TRACE_IN();
    // The option is added before the base builds the content, so the build runs with the duplicate
    // check skipped when the catalog is skipped.
    if (m_ptrJobBag->IsSkipCatalog() && m_ptrJobBag->m_ptrBackupContent) {
        m_ptrJobBag->m_ptrBackupContent->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
    }
    return CsFileSystemSnapshotBackup::BuildBackupContent();
}

CYqError CsFileSystemUNIXSnapshotBackup::ValidateBackupContent()
{
    ZTLOG_TRACE_IN();
    // Content is checked only for block-level jobs; every other job passes unchanged.
    if (!m_bBlockLevel) {
        return CYqError::Success();
    }
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.m_ptrBackupContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Backup content object is null.");
    }

    std::list<ZtMntTab::Entry> mounts;
    // The mount table is read once and matched against every item. A failed read fails the step.
    CYqError result = ZtMntTab::getAll(mounts);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // Block level copies whole devices, so only a device or a whole mounted volume can be content.
    // The test looks at the path the subclient named: the item's content form is the mount point
    // that holds the path, and against that every folder would pass as its volume.
    CsSnapContent& content = *bag.m_ptrBackupContent;
    std::vector<CsSnapItemPtr> emptyVolumes;
    for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
        // The normalized text is compared for exact equality with mount directories and devices
        // below.
        const std::string text = ComparePath::Normalize((*it)->AsIntermediateString());

        struct stat status;
        // An item that cannot be stat'ed fails the whole step rather than being skipped.
        if (stat(text.c_str(), &status) != 0) {
            ZTLOG(LOG_ERROR, "stat failed for %s", text.c_str());
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "stat failed for %s", text.c_str());
        }

        // Block and character devices are eligible as they stand and are never checked for data.
        bool eligible = S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode);
        bool emptyVolume = false;
        if (!eligible) {
            // Only the first mount entry whose directory or device equals the text is used. A
            // device match is eligible without a content check; only a mount-directory match has
            // its volume examined.
            for (const ZtMntTab::Entry& mount : mounts) {
                const bool onMountDir = mount.mountDir == text;
                if (!onMountDir && mount.device != text) {
                    continue;
                }
                eligible = true;
                if (onMountDir) {
                    result = CheckVolumeContent(mount.mountDir);
                    // kErrNoData marks the item to be dropped and raises the event. Any other
                    // error fails the step, and success keeps the item.
                    if (FXErrorUtil::IsErrNo(result, kErrNoData)) {
                        std::string message = "BlockLevel backup skips volume " + text + " as no data found";
                        ZTLOG(LOG_ERROR, "%s", message.c_str());
                        m_Event << message.c_str();
                        m_Event.CriticalEvent(kEventEmptyVolumeSkipped, 0, 0);
                        emptyVolume = true;
                        ZTLOG(LOG_INFO, "Skipping empty volume [%s]", text.c_str());
                    } else if (result.IsError()) {
                        ZTLOG(LOG_ERROR, "Block level backup failed to check data content for volume %s: %s",
                              mount.mountDir.c_str(), result.AsString().c_str());
                        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                                     "Block level backup failed to check data content for volume %s",
                                                     mount.mountDir.c_str());
                    }
                }
                break;
            }
        }

        // Empty volumes are collected and removed after the walk, so the item list is not changed
        // while it is being iterated.
        if (emptyVolume) {
            emptyVolumes.push_back(*it);
        } else if (!eligible) {
            ZTLOG(LOG_ERROR,
                  "Block level backup cannot be run for Subclient content %s. Folders are not eligible contents for "
                  "block level backups",
                  text.c_str());
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                         "Block level backup cannot be run for Subclient content %s. Folders are not "
                                         "eligible contents for block level backups",
                                         text.c_str());
        }
    }

    // The items found empty are removed themselves, never another item with a similar text.
    for (const CsSnapItemPtr& item : emptyVolumes) {
        // Items are matched by pointer identity. The search stops at the removal, so the erased
        // iterator is never advanced. A failed removal fails the step.
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            if (*it == item) {
                result = content.RemoveItem(it);
                if (result.IsError()) {
                    return result.Push(FXLOC);
                }
                break;
            }
        }
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Empty-volume check

CYqError CsFileSystemUNIXSnapshotBackup::CheckVolumeContent(const std::string& mountDir)
{
    ZTLOG_TRACE_IN();
    // The setting is read once per object. Only the exact value "true", together with a nonzero
    // return from getString, turns the check off.
    if (m_nVerifyVolumeContent < 0) {
        ZTPlatformInfo settings;
        std::string value;
        if (settings.getString(kAgentSection, "sBlockLevelEnableEmptyMountBackup", value) != 0 && value == "true") {
            m_nVerifyVolumeContent = 0;
            ZTLOG(LOG_INFO, "User have regkey [%s/%s] set to skip verify snap contents", kAgentSection,
                  "sBlockLevelEnableEmptyMountBackup");
        } else {
            m_nVerifyVolumeContent = 1;
        }
    }
    // With the check off, every mounted volume counts as holding data and is kept.
    if (m_nVerifyVolumeContent == 0) {
        return CYqError::Success();
    }
    return VerifyVolumeContent(mountDir);
}

CYqError CsFileSystemUNIXSnapshotBackup::VerifyVolumeContent(const std::string& mountDir)
{
    ZTLOG(LOG_TRACE, "Will read data within volume [%s]", mountDir.c_str());
    // The counters are reset for each volume, so they reflect only this mount's walk.
    m_nVolumeFileCount = 0;
    m_nVolumeDirCount = 0;

    // The walk stops at the first entry that is not a "lost+found" directory. Each folder is read
    // without descending: the only folder that can leave the question open is "lost+found", and
    // only that one is entered next, so a volume full of data costs one directory read.
    CYqError result;
    std::string directory = mountDir;
    for (;;) {
        // Walks one folder without descending. The counter answers kErrNotEmpty at the first entry
        // that is data, which ends the walk and the loop. Example: a mount holding only an empty
        // lost+found walks the mount, then lost+found; no lost+found exists inside that, so the
        // loop ends with both counts 0 and kErrNoData is returned.
        result = CYqDirectory::Walk(directory.c_str(), this, 0, false, staticVerifyVolumeItemCounter);
        if (result.IsError()) {
            break;
        }
        const std::string lostAndFound = CYqPath::Append(directory.c_str(), kLostAndFound);
        struct stat status;
        // lstat does not follow links, so a symbolic link named lost+found ends the descent
        // instead of being entered.
        if (lstat(lostAndFound.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            break;
        }
        directory = lostAndFound;
    }

    // kErrNotEmpty is the usual answer for a volume with data, and it is turned into success here.
    if (FXErrorUtil::IsErrNo(result, kErrNotEmpty)) {
        return CYqError::Success();
    }
    if (result.IsError()) {
        ZTLOG(LOG_ERROR, "Verify volume(%s) content failed during directory walk, error=%s", mountDir.c_str(),
              result.AsString().c_str());
        return result.Push(FXLOC);
    }
    // With no error and both counts at zero, the volume answers kErrNoData, which
    // ValidateBackupContent treats as a volume to skip.
    if (m_nVolumeFileCount == 0 && m_nVolumeDirCount == 0) {
        ZTLOG(LOG_INFO, "No data content found within volume(%s)", mountDir.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, kErrNoData, "No data content found within volume(%s)", mountDir.c_str());
    }
    return CYqError::Success();
}

// Trampoline for CYqDirectory::Walk. The context is the object VerifyVolumeContent passed as this.
// A null context fails the walk with an error other than kErrNotEmpty, so the volume check fails.
CYqError CsFileSystemUNIXSnapshotBackup::staticVerifyVolumeItemCounter(const char* directory, const char* name,
                                                                       bool isDirectory, void* context)
{
    if (context == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid argument.");
    }
    CYqError result =
        static_cast<CsFileSystemUNIXSnapshotBackup*>(context)->VerifyVolumeItemCounter(directory, name, isDirectory);
    if (result.IsError()) {
        result.Push(FXLOC);
    }
    return result;
}

CYqError CsFileSystemUNIXSnapshotBackup::VerifyVolumeItemCounter(const char* directory, const char* name,
                                                                 bool isDirectory)
{
    // A null directory or name fails with CSSNAP_ERR_FAILED. Because that is not kErrNotEmpty,
    // VerifyVolumeContent reports the walk as failed.
    if (directory == nullptr || name == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid argument: %s",
                                     directory == nullptr ? "pDir != NULL" : "pFile != NULL");
    }
    ZTLOG(LOG_DEBUG_ALL, "Item=%s", CYqPath::Append(directory, name).c_str());
    // Any entry that is not a directory counts as data and stops the walk at once.
    if (!isDirectory) {
        ++m_nVolumeFileCount;
        return FXErrorUtil::ErrorErrNo(FXLOC, kErrNotEmpty, "Directory [%s] is not empty", directory);
    }
    // lost+found, matched by exact name at any level, is passed over with success so the walk
    // continues. Only its contents, walked in the next round, can show data.
    if (std::string(name) == kLostAndFound) {
        return CYqError::Success();
    }
    ++m_nVolumeDirCount;
    return FXErrorUtil::ErrorErrNo(FXLOC, kErrNotEmpty, "Directory [%s] is not empty", directory);
}

// ---------------------------------------------------------------------------------------------
// Job manager and array

CYqError CsFileSystemUNIXSnapshotBackup::SendJMMiscOptions(bool send, const std::string& value)
{
    ZTLOG_TRACE_IN();
    // With send false, nothing is written and the step succeeds.
    if (!send) {
        return CYqError::Success();
    }
    App_MiscOptions options;
    // An empty value is passed as null. The option goes under the job id and the tarnhold id of
    // the bag, and a nonzero result fails the step.
    int result = options.setMiscOption(m_ptrJobBag->GetJobID(), kMiscOptionStartTimeInVersionGuid, 0, 1,
                                       value.empty() ? nullptr : value.c_str(),
                                       static_cast<unsigned int>(m_ptrJobBag->GetTarnholdID()), nullptr);
    if (result != 0) {
        ZTLOG(LOG_ERROR, "Couldn't set misc option JM_UNIXPYM_JOB_STARTTIME_IN_VERSIONGUID for current job, error=%d",
              result);
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Couldn't set misc option JM_UNIXPYM_JOB_STARTTIME_IN_VERSIONGUID for current job");
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::ValidateArrayToClientAssociation()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}
