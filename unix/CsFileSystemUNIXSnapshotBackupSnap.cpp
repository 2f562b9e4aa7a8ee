// UNIX snapshot creation, metadata, indexing and next-phase parameters.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"

namespace {
const int kVolumeFlagSoftwareProvider = 0x4;
const int kVolumeFlagBlockLevel = 0x4000;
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
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Unable to prepare volumes for snap");
    }
    CYqError validated = ValidateArrayToClientAssociation();
    if (validated.IsError()) {
        return validated.Push(FXLOC);
    }
    ZTLOG(LOG_INFO, "Calling preCreateVolumeSnaps");
    if (!snapClient.preCreateVolumeSnaps(record)) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Unable to preCreate volumes for snap");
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
    // Flush what the file systems still hold in memory, so that the snapshots hold it too.
    sync();
    sync();
    sync();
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
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Unable to create volumes for snap");
    }
    ZTLOG(LOG_INFO, "Calling postCreateVolumeSnaps");
    if (!snapClient.postCreateVolumeSnaps(record)) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Unable to postCreate volumes for snap");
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
    if (m_ptrJobBag->IsUseSoftwareProvider()) {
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

CYqError CsFileSystemUNIXSnapshotBackup::UploadMetadata(std::map<std::string, std::string>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemUNIXSnapshotBackup::IndexContent()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
