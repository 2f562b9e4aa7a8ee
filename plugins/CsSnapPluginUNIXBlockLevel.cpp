/*
 * Drives block-level backup configuration on UNIX through a device config handler taken from a
 * library loaded at run time. Initialize reads the extent size setting and checks whether any
 * backup content lies on a ZFS mount. It then reads the metadata option, turns metadata off for
 * ZFS content, loads the handler and writes its configuration. MidSnap and PostSnap build one
 * record per volume of the snapshot bag's volume information, plus one per snapshot of each ZFS
 * volume, and hand them to the handler with the extent size and job details. Initialize must run
 * before those events, since the handler they need is created only there.
 */
#include "plugins/CsSnapPluginUNIXBlockLevel.h"

#include <cerrno>

#include "content/CsSnapContent.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/snapmanager/SMVolSnapInfo.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/core/ZTDebugFunction.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_PlatformBase.h"
#include "platform/os/CYqLibrary.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/os/ZtMntTab.h"

namespace {
const unsigned int kErrorInstallFailure = 1627;  // Win32-style: function failed during execution
const unsigned int kErrorNotSupported = 774;     // Win32-style: the operation cannot be done here

// One volume's record, made from that volume alone.
SMVolBlock VolumeRecord(const SMVolumeInfo& volume)
{
    SMVolBlock record;
    record.device = volume.getSourceDevice();
    record.volume = volume.getSourcePath();
    record.mountOptions = volume.getMountOptions();
    // The mount options are split at the last colon. For example, "zfs:rw" gives fsType "zfs" and
    // options "rw", and "a:b:c" gives fsType "a:b" and options "c". Without a colon, fsType keeps
    // its default and the options stay whole.
    size_t colon = record.mountOptions.rfind(':');
    if (colon != std::string::npos) {
        record.fsType = record.mountOptions.substr(0, colon);
        record.mountOptions = record.mountOptions.substr(colon + 1);
    }
    record.appTypeId = volume.getAppTypeId();
    record.appId = volume.getAppId();
    record.tarnholdId = volume.getTarnholdId();
    return record;
}

void AddRecord(std::vector<SMVolBlock>& list, const SMVolBlock& record)
{
    ZTLOG(LOG_TRACE, "Added: Volume[%s] Device[%s] FSType[%s]", record.volume.c_str(), record.device.c_str(),
          record.fsType.c_str());
    list.push_back(record);
}
}  // namespace

CsSnapPluginUNIXBlockLevel::CsSnapPluginUNIXBlockLevel() : CsSnapPlugin()
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    Init();
}

CsSnapPluginUNIXBlockLevel::CsSnapPluginUNIXBlockLevel(CsJobBagPtr ptrJobBag) : CsSnapPlugin(ptrJobBag)
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    Init();
}

// Nothing to release: the handler and its library live until the process ends.
CsSnapPluginUNIXBlockLevel::~CsSnapPluginUNIXBlockLevel() { ZT_SCOPE_TRACER(LOG_TRACE, 0); }

void CsSnapPluginUNIXBlockLevel::Init()
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    SetPriority(CSSNAP_PLUGIN_PRIORITY_NORMAL);
    m_Type = CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL;
    // There is no handler until Initialize loads one, and MidSnap and PostSnap fail without it.
    m_pDeviceConfigHandler = nullptr;
}

// Traces get 0 as the job id when there is no bag.
long long CsSnapPluginUNIXBlockLevel::JobId() const { return m_ptrJobBag ? m_ptrJobBag->GetJobID() : 0; }

CYqError CsSnapPluginUNIXBlockLevel::IsEnabled()
{
    ZT_SCOPE_TRACER(LOG_TRACE, 0);
    if (!m_ptrJobBag) {
        // Without a bag the plugin answers "not enabled" rather than failing, unlike LREP, so a
        // sequencer without a job bag simply skips it.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
    }
    // The bag's getter answers "not block level" for a failed read: the job would run without the
    // block tracking that the next phase is told of.
    bool blockLevel = false;
    CYqError read = m_ptrJobBag->ReadDeciding(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel, blockLevel,
                                              "block-level option of the job");
    if (read.IsError()) {
        return read.Push(FXLOC);
    }
    if (!blockLevel) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
    }
    ZTLOG(LOG_TRACE, "Unix Block Level Plugin ENABLED");
    return CYqError::Success();
}

CYqError CsSnapPluginUNIXBlockLevel::Initialize()
{
    ZT_SCOPE_TRACER(LOG_TRACE, JobId());
    if (!m_ptrJobBag) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "No job bag to initialise the block-level plugin for.");
    }

    ZTPlatformInfo platformInfo;
    platformInfo.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long extentSize = 0;
    // A missing key or a value of 0 leaves m_nExtentSizeMB as it was, so this key can never set
    // the size to 0.
    if (platformInfo.getNumber("FileSystemAgent", "nExtentSizeForBlockFilterDriver", &extentSize) != 0 &&
        extentSize != 0) {
        ZTLOG(LOG_INFO, "Registry key [%s/%s] exists with value %ld", "FileSystemAgent",
              "nExtentSizeForBlockFilterDriver", static_cast<long>(extentSize));
        m_nExtentSizeMB = extentSize;
    }
    ZTLOG(LOG_INFO, "Will use %ldMB as Extent size for non QZBF volumes if supported",
          static_cast<long>(m_nExtentSizeMB));

    // This must come before the metadata step, which reads the m_bZFSContent set here.
    CYqError result = ProcessBackupContent();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // As for the block-level option: a failed read would configure the library without metadata
    // while the next phase is told that it was collected.
    bool metadata = false;
    result = m_ptrJobBag->ReadDeciding(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected, metadata,
                                       "block-level metadata option of the job");
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    m_bMetadataCollection = metadata;
    ZTLOG(LOG_INFO, "BlockLevel backup Meta data Collection is %s from Job Bag",
          m_bMetadataCollection ? "Enabled." : "Not Enabled.");

    // Any one content item on ZFS turns metadata off for the whole job: in this plugin, and also
    // in the backup job client when the bag has one.
    if (m_bMetadataCollection && m_bZFSContent) {
        ZTLOG(LOG_INFO, "File level metadata collection is not enabled for ZFS volumes");
        m_bMetadataCollection = false;
        boost::shared_ptr<ZTBkpJobClient> client = m_ptrJobBag->m_ptrBkpJobClient;
        if (client) {
            client->turnOffMetaDataCollection();
            // A failed client update fails Initialize before the handler is loaded, so the later
            // phases then fail for want of a handler.
            if (client->updateInfo(false, nullptr) != true) {
                return FXErrorUtil::ErrorWin32(FXLOC, kErrorInstallFailure, "Backup job client updateInfo failed");
            }
            *client << "File level metadata collection is not supported for ZFS volumes";
            client->setPendingCauseAndEvent(0x600003a, 3, 0, false, 300, false, 0, 0, 0, 0);
        }
    }

    // The handler is loaded last, so its configuration is written with the metadata choice after
    // the ZFS override.
    result = LoadDeviceConfigHandler();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsSnapPluginUNIXBlockLevel::ProcessBackupContent()
{
    ZT_SCOPE_TRACER(LOG_TRACE, JobId());
    std::list<ZtMntTab::Entry> mounts;
    // A failure to read the mount table fails Initialize before anything else is decided.
    CYqError result = ZtMntTab::getAll(mounts);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // One content item on a ZFS mount point settles it: the walk ends there, and a machine
    // without ZFS mounts never walks the content.
    std::vector<std::string> zfsMountDirs;
    for (const ZtMntTab::Entry& mount : mounts) {
        if (mount.fsType == "zfs") {
            zfsMountDirs.push_back(mount.mountDir);
        }
    }
    // Without a bag or content, ZFS content stays undetected.
    boost::shared_ptr<CsSnapContent> content = m_ptrJobBag ? m_ptrJobBag->m_ptrBackupContent
                                                            : boost::shared_ptr<CsSnapContent>();
    if (content && !zfsMountDirs.empty()) {
        // The loop condition checks m_bZFSContent, so the walk stops right after the item that
        // matched.
        for (auto item = content->ItemListBegin(); !m_bZFSContent && item != content->ItemListEnd(); ++item) {
            const std::string path = (*item)->AsString();
            for (const std::string& mountDir : zfsMountDirs) {
                // An item counts only if FXPath::IsSamePathAs treats it as the same path as a ZFS
                // mount directory.
                if (FXPath::IsSamePathAs(mountDir, path)) {
                    m_bZFSContent = true;
                    break;
                }
            }
        }
    }
    ZTLOG(LOG_INFO, "ZFS Content %s been detected", m_bZFSContent ? "has" : "has not");
    return CYqError::Success();
}

CYqError CsSnapPluginUNIXBlockLevel::LoadDeviceConfigHandler()
{
    ZT_SCOPE_TRACER(LOG_TRACE, JobId());
    if (!m_ptrJobBag) {
        // The handler is made from the job's arguments, which live in the job bag.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "No job bag to load the device config handler for.");
    }
    if (m_pDeviceConfigHandler == nullptr) {
        CYqError result = CreateDeviceConfigHandler();
        if (result.IsError()) {
            // A creation error is returned as it is, without this method's location pushed.
            return result;
        }
    }
    // A handler kept from an earlier call (whose configuration write failed, say) is written
    // again rather than asked for anew.
    CYqError result = m_pDeviceConfigHandler->WriteConfig(m_bMetadataCollection, true);
    if (result.IsError()) {
        return result.Push(FXLOC, "BlockDeviceConfigHandler Write failed");
    }
    return CYqError::Success();
}

CYqError CsSnapPluginUNIXBlockLevel::CreateDeviceConfigHandler()
{
    ZTPI_PlatformBase platform;
    std::string base = platform.getBaseHomeDirectory();
    std::string path = base;
    FXPath::Append(path, ZT_BLKLVL_LIBRARY_NAME);
    // An empty base fails here as well; base[0] is read only when base is not empty.
    if (base.empty() || base[0] != '/') {
        // Anything but a full path would let the library search path or the working directory
        // choose which library runs inside the job.
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorInstallFailure,
                                       "Failed to load library <%s>:the installation base directory [%s] is not a "
                                       "full path",
                                       path.c_str(), base.c_str());
    }
    // Loaded for the life of the process: the handler's code lives in the library, and the
    // handler outlives this loader object.
    CYqLibrary library(false);
    CYqError result = library.Load(path, true);
    if (result.IsError()) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorInstallFailure, "Failed to load library <%s>:%s", path.c_str(),
                                       result.AsString().c_str());
    }
    void* address = nullptr;
    result = library.GetAddress(ZT_BLKLVL_ENTRY_SYMBOL, address);
    if (result.IsError()) {
        return result.Push(FXLOC, "GetBlockDeviceConfigHandler symbol not found");
    }
    GetBlockDeviceConfigHandler_t entry = reinterpret_cast<GetBlockDeviceConfigHandler_t>(address);
    // The handler is built from the job's command line arguments, passed by address from inside
    // the job bag.
    m_pDeviceConfigHandler = entry(&m_ptrJobBag->m_CommandLineArgs);
    // A null handler is reported as ENOMEM. The member stays null, so a later
    // LoadDeviceConfigHandler call tries creating the handler again.
    if (m_pDeviceConfigHandler == nullptr) {
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to instantiate DeviceConfigHandler");
    }
    return CYqError::Success();
}

CYqError CsSnapPluginUNIXBlockLevel::MidSnap()
{
    ZT_SCOPE_TRACER(LOG_TRACE, JobId());
    // MidSnap passes false and PostSnap true. The same records are built each time, and only the
    // phase flag told to the handler differs.
    return HandleBlockLevelConfig(false);
}

CYqError CsSnapPluginUNIXBlockLevel::PostSnap()
{
    ZT_SCOPE_TRACER(LOG_TRACE, JobId());
    return HandleBlockLevelConfig(true);
}

CYqError CsSnapPluginUNIXBlockLevel::HandleBlockLevelConfig(bool bPostSnap)
{
    ZT_SCOPE_TRACER(LOG_TRACE, JobId());
    // Each missing input fails with the not-supported code before any record is built.
    if (m_pDeviceConfigHandler == nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNotSupported, "Invalid device config handler");
    }
    if (!m_ptrJobBag) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNotSupported, "Invalid Job Bag information");
    }
    if (!m_ptrSnapBag) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNotSupported, "Invalid Snap Bag information");
    }
    boost::shared_ptr<SMVolSnapInfo> snapInfo = m_ptrSnapBag->m_ptrVolSnapInfo;
    if (!snapInfo) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNotSupported, "Invalid Volume Snap information");
    }

    std::vector<SMVolBlock> volumes;
    // For example, with volumes A on ext4 and B on zfs, and two snapshot maps for B, the list
    // becomes A, B, then B's two snapshot records, in that order.
    for (auto volume = snapInfo->volumeListBegin(); volume != snapInfo->volumeListEnd(); ++volume) {
        SMVolBlock record = VolumeRecord(*volume);
        AddRecord(volumes, record);
        if (record.fsType != "zfs") {
            continue;
        }
        // A ZFS volume is handed over once more per snapshot of it, as snapshot device of the volume.
        std::string volumeDevice = volume->getSourceDevice();
        for (auto map = snapInfo->volSnapMapListBegin(); map != snapInfo->volSnapMapListEnd(); ++map) {
            if (map->getSMVolumeId() != volume->getSMVolumeId()) {
                continue;
            }
            for (auto snap = snapInfo->snapListBegin(); snap != snapInfo->snapListEnd(); ++snap) {
                // Only the first snapshot whose id matches the map is used.
                if (snap->getSMSnapId() == map->getSMSnapId()) {
                    // The copy keeps the volume's fs type, options and ids. Only volume changes,
                    // to the source device, and device changes, to the snapshot's device.
                    SMVolBlock snapRecord = record;
                    snapRecord.volume = volumeDevice;
                    snapRecord.device = snap->getSnapSourceDevice();
                    AddRecord(volumes, snapRecord);
                    break;
                }
            }
        }
    }

    // Set before each task, so the handler sees this job's cycle state in both phases.
    m_pDeviceConfigHandler->SetFullRanInCurrCycle(GetFullRanInCurrCycle());
    CYqError result = m_pDeviceConfigHandler->ExecutePrePostSnapTask(
        volumes, m_nExtentSizeMB, static_cast<unsigned int>(m_ptrJobBag->GetBackupType()),
        static_cast<int>(m_ptrJobBag->GetSnapEngineType()), bPostSnap);
    if (!result.IsError()) {
        return CYqError::Success();
    }
    ZTLOG(LOG_ERROR, "HandleBlockLevelConfig-ExecutePrePostSnapTask failed for [%s], error=%s",
          bPostSnap ? "POST_SNAP" : "PRE_SNAP", result.AsString().c_str());
    // EBUSY is reworded only when the software provider is in use. Otherwise the handler's error
    // comes back unchanged, without a location pushed.
    if (FXErrorUtil::IsErrNo(result, EBUSY) && m_ptrJobBag->IsUseSoftwareProvider()) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNotSupported,
                                       "Blocklevel backup with Native engine for a volume configured as part of "
                                       "multiple subclients is not supported");
    }
    return result;
}

bool CsSnapPluginUNIXBlockLevel::GetFullRanInCurrCycle()
{
    if (!m_ptrJobBag) {
        return true;
    }
    long long backupType = m_ptrJobBag->GetBackupType();
    long long lastFull = m_ptrJobBag->GetLastFullJobId();
    long long lastInc = m_ptrJobBag->GetLastIncJobId();
    long long lastSynthFull = m_ptrJobBag->GetLastSynthFullJobId();
    // No bag, backup type 1, or any of the three last-job ids being 0 answers true. For type 2 the
    // ids are compared: last full 120 against last synthetic full 100 gives true, and 90 against
    // 100 gives false. Any other type with all ids set gives false.
    if (backupType == 1 || lastFull == 0 || lastInc == 0 || lastSynthFull == 0) {
        return true;
    }
    if (backupType == 2) {
        return lastFull > lastSynthFull;
    }
    return false;
}
