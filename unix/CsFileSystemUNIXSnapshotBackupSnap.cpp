// UNIX snapshot creation, metadata, indexing and next-phase parameters.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/index/CJobInfoIndexGlancepathFileSystem.h"
#include "platform/index/CJobInfoMetadataStoreFactory.h"
#include "platform/index/SXScannerConfigurationBagId.h"
#include "platform/os/MountTable.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"

namespace {
const int kVolumeFlagSoftwareProvider = 0x4;
const int kVolumeFlagBlockLevel = 0x4000;

// Flushes one file system through a folder of it, once per job step (bind mounts of one file
// system share its device). False when it could not be opened or flushed (logged with errno).
int OpenFolder(const std::string& folder)
{
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// `fd` is the folder opened by OpenFolder, or -1 with errno set by it.
bool FlushFileSystemAt(const std::string& volume, const std::string& folder, int fd, std::set<dev_t>& flushed)
{
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        const int error = errno;
        ZTLOG(LOG_ERROR, "Failed to open the file system of volume [%s] to flush it, errno=%d (%s)", volume.c_str(),
              error, strerror(error));
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    bool done = true;
    if (flushed.insert(status.st_dev).second) {
        if (syncfs(fd) != 0) {
            const int error = errno;
            ZTLOG(LOG_ERROR, "Failed to flush the file system of volume [%s], errno=%d (%s)", volume.c_str(), error,
                  strerror(error));
            done = false;
        } else if (folder == volume) {
            ZTLOG(LOG_INFO, "Flushed the file system of volume [%s]", volume.c_str());
        } else {
            ZTLOG(LOG_INFO, "Flushed the file system of volume [%s] through its mount point [%s]", volume.c_str(),
                  folder.c_str());
        }
    }
    close(fd);
    return done;
}

// A volume named by its block device (a block-level job's volumes) is flushed through the mounts
// of that device; a device mounted nowhere holds nothing in the page cache of a file system.
// False when the mount table could not be read or a mount could not be flushed.
bool FlushDevice(const std::string& volume, dev_t device, std::set<dev_t>& flushed)
{
    MountTable::SnapshotPtr table;
    CYqError read = MountTable::Instance().Read(table);
    if (read.IsError()) {
        ZTLOG(LOG_ERROR, "Failed to find the mounts of volume [%s] to flush them: %s", volume.c_str(),
              read.AsString().c_str());
        return false;
    }
    bool done = true;
    bool mounted = false;
    for (const MountTableEntry& entry : table->Entries()) {
        if (entry.visible && entry.hasDeviceNumber && entry.deviceNumber == device) {
            mounted = true;
            done = FlushFileSystemAt(volume, entry.mountDir, OpenFolder(entry.mountDir), flushed) && done;
        }
    }
    if (!mounted) {
        ZTLOG(LOG_INFO, "Volume [%s] is mounted nowhere: no file system of it to flush", volume.c_str());
    }
    return done;
}

// Flushes what the file systems of the record's volumes still hold in memory, each file system
// once, so that the snapshots hold it too and the quiesce window does not wait for other file
// systems' dirty data. A volume that cannot be flushed is logged with its errno and the whole
// machine is flushed instead, as before: the flush never fails the step.
void FlushVolumes(const SMVolSnapInfo& record)
{
    std::set<dev_t> flushed;
    bool fallBack = false;
    for (auto volume = record.volumeListBegin(); volume != record.volumeListEnd(); ++volume) {
        const std::string& source = volume->getSourcePath();
        const int fd = OpenFolder(source);
        const int error = errno;
        struct stat status;
        if (fd < 0 && error == ENOTDIR && stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            fallBack = !FlushDevice(source, status.st_rdev, flushed) || fallBack;
            continue;
        }
        errno = error;
        fallBack = !FlushFileSystemAt(source, source, fd, flushed) || fallBack;
    }
    if (fallBack) {
        ZTLOG(LOG_INFO, "Flushing every file system of the machine instead");
        sync();
    }
}
}  // namespace

CYqError CsFileSystemUNIXSnapshotBackup::SelectSnapContent(CFSSSelectContentPhases contentPhases,
                                                           CFSSSelectVolumePhases volumePhases)
{
    ZTLOG_TRACE_IN();
    CYqError selected = CsFileSystemSnapshot::SelectSnapContent(contentPhases, volumePhases);
    if (selected.IsError()) {
        return selected.Push(FXLOC);
    }
    if ((contentPhases & CFSS_SELECT_CONTENT_SUBCLIENT_PROPERTIES) != 0 && EnumerateSubClientProperties().IsError()) {
        ZTLOG(LOG_ERROR, "Failed to collect subclient properties.");
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::PrepareSnap()
{
    ZTLOG_TRACE_IN();
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    ZTSnapClientAPI snapClient;
    ZTLOG(LOG_INFO, "Calling prepareVolumeSnaps");
    if (!snapClient.prepareVolumeSnaps(record)) {
        return SnapManagerRefusal(FXLOC, "prepareVolumeSnaps", record).Push(FXLOC, "Unable to prepare volumes for snap");
    }
    CYqError validated = ValidateArrayToClientAssociation();
    if (validated.IsError()) {
        return validated.Push(FXLOC);
    }
    ZTLOG(LOG_INFO, "Calling preCreateVolumeSnaps");
    if (!snapClient.preCreateVolumeSnaps(record)) {
        return SnapManagerRefusal(FXLOC, "preCreateVolumeSnaps", record)
            .Push(FXLOC, "Unable to preCreate volumes for snap");
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::CreateSnap()
{
    ZTLOG_TRACE_IN();
    CYqError midSnap = PluginMidSnap();
    if (midSnap.IsError()) {
        return midSnap.Push(FXLOC);
    }
    FlushVolumes(*m_ptrSnapBag->m_ptrVolSnapInfo);
    // The top folders' status right before the snapshot; indexing compares it with the status
    // after the snapshot to tell whether a volume changed while it was taken.
    CYqError collected = CollectMountPathTimes(m_PreSnapMountPathTimes);
    if (collected.IsError()) {
        return collected.Push(FXLOC);
    }
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    ZTSnapClientAPI snapClient;
    ZTLOG(LOG_INFO, "Calling createVolumeSnaps");
    if (!snapClient.createVolumeSnaps(record)) {
        return SnapManagerRefusal(FXLOC, "createVolumeSnaps", record).Push(FXLOC, "Unable to create volumes for snap");
    }
    ZTLOG(LOG_INFO, "Calling postCreateVolumeSnaps");
    if (!snapClient.postCreateVolumeSnaps(record)) {
        return SnapManagerRefusal(FXLOC, "postCreateVolumeSnaps", record)
            .Push(FXLOC, "Unable to postCreate volumes for snap");
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::SetVolumeSnapshotParameters(SMVolSnapInfo& record)
{
    ZTLOG_TRACE_IN();
    CYqError set = CsFileSystemSnapshot::SetVolumeSnapshotParameters(record);
    if (set.IsError()) {
        return set.Push(FXLOC);
    }
    int addedFlags = 0;
    if (UseSoftwareProvider()) {
        addedFlags |= kVolumeFlagSoftwareProvider;
    }
    if (m_bBlockLevel) {
        addedFlags |= kVolumeFlagBlockLevel;
    }
    if (addedFlags != 0) {
        for (SMVolSnapInfo::SMVolumeList::iterator volume = record.volumeListBegin(); volume != record.volumeListEnd();
             ++volume) {
            volume->setVolumeFlags(volume->getVolumeFlags() | addedFlags);
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::UpdateJobPhaseInfo()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    std::string params;
    // Claimed only when this job really froze the data classifier: the next phase trusts the
    // claim and skips its own consistency work.
    if (bag.IsUseDataClassifier() && m_bDCFreezeDone) {
        params += " --dcfreezed ";
    }
    if (!bag.IsFollowMountPoints()) {
        params += " -skipMountPath ";
    }
    const long long startTime = bag.GetJobStartTime();
    if (startTime > 0) {
        params += FXString::Format(" --snapRefTime %lld", startTime);
    } else {
        ZTLOG(LOG_ERROR, "Job Ref Time start is not set");
    }
    if (m_bBlockLevel) {
        params += " -BlockLevel ";
        if (m_bBlockLevelMetadata) {
            params += " -MetaDataEnabled ";
        }
    }
    ZTLOG(LOG_INFO, "Adding %s to command line", params.c_str());
    bag.AddNextPhaseParams(params);
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::UploadMetadata(std::map<std::string, std::string>& metadataMap)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (bag.GetIndexingVersion() == 1) {
        return CsFileSystemSnapshotBackup::UploadMetadata(metadataMap);
    }
    // A skipped-catalog job tells the index that its data classifier was frozen, so that the
    // index trusts the classifier's view of the snapshot. Only a freeze that happened counts.
    if (bag.IsSkipCatalog() && bag.IsUseDataClassifier() && m_bDCFreezeDone) {
        const unsigned long long archFileId = GetCommitArchFileId(*m_ptrSnapBag->m_ptrVolSnapInfo);
        const std::string spoolward = bag.GetSpoolwardName();
        const std::string jobToken = bag.GetJobToken();
        CJobInfoMetadataStoreFactory factory(spoolward, jobToken, static_cast<unsigned long long>(bag.GetJobID()),
                                             static_cast<unsigned long long>(bag.GetTarnholdID()),
                                             static_cast<unsigned long long>(bag.GetAppID()));
        boost::shared_ptr<CJobInfoMetadataStore> store = factory.GetInstance(2);
        if (!store) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_OUTOFMEMORY);
        }
        store->SetStoreFlags(JOBINFO_STORE_FLAG_GLANCEPATH);
        // A commit without the marker would publish a job that claims nothing: the marker is
        // what this commit is for, so its failure fails the step.
        const char* key = SXScannerConfigurationBagId::idDCFreezeDoneByZTFSSnap;
        CYqError marked = store->setKeyValue<bool>("", key, true);
        if (marked.IsError()) {
            return marked.Push(FXLOC, "Failed to mark [%s] in the job's metadata", key);
        }
        CYqError committed = store->CommitMetadata(spoolward, jobToken, archFileId);
        if (committed.IsError()) {
            return committed.Push(FXLOC);
        }
        ZTLOG(LOG_INFO, "Successfully added DCFreeze option");
    }
    return CsFileSystemSnapshotBackup::UploadMetadata(metadataMap);
}

CYqError CsFileSystemUNIXSnapshotBackup::IndexContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.IsSkipCatalog() && !bag.IsIndexContent()) {
        return CYqError::Success();
    }
    CBackupPathInfoArray records;
    bool useJobStartTime = false;
    CYqError generated = GenerateBackupPathInfo(records, useJobStartTime);
    if (generated.IsError()) {
        return generated.Push(FXLOC);
    }

    CJobInfoIndexGlancepathFileSystem sender(m_ptrSnapBag->m_ptrVolSnapInfo, &records, bag.GetAppTypeID(),
                                             bag.GetJobToken(), bag.GetSpoolwardName());
    sender.SetJobStartTime(bag.GetJobStartTime());
    ZTLOG(LOG_TRACE, "Using job start time for version GUID computation [%s]", useJobStartTime ? "True" : "False");
    sender.SetUseJobStartTimeForVersionGUID(useJobStartTime);
    CYqError sent = sender.SendBackupInfo();
    if (sent.IsError()) {
        ZTLOG(LOG_ERROR, "Couldn't send backup path info to index");
        return sent.Push(FXLOC);
    }

    CYqError recorded = SendJMMiscOptions(useJobStartTime, std::string());
    if (recorded.IsError()) {
        return recorded.Push(FXLOC);
    }
    return CYqError::Success();
}
