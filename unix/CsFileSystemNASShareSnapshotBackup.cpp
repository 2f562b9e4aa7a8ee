// NAS shares: content through the share expander, auto-mount, partial snapshots, invalidation.
#include "unix/CsFileSystemNASShareSnapshotBackup.h"

#include <cerrno>
#include <climits>
#include <new>
#include <set>
#include <sys/stat.h>

#include "content/CsSnapContentFactory.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "engine/CsSnapStep.h"
#include "platform/archive/ArMgrClientAPI.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/jobmanager/App_MiscOptions.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/NASShareContentExpansion.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/os/FXPath.h"
#include "platform/os/TempFsUTF.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "unix/CsFileSystemNASShareAutoMount.h"

namespace {
// Win32-space codes handed to FXErrorUtil::ErrorWin32 for the failures their names give; kErrNAS
// is the code that the NAS-specific failures below carry.
const unsigned int kErrNoMemory = 14;
const unsigned int kErrNotSupported = 50;
const unsigned int kErrNoClient = 1359;
const unsigned int kErrNAS = 774;
// Content types passed to CsSnapContentFactory::GetSnapContentObjAuto by CreateSnapContentObject:
// the plain type for the subclient's own list, the NAS share type for the backup content that
// BuildBackupContent fills from it.
const unsigned int kContentTypePlain = 0x20000;
const unsigned int kContentTypeNASShare = 0x800000;
// Codes sent to the job manager: pending causes go through SetPendingCause, events through the job
// client or m_Event. Their values belong to the job manager and are passed on unchanged.
const int kPendingDefaultContent = 0x39000143;
const int kEventMountFailed = 0x39000134;
const int kPendingInvalidContent = 0x3900014b;
const int kEventPartialSnapFailure = 0x27000178;
const int kEventSnapVolumeOffline = 0x270001a1;
// kSnapCreated is the only snap status that CheckSnapStatusAndInvalidateAFile counts as a success.
// The two error codes are the only ones it reports as an offline or read-only volume event.
const int kSnapCreated = 5;
const int kSnapErrorOffline = 60531;
const int kSnapErrorReadOnly = 60532;
// Misc option that SendJMMiscOptions sets on the job, together with the Tarnhold id, before the
// base class sends its own options.
const int kMiscOptionNASShare = 77;
// Returned both when AutoMountVolume and when CheckSnapStatusAndInvalidateAFile leave no backup
// content item.
const char* const kNoValidContent = "None of the subclient contents are valid. Please verify the contents.";
// Read under "FileSystemAgent" only when no share was expanded; a nonzero value then allows
// partial snapshot success.
const char* const kPartialSnapSetting = "nNetworkShareEnablePartialSnap";

// Creator registered for the NAS share class. With std::nothrow a failed allocation returns null
// to the factory's caller, and the block-level flag is only set on an object that was created.
CsFileSystemSnapshotBackup* CreateNASShareSnapshotBackup(bool blockLevel)
{
    CsFileSystemNASShareSnapshotBackup* backup = new (std::nothrow) CsFileSystemNASShareSnapshotBackup();
    if (backup != nullptr && blockLevel) {
        backup->SetBlockLevelFromFactory(true);
    }
    return backup;
}

// Runs during static initialisation of this file. The comma expression makes the initialiser true
// whatever RegisterBackupClass returns, so the flag only shows that the call ran.
const bool g_Registered = (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_NAS_SHARE,
                                                                                  CreateNASShareSnapshotBackup),
                           true);
}  // namespace

// Both constructors call Init, so the flags and the lock wait start the same whichever snapshot
// type reaches the NetApp base.
CsFileSystemNASShareSnapshotBackup::CsFileSystemNASShareSnapshotBackup()
    : CsFileSystemUNIXNetAppSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_NAS_SHARE)
{
    Init();
}

// Lets a derived class pass its own snapshot type while keeping this class's set-up.
CsFileSystemNASShareSnapshotBackup::CsFileSystemNASShareSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemUNIXNetAppSnapshotBackup(type)
{
    Init();
}

CsFileSystemNASShareSnapshotBackup::~CsFileSystemNASShareSnapshotBackup() {}

// m_AutoMountLockWait is the bound that AutoMountVolume hands to SetLockWait before Begin; it
// starts at the record's default of a minute.
void CsFileSystemNASShareSnapshotBackup::Init()
{
    ZTLOG_TRACE_IN();
    m_bAutoUnmounted = false;
    m_bContentExpanded = false;
    m_AutoMountLockWait = CsFileSystemNASShareAutoMountRecord::kDefaultLockWait;
}

// Returns copies of the entries recorded as mounted only. An entry whose mount failed, or whose
// share was unmounted while its folder could not be removed, is left out. The result is empty
// before AutoMountVolume has made the record.
std::vector<CsNASShareMount> CsFileSystemNASShareSnapshotBackup::AutoMounts() const
{
    std::vector<CsNASShareMount> mounts;
    if (m_AutoMountRecord) {
        for (const CsNASShareMount& mount : m_AutoMountRecord->Mounts()) {
            if (mount.mounted) {
                mounts.push_back(mount);
            }
        }
    }
    return mounts;
}

// Reports a pending cause to the job manager. An offline job has no backup job client and only
// logs. A failed report is logged, not returned, so each caller goes on to return its own error.
void CsFileSystemNASShareSnapshotBackup::SetPendingCause(int code)
{
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.m_ptrBkpJobClient) {
        ZTLOG(LOG_INFO, "No backup job client (offline job): pending cause [0x%x] is not reported", code);
        return;
    }
    if (!bag.m_ptrBkpJobClient->setPendingCause(code, nullptr, false, EV_MSG_TYPE_JOB, 0, 0, 0, false, 0, 0, 0, 0)) {
        ZTLOG(LOG_ERROR, "Failed to report pending cause [0x%x] to the job manager", code);
    }
}

// ---------------------------------------------------------------------------------------------
// Set-up and content

CYqError CsFileSystemNASShareSnapshotBackup::InitializeJobObjects()
{
    ZTLOG_TRACE_IN();
    // The base set-up runs first. The OS utility made here replaces any earlier one;
    // AutoMountVolume also makes one when it is missing.
    CYqError result = CsFileSystemUNIXSnapshotBackup::InitializeJobObjects();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    m_ptrOSUtil.reset(new (std::nothrow) ZTSnapOSUtilNASShare);
    if (!m_ptrOSUtil) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoMemory);
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::RetrieveJobOptions()
{
    ZTLOG_TRACE_IN();
    CYqError result = CsFileSystemUNIXSnapshotBackup::RetrieveJobOptions();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The root is read once the base options are in; an empty root fails the job here, before
    // Begin could try to lock in it.
    m_strAutoMountRoot = AutoMountRoot();
    if (m_strAutoMountRoot.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Production folder path is empty");
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::CreateSnapContentObject()
{
    ZTLOG_TRACE_IN();
    // Two content objects: the subclient content as configured, and the backup content that
    // actually gets snapped, which BuildBackupContent fills. Either one missing fails with the
    // no-memory code.
    CsSnapContentFactory factory;
    m_ptrJobBag->m_ptrSubclientContent = factory.GetSnapContentObjAuto(kContentTypePlain);
    if (!m_ptrJobBag->m_ptrSubclientContent) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoMemory);
    }
    m_ptrJobBag->m_ptrBackupContent = factory.GetSnapContentObjAuto(kContentTypeNASShare);
    if (!m_ptrJobBag->m_ptrBackupContent) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoMemory);
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::ValidateSubclientContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // Checks run in this order: NAS client, default subclient with default content, then each
    // share text. m_bNfsContent is set only once all of them pass.
    if (!m_bNasClient) {
        ZTLOG(LOG_ERROR, "Network share backups are not supported on non-NAS clients");
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNotSupported,
                                       "Network share backups are not supported on non-NAS clients");
    }
    // Matches only a default subclient whose content is exactly one item equal to "/". For example
    // ["/"] marks the job failed, reports the pending cause and returns code 1, while ["/",
    // "/filer/vol"] passes this check.
    if (bag.m_ptrSubclientContent && bag.IsDefaultSubclient() && bag.m_ptrSubclientContent->Size() == 1 &&
        (*bag.m_ptrSubclientContent->ItemListBegin())->AsString() == "/") {
        (void)bag.SetFailJob(true);
        SetPendingCause(kPendingDefaultContent);
        return FXErrorUtil::ErrorWin32(
            FXLOC, 1, "Network share does not support snapshot backups on default subclient with default content");
    }
    // A share text reaches the mount program as an argument: one that could read as an option
    // or that holds control characters never gets that far.
    if (bag.m_ptrSubclientContent) {
        CsSnapContent& content = *bag.m_ptrSubclientContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            CYqError valid = NASShareContentExpansion::ValidateSharePath((*it)->AsString());
            if (valid.IsError()) {
                return valid.Push(FXLOC, "Invalid NAS share in the subclient content");
            }
        }
    }
    m_bNfsContent = true;
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::BuildBackupContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // Both content objects come from CreateSnapContentObject; without them nothing can be expanded
    // or filtered.
    if (!bag.m_ptrBackupContent || !bag.m_ptrSubclientContent) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoMemory, "The job has no content objects");
    }
    CsSnapContent& backup = *bag.m_ptrBackupContent;
    backup.AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);

    // Each filter list with the node state it is added under: the first four use state 1, the last
    // uses state 2.
    const std::pair<CsSnapContentPtr, BFilterNodeState> filters[] = {
        {bag.m_ptrFilterNoDirs, static_cast<BFilterNodeState>(1)},
        {bag.m_ptrFilterNoDirsPrune, static_cast<BFilterNodeState>(1)},
        {bag.m_ptrFilterExtraExclude, static_cast<BFilterNodeState>(1)},
        {bag.m_ptrFilterNoFiles, static_cast<BFilterNodeState>(1)},
        {bag.m_ptrFilterYesDirsNoPrune, static_cast<BFilterNodeState>(2)},
    };
    for (const auto& filter : filters) {
        if (!filter.first) {
            continue;  // a list the job did not read holds no filter
        }
        CYqError applied = backup.AddFilterItems(filter.second, filter.first);
        if (applied.IsError()) {
            return applied.Push(FXLOC);
        }
    }

    // The client id is needed by the expander below; a missing application id, client or client id
    // all fail with kErrNoClient.
    ZTClient* client = bag.m_ptrApplicationId ? bag.m_ptrApplicationId->getClient(nullptr) : nullptr;
    if (client == nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoClient, "Failed to get client object");
    }
    unsigned long clientId = 0;
    if (client->getClientId(clientId, nullptr) != 0) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoClient, "Failed to get client-id for client");
    }
    // The expander is keyed by the job's Tarnhold id and the NAS client's id.
    NASShareContentExpansion expander(static_cast<unsigned long long>(bag.GetTarnholdID()));
    expander.SetNASClientId(clientId);

    CsSnapContent& subclient = *bag.m_ptrSubclientContent;
    for (CsSnapContent::ItemIterator it = subclient.ItemListBegin(); it != subclient.ItemListEnd(); ++it) {
        std::string share = (*it)->AsString();
        std::list<std::string> paths;
        CYqError expanded = expander.ExpandContent(share, paths);
        // A share that fails to expand or expands to nothing is kept as typed. For example
        // "/filer/vol" whose expansion fails is added to the backup content verbatim, and the
        // expander's error is only logged.
        if (expanded.IsError() || paths.empty()) {
            ZTLOG(LOG_INFO, "Couldn't expand content[%s][%s], possibly adding to backup content", share.c_str(),
                  expanded.IsError() ? expanded.AsString().c_str() : "");
            CYqError added = backup.AddItem(share);
            if (added.IsError()) {
                return added.Push(FXLOC);
            }
            continue;
        }
        // Each expanded path is added as its own item; empty entries in the expander's list are
        // skipped.
        for (std::string path : paths) {
            if (path.empty()) {
                continue;
            }
            ZTLOG(LOG_DETAIL, "Possibly adding expanded content [%s] for content path[%s]", path.c_str(),
                  share.c_str());
            CYqError added = backup.AddItem(path);
            if (added.IsError()) {
                return added.Push(FXLOC);
            }
        }
        // Set once any share was expanded and never cleared. SetVolumeSnapshotParameters reads it
        // to allow partial snapshots and to add the snap-folder mount flag.
        if (expander.getIsContentExpanded()) {
            m_bContentExpanded = true;
        }
    }
    (void)backup.PrintContent();
    // Runs after the content is built. Folders left by earlier jobs of this application are
    // cleaned, and a failure there is only logged.
    CleanEarlierAutoMounts();
    return CYqError::Success();
}

// Nothing more to check here: share texts were validated in ValidateSubclientContent, and mounts
// are checked one by one in AutoMountVolume.
CYqError CsFileSystemNASShareSnapshotBackup::ValidateBackupContent() { return CYqError::Success(); }

CYqError CsFileSystemNASShareSnapshotBackup::SetVolumeSnapshotParameters(SMVolSnapInfo& record)
{
    ZTLOG_TRACE_IN();
    CYqError set = CsFileSystemUNIXSnapshotBackup::SetVolumeSnapshotParameters(record);
    if (set.IsError()) {
        return set.Push(FXLOC);
    }
    // Partial success is allowed when content was expanded. Otherwise it is allowed when the
    // setting is present: for example, not expanded with value 1 sets the flag, while value 0 or a
    // failed read leaves it unset.
    bool partialAllowed = m_bContentExpanded;
    if (!m_bContentExpanded) {
        ZTPlatformInfo settings;
        settings.setFocus(ZTPI_Focus::getFocus().c_str());
        unsigned long value = 0;
        // The code treats a nonzero return from getNumber, together with a nonzero value, as the
        // setting being present.
        if (settings.getNumber("FileSystemAgent", kPartialSnapSetting, &value) != 0 && value != 0) {
            ZTLOG(LOG_INFO, "Additional setting [%s] to enable partial snap success is present", kPartialSnapSetting);
            partialAllowed = true;
        }
    }
    if (partialAllowed) {
        ZTLOG(LOG_TRACE, "Set flag VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP to support partial success");
        record.setSnapActionFlagsEx(record.getSnapActionFlagsEx() | VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP);
    }
    ZTLOG(LOG_TRACE, "Set flag ZTSM_VOLUMEFLAGS_NAS_NFS_EXPORT");
    // Every volume gets the NFS export flag; the snap-folder mount flag is added only when content
    // was expanded. Both are OR-ed into the flags each volume already carries.
    unsigned long long volumeFlags = ZTSM_VOLUMEFLAGS_NAS_NFS_EXPORT;
    if (m_bContentExpanded) {
        ZTLOG(LOG_TRACE, "Set flag ZTSM_VOLUMEFLAGS_USE_SNAP_FOLDER_FOR_MOUNT");
        volumeFlags |= ZTSM_VOLUMEFLAGS_USE_SNAP_FOLDER_FOR_MOUNT;
    }
    for (SMVolSnapInfo::SMVolumeList::iterator v = record.volumeListBegin(); v != record.volumeListEnd(); ++v) {
        v->setVolumeFlagsEx(v->getVolumeFlagsEx() | volumeFlags);
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Snapshot steps

CYqError CsFileSystemNASShareSnapshotBackup::PrepareSnap()
{
    ZTLOG_TRACE_IN();
    // AutoMountVolume runs before the base PrepareSnap, so the base step sees the mounted folders
    // and the volume list with failed shares already removed.
    const CsSnapStep steps[] = {
        {[this] { return AutoMountVolume(); }, 0, ""},
        {[this] { return CsFileSystemUNIXSnapshotBackup::PrepareSnap(); }, 0, ""},
    };
    return RunSteps(FXLOC, steps, CsSnapStepPoll::Never);
}

CYqError CsFileSystemNASShareSnapshotBackup::getMountPathFromNASShare(const std::string& share,
                                                                      std::string& mountSource)
{
    // Example: "/filer1/vol/dir" loses its one leading slash to become "filer1/vol/dir". The first
    // slash at index 6 splits it into "filer1" and "/vol/dir", giving "filer1:/vol/dir". A text
    // such as "filer1", with no slash after the host, is refused.
    std::string path = share;
    if (!path.empty() && path[0] == '/') {
        path.erase(0, 1);
    }
    const std::string::size_type slash = path.find('/');
    if (slash == std::string::npos) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Invalid NAS share path format [%s]", path.c_str());
    }
    mountSource = path.substr(0, slash) + ":" + path.substr(slash);
    return CYqError::Success();
}

// Mounts each backup content item that matches a snapshot volume on that volume's folder, and
// drops the volumes and content whose mount failed. It then fails the step when nothing is left,
// or when the failed archive files cannot be invalidated.
CYqError CsFileSystemNASShareSnapshotBackup::AutoMountVolume()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    Subclient* subclient = bag.m_ptrApplicationId ? bag.m_ptrApplicationId->getSubclient(nullptr) : nullptr;
    std::string options;
    // Options are read and validated once, before any share is mounted, and the same string is
    // passed to every Mount call.
    if (subclient == nullptr || subclient->getNASShareMountOptions(options, nullptr) != 0) {
        ZTLOG(LOG_ERROR, "Failed to get NFS mount options from subclient");
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Failed to get NFS mount options from subclient");
    }
    // Refused before anything is mounted: options the mount program would read past the safety
    // options appended to them would fail every share alike, or worse, mount them without.
    CYqError validOptions = ZTSnapOSUtilNASShare::ValidateOptions(options);
    if (validOptions.IsError()) {
        ZTLOG(LOG_ERROR, "%s", validOptions.AsString().c_str());
        return validOptions.Push(FXLOC, "The subclient's NFS mount options are refused");
    }
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    CsSnapContent& content = *bag.m_ptrBackupContent;

    // The utility and the record are made lazily and kept. A repeated call reuses them, and its
    // entries, instead of starting a new record.
    if (!m_ptrOSUtil) {
        m_ptrOSUtil.reset(new (std::nothrow) ZTSnapOSUtilNASShare);
        if (!m_ptrOSUtil) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrNoMemory);
        }
    }
    if (!m_AutoMountRecord) {
        m_AutoMountRecord.reset(new (std::nothrow) CsFileSystemNASShareAutoMountRecord(m_ptrOSUtil.get()));
        if (!m_AutoMountRecord) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrNoMemory);
        }
    }
    // The lock is taken only once per record, with the job's stop poll, so a stop request ends
    // Begin's wait with that request's error.
    if (!m_AutoMountRecord->HoldsLock()) {
        m_AutoMountRecord->SetLockWait(m_AutoMountLockWait, [this] { return PollQuitFlag(); });
        CYqError locked = m_AutoMountRecord->Begin(m_strAutoMountRoot, bag.GetAppID(),
                                                   static_cast<unsigned long long>(bag.GetJobID()));
        if (locked.IsError()) {
            return locked.Push(FXLOC);
        }
    }

    std::set<int> failedVolumes;
    std::vector<std::string> failedPaths;
    std::vector<long> failedArchFiles;
    // Each volume is matched against every backup content item whose text equals its source path;
    // only matched items are mounted.
    for (SMVolSnapInfo::SMVolumeList::iterator v = record.volumeListBegin(); v != record.volumeListEnd(); ++v) {
        const std::string source = v->getSourcePath();
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            if ((*it)->AsString() != source) {
                continue;
            }
            // The folder is derived from the volume's archive file id, so volumes with different
            // archive files get different folders.
            const std::string folder = m_AutoMountRecord->FolderFor(v->getArchFileId());
            std::string share;
            CYqError converted = getMountPathFromNASShare(source, share);
            if (converted.IsError()) {
                return converted.Push(FXLOC);
            }
            bool mountedAlready = false;
            // Scans the whole record. A folder already mounted with the same share is kept as it
            // is and only gets its reserve field and logical item set again.
            for (const CsNASShareMount& known : m_AutoMountRecord->Mounts()) {
                mountedAlready = mountedAlready || (known.mounted && known.folder == folder && known.share == share);
            }
            (void)(*it)->SetLogicalItem(folder);
            if (mountedAlready) {
                ZTLOG(LOG_INFO, "Auto mount path[%s] for source path[%s] already exists", folder.c_str(),
                      source.c_str());
                v->setReserveFieldStr(folder);
                continue;
            }
            ZTLOG(LOG_INFO, "Creating auto mount path[%s] for source path[%s]", folder.c_str(), source.c_str());
            // The record makes the folder, and mounts again a left-over folder that holds no mount
            // of this job: a folder is never backed up empty.
            bool mountRan = false;
            CYqError mounted = m_AutoMountRecord->Mount(share, folder, options, mountRan);
            if (!mounted.IsError()) {
                v->setReserveFieldStr(folder);
                continue;
            }
            // With mountRan false the folder itself could not be made or used. Later shares would
            // meet the same root, so the step stops here instead of skipping one share.
            if (!mountRan) {
                // The folder could not be made or used: no share can be mounted below the root,
                // so the step ends; what is mounted so far is the unmount step's or the abort's.
                return mounted.Push(FXLOC);
            }
            ZTLOG(LOG_ERROR, "Failed to mount [%s] to [%s], error[%s], skipping it from backup", share.c_str(),
                  folder.c_str(), mounted.AsString().c_str());
            // Takes down whatever the failed mount may have left and the folder; a failure stays
            // in the record for the unmount step or the abort.
            CYqError undone = m_AutoMountRecord->Unmount(folder);
            if (undone.IsError()) {
                ZTLOG(LOG_ERROR, "Failed to unmount [%s], Error[%s]", folder.c_str(), undone.AsString().c_str());
            }
            // Failures are only collected here. Volumes and content items are deleted after both
            // loops, so the iterators over the volume and content lists stay valid while they are
            // walked.
            failedVolumes.insert(v->getSMVolumeId());
            failedPaths.push_back(source);
            failedArchFiles.push_back(static_cast<long>(v->getArchFileId()));
            bag.AddToJobResultFailedList(source);
            ++bag.m_nFailedContent;
            if (bag.m_ptrBkpJobClient) {
                *bag.m_ptrBkpJobClient << source.c_str();
                (void)bag.m_ptrBkpJobClient->CriticalEvent(kEventMountFailed, 0, 0);
            }
        }
    }
    // A std::set keeps each failed volume id once, even when several content items matched it.
    for (int volumeId : failedVolumes) {
        record.deleteVolume(volumeId);
    }
    for (const std::string& path : failedPaths) {
        ZTLOG(LOG_DETAIL, "Removing snap content item: [%s]", path.c_str());
        bool removed = false;
        CYqError result = RemoveContentPath(path, removed);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // When every share failed, the job gets the invalid-content pending cause and the step fails.
    if (content.Size() == 0) {
        SetPendingCause(kPendingInvalidContent);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "%s", kNoValidContent);
    }
    // Both a failed request and a refused invalidation fail the step. Invalidation is only asked
    // for when at least one share failed.
    if (!failedArchFiles.empty()) {
        bool invalidated = false;
        CYqError request = InvalidateArchiveFiles(failedArchFiles, invalidated);
        if (request.IsError()) {
            return request.Push(FXLOC);
        }
        if (!invalidated) {
            ZTLOG(LOG_VERBOSE, "invalidateArchFilesByJob failed. Failing phase.");
            return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Couldn't invalidate arch files");
        }
    }
    return CYqError::Success();
}

// Removes every item whose text equals path. After each removal the iterator is rebuilt from the
// saved offset, so the item that slid into that slot is checked next. For example [a, b, a] with
// path a becomes [b, a], then [b]. removedAny is only ever set to true, so callers start it at
// false.
CYqError CsFileSystemNASShareSnapshotBackup::RemoveContentPath(const std::string& path, bool& removedAny)
{
    CsSnapContent& content = *m_ptrJobBag->m_ptrBackupContent;
    CsSnapContent::ItemIterator it = content.ItemListBegin();
    while (it != content.ItemListEnd()) {
        if ((*it)->AsString() != path) {
            ++it;
            continue;
        }
        const ptrdiff_t position = it - content.ItemListBegin();
        CYqError removed = content.RemoveItem(it);
        if (removed.IsError()) {
            return removed.Push(FXLOC);
        }
        removedAny = true;
        it = content.ItemListBegin() + position;
    }
    return CYqError::Success();
}

// A negative Tarnhold id is an error. A failed archive manager call is not: it comes back as
// invalidated false, and each caller decides what that means.
CYqError CsFileSystemNASShareSnapshotBackup::InvalidateArchiveFiles(const std::vector<long>& archFileIds,
                                                                    bool& invalidated)
{
    const long long tarnholdId = m_ptrJobBag->GetTarnholdID();
    if (tarnholdId < 0) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Tarnhold id [%lld] cannot be sent to the archive manager",
                                       tarnholdId);
    }
    InvalidateArchFilesByJobArgs_t request;
    request.jobId = m_ptrJobBag->GetJobID();
    request.tarnholdId = static_cast<unsigned long long>(tarnholdId);
    request.archFileIds = archFileIds;
    InvalidateArchFilesByJobRet_t reply;
    ArMgrClientAPI archive;
    invalidated = archive.invalidateArchFilesByJob(&request, &reply) == 0;
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::CreateSnap()
{
    ZTLOG_TRACE_IN();
    // Runs in this order: the plugin's mid-snap hook, the pre-snapshot times of the mount folders,
    // snapshot creation, per-volume checks, then post-create.
    CYqError midSnap = PluginMidSnap();
    if (midSnap.IsError()) {
        return midSnap.Push(FXLOC);
    }
    CYqError collected = CollectMountPathTimes(m_PreSnapMountPathTimes);
    if (collected.IsError()) {
        return collected.Push(FXLOC);
    }
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    ZTSnapClientAPI snapClient;
    const bool created = snapClient.createVolumeSnaps(record);
    ZTLOG(LOG_VERBOSE, "Snapshot creation [%s].", created ? "success or partial" : "failed");
    const int status = record.getStatus();
    // Status 0 and partial success both go on to the per-volume check. Any other status fails with
    // kErrNAS, whose inner message is the first frame text of the snapshot manager's refusal, or
    // empty when it has no frames.
    if (status != 0 && status != SMVOLSNAP_STATUS_PARTIAL_SUCCESS) {
        // The step's own code, with the manager's reason beneath its text.
        const CYqError refusal = SnapManagerRefusal(FXLOC, "createVolumeSnaps", record);
        ZTLOG(LOG_ERROR, "%s", refusal.AsString().c_str());
        const std::string reason = refusal.Details() != nullptr && !refusal.Details()->m_Frames.empty()
                                       ? refusal.Details()->m_Frames.front().message
                                       : std::string();
        return CYqError::Make(FXErrorPrivate::SpaceWin32, kErrNAS, FXLOC, reason)
            .Push(FXLOC, "Failed to create volume snapshots.");
    }
    CYqError checked = CheckSnapStatusAndInvalidateAFile();
    if (checked.IsError()) {
        return checked.Push(FXLOC);
    }
    if (!snapClient.postCreateVolumeSnaps(record)) {
        return SnapManagerRefusal(FXLOC, "postCreateVolumeSnaps", record)
            .Push(FXLOC, "Unable to postCreate volumes for snap");
    }
    return CYqError::Success();
}

// Counts each created snapshot and drops the volumes whose snapshot failed. Their archive files
// are invalidated and their content removed; the phase fails if no content or no success is left,
// and otherwise a partial failure is reported.
CYqError CsFileSystemNASShareSnapshotBackup::CheckSnapStatusAndInvalidateAFile()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    std::vector<std::string> failedPaths;
    std::vector<long> failedArchFiles;
    std::string failureText;
    for (SMVolSnapInfo::SMVolumeList::iterator v = record.volumeListBegin(); v != record.volumeListEnd(); ++v) {
        const std::string path = v->getSourcePath();
        const SMSnapInfo* snap = nullptr;
        // Finds the volume's snapshot: the first map entry with this volume id, then the snap with
        // that entry's snap id. The search stops after the first matching map entry even when no
        // snap is found there, which leaves snap null.
        for (SMVolSnapInfo::SMVolSnapMapList::const_iterator m = record.volSnapMapListBegin();
             m != record.volSnapMapListEnd() && snap == nullptr; ++m) {
            if (m->getSMVolumeId() != v->getSMVolumeId()) {
                continue;
            }
            for (SMVolSnapInfo::SMSnapList::const_iterator s = record.snapListBegin(); s != record.snapListEnd(); ++s) {
                if (s->getSMSnapId() == m->getSMSnapId()) {
                    snap = &*s;
                    break;
                }
            }
            break;
        }
        if (snap != nullptr && snap->getSnapStatus() == kSnapCreated) {
            ++bag.m_nSuccessfulSnaps;
            continue;
        }
        // A volume the snapshot manager said nothing about has no snapshot: it failed.
        const std::string errorText = snap != nullptr ? snap->getErrorText() : "no snapshot status was reported";
        ZTLOG(LOG_ERROR, "Snapshot creation of path [%s] failed. Snap status [%d:%d-%s].", path.c_str(),
              snap != nullptr ? snap->getStatus() : -1, snap != nullptr ? snap->getErrorCode() : 0, errorText.c_str());
        ZTLOG(LOG_ERROR, "Adding Archive File [%d] for Path [%s] to failed arch file list.",
              static_cast<int>(v->getArchFileId()), path.c_str());
        failedArchFiles.push_back(static_cast<long>(v->getArchFileId()));
        failedPaths.push_back(path);
        bag.AddToJobResultFailedList(path);
        // Only these two error codes also raise the offline or read-only minor event; every failed
        // volume is counted and removed either way.
        if (snap != nullptr && (snap->getErrorCode() == kSnapErrorOffline || snap->getErrorCode() == kSnapErrorReadOnly)) {
            ZTLOG(LOG_VERBOSE, "Snapshot creation of path [%s] failed since the volume is either offline or read-only.",
                  path.c_str());
            m_Event << path.c_str();
            (void)m_Event.MinorEvent(kEventSnapVolumeOffline, 0, 0);
        }
        ++bag.m_nFailedContent;
        // The text gathers one bracketed entry per failure, for example "[/filer/vol: no snapshot
        // status was reported]", and is sent with the partial-failure event.
        failureText += "[" + path + ": " + errorText + "]";
    }
    if (!failedArchFiles.empty()) {
        bool invalidated = false;
        CYqError request = InvalidateArchiveFiles(failedArchFiles, invalidated);
        if (request.IsError()) {
            return request.Push(FXLOC);
        }
        if (invalidated) {
            ZTLOG(LOG_INFO, "Marked archive files for failed snapshots as invalid.");
        } else {
            // When invalidation is refused, the success count is zeroed, so the check below fails
            // the phase even though some snapshots were created.
            bag.m_nSuccessfulSnaps = 0;
            ZTLOG(LOG_VERBOSE, "invalidateArchFilesByJob failed. Failing phase.");
        }
    }
    CsSnapContent& content = *bag.m_ptrBackupContent;
    ZTLOG(LOG_TRACE,
          "Number of Snap successful [%lu] Failed contents [%lu] Snap content len [%zu] Content to delete [%zu].",
          static_cast<unsigned long>(bag.m_nSuccessfulSnaps), static_cast<unsigned long>(bag.m_nFailedContent),
          content.Size(), failedPaths.size());
    for (const std::string& path : failedPaths) {
        ZTLOG(LOG_VERBOSE, "Removing snap content item: [%s]", path.c_str());
        bool removed = false;
        CYqError result = RemoveContentPath(path, removed);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    ZTLOG(LOG_TRACE, "After delete, Snap content len: [%zu]", content.Size());
    // Fails when removals emptied the content, or when no snapshot counted as created.
    if (content.Size() == 0 || bag.m_nSuccessfulSnaps == 0) {
        ZTLOG(LOG_VERBOSE, "No successful snap. Fail the phase.");
        SetPendingCause(kPendingInvalidContent);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "%s", kNoValidContent);
    }
    // A partial failure is reported only when the phase goes on. An offline job has no job client,
    // so the text is only logged.
    if (!failureText.empty()) {
        if (bag.m_ptrBkpJobClient) {
            *bag.m_ptrBkpJobClient << failureText.c_str();
            if (!bag.m_ptrBkpJobClient->setPendingCauseAndCriticalEvent(kEventPartialSnapFailure, 0, false,
                                                                        EV_MSG_TYPE_JOB, false, 0, 0, 0, 0)) {
                ZTLOG(LOG_ERROR, "Failed to report pending cause [0x%x] to the job manager", kEventPartialSnapFailure);
            }
        } else {
            ZTLOG(LOG_INFO, "No backup job client (offline job): partial snapshot failure %s is not reported",
                  failureText.c_str());
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::AutoUnMountVolume()
{
    ZTLOG_TRACE_IN();
    // Exactly what this job mounted, newest first, whatever the content says now: a share dropped
    // after its snapshot failed is still mounted. The folders go once unmounted; the lock goes
    // once nothing is left.
    if (!m_AutoMountRecord) {
        return CYqError::Success();
    }
    CYqError unmounted = m_AutoMountRecord->UnmountAll();
    if (unmounted.IsError()) {
        // The record has logged each folder that failed, with its reason; the text says whether a
        // share is still mounted or only its folder is left.
        const std::string left = m_AutoMountRecord->DescribeLeft();
        ZTLOG(LOG_ERROR, "Failed to unmount all NAS shares successfully: %s", left.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Failed to unmount all NAS shares successfully: %s (%s)",
                                       left.c_str(), unmounted.AsString().c_str());
    }
    m_AutoMountRecord->End();
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::UnmountVolumeSnapshots()
{
    ZTLOG_TRACE_IN();
    // An unmount failure is only logged; the flag is set regardless and the base unmount of the
    // volume snapshots still runs.
    CYqError unmounted = AutoUnMountVolume();
    if (unmounted.IsError()) {
        ZTLOG(LOG_ERROR, "AutoUnMountVolume failed but continuing, error=%s", unmounted.AsString().c_str());
    }
    SetAutoUnmounted(true);
    CYqError result = CsFileSystemSnapshot::UnmountVolumeSnapshots();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::Abort(CFSSAbortSnapPhases phases)
{
    ZTLOG_TRACE_IN();
    // Also after an unmount step that failed: what the record still holds is still mounted.
    if (!m_bAutoUnmounted || (m_AutoMountRecord && !m_AutoMountRecord->Mounts().empty())) {
        if (AutoUnMountVolume().IsError()) {
            ZTLOG(LOG_ERROR, "Failure encountered while unmounting resources.");
        }
    }
    CYqError result = CsFileSystemSnapshotBackup::Abort(phases);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::CollectMountPathTimes(std::map<std::string, CFileStat>& times)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // Times are gathered only for a job that skips the catalog and whose indexing version is not
    // 1; otherwise the map stays as given.
    if (!(bag.IsSkipCatalog() && bag.GetIndexingVersion() != 1)) {
        return CYqError::Success();
    }
    CsSnapContent& content = *bag.m_ptrBackupContent;
    for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
        const std::string path = (*it)->AsString();
        const std::string logical = (*it)->AsLogicalString();
        // The stat is taken on the logical path (the mount folder) but stored under the content
        // path. std::map::insert keeps the first entry for a repeated path, and any failing lstat
        // fails the step with its errno.
        CFileStat status(path);
        if (lstat_utf(logical.c_str(), &status.m_stat) < 0) {
            const int error = errno;
            ZTLOG(LOG_ERROR, "lstat failed for [%s] errno=[%d]", logical.c_str(), error);
            return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "lstat failed for [%s] errno=[%d]", logical.c_str(), error);
        }
        ZTLOG(LOG_TRACE, "Adding path[%s] with MTime[%ld] CTime[%ld] Size[%ld]", path.c_str(),
              static_cast<long>(status.m_stat.st_mtime), static_cast<long>(status.m_stat.st_ctime),
              static_cast<long>(status.m_stat.st_size));
        times.insert(std::make_pair(path, status));
    }
    return CYqError::Success();
}

CYqError CsFileSystemNASShareSnapshotBackup::SendJMMiscOptions(bool send, const std::string& value)
{
    ZTLOG_TRACE_IN();
    const long long tarnholdId = m_ptrJobBag->GetTarnholdID();
    // The Tarnhold id travels to the job manager as an unsigned int; a negative id, or one above
    // UINT_MAX, is refused before the option is set.
    if (tarnholdId < 0 || static_cast<unsigned long long>(tarnholdId) > UINT_MAX) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS, "Tarnhold id [%lld] cannot be sent to the job manager",
                                       tarnholdId);
    }
    ZTLOG(LOG_TRACE, "Setting NAS share job attribute in JMMisc table");
    App_MiscOptions misc;
    if (misc.setMiscOption(m_ptrJobBag->GetJobID(), kMiscOptionNASShare, 0, 1, nullptr,
                           static_cast<unsigned int>(tarnholdId), nullptr) != 0) {
        ZTLOG(LOG_ERROR, "Couldn't set misc option JM_JOB_NAS_SHARE to indicate NAS share backup");
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNAS,
                                       "Couldn't set misc option JM_JOB_NAS_SHARE to indicate NAS share backup");
    }
    // The NAS share option is set first; only then does the base class send its own misc options.
    return CsFileSystemUNIXSnapshotBackup::SendJMMiscOptions(send, value);
}

// ---------------------------------------------------------------------------------------------
// Root and clean-up

std::string CsFileSystemNASShareSnapshotBackup::AutoMountRoot() { return getSnapAutoMountPath(); }

void CsFileSystemNASShareSnapshotBackup::CleanEarlierAutoMounts()
{
    // Cleans the folders that earlier jobs of this application left. Its failure is only logged,
    // and the job goes on.
    if (!NFSSnapAutoMountPathUnmount(m_ptrJobBag->GetAppID())) {
        ZTLOG(LOG_INFO, "Not every auto mount folder left by earlier jobs was cleaned");
    }
}
