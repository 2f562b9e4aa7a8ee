// Archive-file reservation: one archive file per distinct content path.
#include "engine/CsFileSystemSnapshot.h"

#include <unordered_map>

#include "content/CsSnapContent.h"
#include "platform/archive/ZTArchive.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

namespace {
// The application-aware software engine keeps no archive files of its own.
const long long kAppAwareSnapEngine = 0x30;
}  // namespace

// Items with the same content path share one archive file; paths compare exactly, as every
// content list does, so "/data" and "/DATA" are two volumes with an archive file each. An item
// that already carries an id keeps it and passes it on to every item of its path. The snap bag's
// record gains one volume per archive file reserved here, in content order. A failure ends the
// run: earlier items keep their archive files and volumes, later ones get none.
CYqError CsFileSystemSnapshot::ReserveArchiveFiles()
{
    ZTLOG_TRACE_IN();
    if (m_ptrJobBag->GetSnapEngineType() == kAppAwareSnapEngine) {
        ZTLOG(LOG_TRACE, "Skipping archive file reservation for appaware snap engine.");
        return CYqError::Success();
    }

    const long long jobId = m_ptrJobBag->GetJobID();
    const long long appId = m_ptrJobBag->GetAppID();
    const long long clientId = m_ptrJobBag->GetClientID();
    const long long appTypeId = m_ptrJobBag->GetAppTypeID();
    const long long tarnholdId = m_ptrJobBag->GetTarnholdID();

    CreateArgs_t request;
    request.snapKind = "FS_SNAP";
    request.storagePolicyCopy = 0;
    request.backupLevel = static_cast<unsigned long long>(m_ptrJobBag->GetBackupType());
    request.fileType = 1;
    request.flags = 0;
    request.createNew = 1;
    request.appId = static_cast<unsigned long long>(appId);
    request.clientId = static_cast<unsigned long long>(clientId);
    request.appTypeId = static_cast<unsigned long long>(appTypeId);
    request.instanceId = static_cast<unsigned long long>(m_ptrJobBag->GetInstanceID());

    ZTArchive archive(nullptr, true, nullptr);
    archive.SetJobID(static_cast<unsigned long long>(jobId));

    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    record.setAppTypeId(appTypeId);

    CsSnapContentPtr content = m_ptrJobBag->m_ptrBackupContent;
    if (!content) {
        return CYqError::Success();
    }

    // The archive file each path has, seeded with the ids items already carry (the first item of
    // a path in list order wins), then grown with each reservation.
    std::unordered_map<std::string, unsigned long long> reserved;
    for (CsSnapContent::ItemIterator it = content->ItemListBegin(); it != content->ItemListEnd(); ++it) {
        if ((*it)->GetArchFileID() != 0) {
            reserved.emplace((*it)->AsString(), (*it)->GetArchFileID());
        }
    }

    for (CsSnapContent::ItemIterator it = content->ItemListBegin(); it != content->ItemListEnd(); ++it) {
        CsSnapItemPtr item = *it;
        const std::string path = item->AsString();
        auto known = reserved.find(path);
        if (known != reserved.end()) {
            item->SetArchFileID(known->second);
            ZTLOG(LOG_TRACE, "Found ArchFileID [%lld] already reserved for content item [%s]",
                  static_cast<long long>(known->second), path.c_str());
            continue;
        }

        SMVolumeInfo volume;
        volume.setSourcePath(path);
        volume.setJobId(jobId);
        volume.setTarnholdId(tarnholdId);
        volume.setSourceClientId(clientId);
        volume.setAppTypeId(appTypeId);

        CreateRet_t reply;
        request.createNew = 1;
        int result = archive.CreateArchiveForSnapBackup(&request, &reply);
        if (result != 0) {
            return FXErrorUtil::ErrorInt(FXLOC, result, "Failed to Create Archive for content [%s]",
                                         volume.getSourcePath().c_str());
        }

        volume.setArchFileId(static_cast<long long>(reply.archFileId));
        volume.setCopyId(archive.GetCopyId());
        volume.setGroupId(reply.groupId);
        volume.setAppId(appId);
        volume.setOriginClientId(clientId);
        ZTLOG(LOG_INFO,
              "Reserving archive file, content: [%s], afile groupId [%d], archiveFileId [%lld], appTypeId [%lld], "
              "clientId [%lld], tarnHoldId [%lld]",
              volume.getSourcePath().c_str(), volume.getGroupId(), volume.getArchFileId(), volume.getAppTypeId(),
              volume.getSourceClientId(), volume.getTarnholdId());

        item->SetArchFileID(reply.archFileId);
        reserved.emplace(path, reply.archFileId);

        CloseAfileArgs_t close;
        close.sessionId = reply.sessionId;
        close.groupId = reply.groupId;
        close.archFileId = reply.archFileId;
        CloseAfileRet_t closed;
        result = archive.closeAfile(&close, &closed);
        if (result != 0) {
            return FXErrorUtil::ErrorInt(FXLOC, result, "Failed to Close Archive");
        }

        record.addVolume(volume, true);
    }
    return CYqError::Success();
}
