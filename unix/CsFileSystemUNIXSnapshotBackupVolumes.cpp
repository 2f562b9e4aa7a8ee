// Mount-table volume selection and the DDR helpers.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include <list>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "content/CsSnapContent.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/os/FXPath.h"
#include "platform/os/ZtMntTab.h"
#include "platform/snapmanager/ZTSnapOSUtil.h"

namespace {
const char kHotspotSection[] = "HotspotSnapshotAgent";
const char kFileSystemSection[] = "FileSystemAgent";
const int kEventVolumeSkipped = 0x600003a;
const long long kDDRSnapEngine = 15;
const int kVolumeFlagSoftwareProvider = 0x4;
const int kVolumeFlagCloneEngineOnly = 0x8;

// The mount point that holds the path named by a setting; empty when the setting is absent or
// empty, or when no mount holds it (the cache then simply matches no volume).
std::string CacheVolume(ZTPlatformInfo& settings, const char* section, const char* name, const char* label)
{
    std::string path;
    if (settings.getString(section, name, path) == 0) {
        return std::string();
    }
    ZTLOG(LOG_INFO, "%s COW cache [%s]", label, path.c_str());
    std::string volume;
    if (!path.empty()) {
        FXPath::ZTGetVolumeNameForVolumeMountPoint(path, volume);
    }
    return volume;
}

bool IsCacheVolume(const std::string& mountPoint, const std::string& qzbfVolume, const std::string& ztbfVolume)
{
    return (!qzbfVolume.empty() && mountPoint == qzbfVolume) || (!ztbfVolume.empty() && mountPoint == ztbfVolume);
}

bool NamesDevice(const CsSnapItem& item)
{
    return item.GetType() == CSSNAP_ITEM_TYPE_BLOCK_DEVICE || item.GetType() == CSSNAP_ITEM_TYPE_CHAR_DEVICE;
}

// The device number of a block device node (links followed); false for anything else.
bool BlockDeviceNumber(const std::string& path, dev_t& number)
{
    struct stat status;
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        return false;
    }
    number = status.st_rdev;
    return true;
}

// The mount points of the file system on a device: the mounts whose source is that device, by its
// text or, for a block device, by its number, so that another name of the same device (a link, a
// second node) counts as well.
std::vector<std::string> MountPointsOfDevice(const std::string& device, const std::list<ZtMntTab::Entry>& mounts)
{
    dev_t number = 0;
    const bool isBlock = BlockDeviceNumber(device, number);
    std::vector<std::string> mountPoints;
    for (const ZtMntTab::Entry& mount : mounts) {
        dev_t mountNumber = 0;
        if (mount.device == device ||
            (isBlock && BlockDeviceNumber(mount.device, mountNumber) && mountNumber == number)) {
            mountPoints.push_back(mount.mountDir);
        }
    }
    return mountPoints;
}
}  // namespace

CYqError CsFileSystemUNIXSnapshotBackup::SelectFileSystemVolumes(CFSSSelectVolumePhases)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.m_ptrBackupContent) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Backup content is not available.");
    }
    CsSnapContent& content = *bag.m_ptrBackupContent;

    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());

    // Volumes that hold a copy-on-write cache of the software provider cannot be snapped at
    // block level: the snapshot would have to copy its own cache.
    std::string qzbfVolume;
    std::string ztbfVolume;
    if (m_bBlockLevel && UseSoftwareProvider()) {
        qzbfVolume = CacheVolume(settings, kHotspotSection, "sSNAPPART", "qzbf");
        ztbfVolume = CacheVolume(settings, kFileSystemSection, "sZTBFSNAPPART", "ztbf");
    }
    const bool cacheKnown = !qzbfVolume.empty() || !ztbfVolume.empty();

    const size_t startCount = content.Size();
    std::vector<std::string> removals;
    bool rootSkipped = false;
    bool cacheSkipped = false;
    std::string origMountPoint;
    // Read when the first block-level item names a device.
    std::list<ZtMntTab::Entry> mounts;
    bool mountsRead = false;

    for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
        const std::string path = (*it)->AsIntermediateString();
        const std::string mountPoint = (*it)->AsString();

        // A block-level item is checked by the volumes it stands for: its mount point, or for an
        // item that names a device, the mount points of that device, so that naming the device of
        // the root or of the cache volume does not pass the checks below.
        std::vector<std::string> volumes{mountPoint};
        if (m_bBlockLevel && NamesDevice(**it)) {
            if (!mountsRead) {
                CYqError read = ZtMntTab::getAll(mounts);
                if (read.IsError()) {
                    return read.Push(FXLOC, "Could not read the mount table to check the block-level device %s",
                                     mountPoint.c_str());
                }
                mountsRead = true;
            }
            std::vector<std::string> mountedOn = MountPointsOfDevice(mountPoint, mounts);
            volumes.insert(volumes.end(), mountedOn.begin(), mountedOn.end());
            ZTLOG(LOG_DETAIL, "Device %s is mounted on %zu mount point(s)", mountPoint.c_str(), mountedOn.size());
        }
        bool onCacheVolume = false;
        bool onRoot = false;
        for (const std::string& volume : volumes) {
            onCacheVolume = onCacheVolume || IsCacheVolume(volume, qzbfVolume, ztbfVolume);
            onRoot = onRoot || volume == "/";
        }

        if (!m_bDDRSnap && path.find(mountPoint) != 0) {
            origMountPoint.clear();
            FXPath::ZTGetVolumeNameForVolumeMountPoint(path, origMountPoint, false);
            if (origMountPoint.empty()) {
                return FXErrorUtil::ErrorInt(FXLOC, 1, "Original Source Mount Point for the Path '%s' was not found.",
                                             path.c_str());
            }
        }
        ZTLOG(LOG_INFO, "for path %s, mount point :%s:, orig mount point :%s:", path.c_str(), mountPoint.c_str(),
              origMountPoint.c_str());

        if (m_bBlockLevel && cacheKnown && onCacheVolume) {
            std::string message = "Block level backup cannot be run for volume " + mountPoint +
                                  " as it holds qzbf/ztbf COW cache, subclient content " + path + " skipped";
            ZTLOG(LOG_INFO, "%s", message.c_str());
            m_Event << message.c_str();
            m_Event.CriticalEvent(kEventVolumeSkipped, 0, 0);
            cacheSkipped = true;
            removals.push_back(mountPoint);
            continue;
        }

        if (m_bBlockLevel && onRoot) {
            rootSkipped = true;
            std::string enableRootSnap;
            if (settings.getString(kFileSystemSection, "sEnableRootSnap", enableRootSnap) != 0 &&
                enableRootSnap == "true") {
                ZTLOG(LOG_INFO, "Registry key [%s/%s] exists with value [%s], allowing root mount snap",
                      kFileSystemSection, "sEnableRootSnap", enableRootSnap.c_str());
                rootSkipped = false;
            } else {
                const char* message = "BlockLevel backup is not supported for root as snappable mount point";
                ZTLOG(LOG_INFO, "%s", message);
                m_Event << message;
                m_Event.CriticalEvent(kEventVolumeSkipped, 0, 0);
                removals.push_back(mountPoint);
                continue;
            }
        }

        if (m_bDDRSnap) {
            m_DDRSrcDirs.push_back(path);
            ZTLOG(LOG_DETAIL, "Path '%s' added to DDR m_DDRSrcDirs", path.c_str());
        }
    }

    for (std::string& mountPoint : removals) {
        CYqError removed = content.RemoveItem(mountPoint);
        if (removed.IsError()) {
            return removed.Push(FXLOC);
        }
    }

    if (content.IsEmpty()) {
        if (rootSkipped && startCount == 1) {
            ZTLOG(LOG_ERROR, "One or more subclient content is on root FS. Root is not supported as snappable mount point");
            return FXErrorUtil::ErrorInt(FXLOC, 1,
                                         "Block level backup cannnot be run as the only Content is root volume that is skipped");
        }
        if (cacheSkipped && startCount == 1) {
            ZTLOG(LOG_ERROR, "Replication failed as qzbf/ztbf cow mount is skipped");
            return FXErrorUtil::ErrorInt(FXLOC, 1, "Block level backup cannnot be run as the volume holds qzbf/ztbf COW cache.");
        }
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Replication failed.");
    }

    // An offline job has no job manager to tell, and then no client either. A flag that cannot be
    // read means "not offline": the count is still reported.
    bool offline = false;
    CYqError offlineRead = bag.CBag::Read(ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode, offline);
    if (offlineRead.IsError()) {
        ZTLOG(LOG_INFO, "Offline flag could not be read, taken as not offline: %s", offlineRead.AsString().c_str());
        offline = false;
    }
    if (!offline && bag.m_ptrBkpJobClient) {
        bag.m_ptrBkpJobClient->setFilesToXfer(static_cast<long long>(content.Size()));
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::updateVolumeDDRDestMap()
{
    ZTLOG_TRACE_IN();
    if (!m_bDDRSnap || !m_ptrSnapBag->m_ptrVolSnapInfo) {
        return CYqError::Success();
    }
    const bool softwareProvider = UseSoftwareProvider();
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    for (SMVolSnapInfo::SMVolumeList::iterator volume = record.volumeListBegin(); volume != record.volumeListEnd();
         ++volume) {
        const std::string sourcePath = volume->getSourcePath();
        const std::string& destination = m_DDRDestMap[sourcePath];
        volume->setOriginalSourcePath(sourcePath);
        const size_t position = destination.find(sourcePath);
        if (position == std::string::npos) {
            return FXErrorUtil::ErrorInt(FXLOC, 1, "Incorrect value in DDR map. Missing path '%s'.", sourcePath.c_str());
        }
        volume->setRepBasePath(destination.substr(0, position));
        int flags = volume->getVolumeFlags();
        if (softwareProvider) {
            flags |= kVolumeFlagSoftwareProvider;
        }
        if (m_bUseCloneEngineOnly) {
            flags |= kVolumeFlagCloneEngineOnly;
        }
        volume->setVolumeFlags(flags);
        ZTLOG(LOG_DETAIL, "for path '%s'\nbasePath    :[%s]\nrelativePath:[%s]", sourcePath.c_str(),
              volume->getRepBasePath().c_str(), volume->getRepRelativePath().c_str());
    }
    return CYqError::Success();
}

void CsFileSystemUNIXSnapshotBackup::getVolumeInfoClientID(unsigned long volumeClientId, unsigned long& clientId)
{
    if (m_ptrJobBag->GetSnapEngineType() == kDDRSnapEngine) {
        clientId = ZTSnapOSUtil::getDDRHostID(volumeClientId);
        return;
    }
    if (!m_bNasClient) {
        clientId = static_cast<unsigned long>(m_ptrJobBag->GetClientID());
        return;
    }
    clientId = 0;
    ZTClient client(ZTPI_Focus::getFocusClientName(true), false, 0);
    client.getClientId(clientId, nullptr);
}

void CsFileSystemUNIXSnapshotBackup::addSnapContentFilterToList(boost::shared_ptr<CsSnapContent> content,
                                                                std::list<std::string>& list)
{
    if (!content) {
        return;
    }
    for (CsSnapContent::ItemIterator it = content->ItemListBegin(); it != content->ItemListEnd(); ++it) {
        list.push_back((*it)->AsString());
    }
}
