// NFS content on storage arrays: content validation, indexing and the array-to-client check.
#include "unix/CsFileSystemUNIXNetAppSnapshotBackup.h"

#include <new>
#include <vector>

#include "context/ZTPYMSnapJobConfig.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "engine/CsSnapStep.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/index/CJobInfoIndexNasFs.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/NASSnapUtil.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/messages/IdxMetadataMountSnapInfo.h"
#include "platform/os/FXPath.h"
#include "platform/os/skipFS.h"

namespace {
// The engine values compared with the job's snap engine type: IsArrayEngine accepts either of the
// two, while the array-to-client check runs only for the first.
const long long kNetAppEngine = 3;
const long long kHuaweiEngine = 39;
// Every failure of the array-to-client check is reported with this Win32-style code; kErrNoClient
// is used only when the job yields no client object.
const unsigned int kErrArrayCheck = 774;
const unsigned int kErrNoClient = 14;
// Pending cause handed to the backup-job client when the snapshot's control host is not the
// client's, with the client name streamed in as its argument.
const int kPendingControlHostMismatch = 0x39000150;

// Factory registered for the NAS backup class. The nothrow new returns null on allocation failure
// instead of throwing, and the block-level flag is set only on an object that was actually built.
CsFileSystemSnapshotBackup* CreateNetAppSnapshotBackup(bool blockLevel)
{
    CsFileSystemUNIXNetAppSnapshotBackup* backup = new (std::nothrow) CsFileSystemUNIXNetAppSnapshotBackup();
    if (backup != nullptr && blockLevel) {
        backup->SetBlockLevelFromFactory(true);
    }
    return backup;
}

// The comma operator makes the initialiser true whatever RegisterBackupClass returns, so the
// registration runs once during this translation unit's static initialisation and its own answer
// is not kept.
const bool g_Registered = (CsFileSystemSnapshotBackupFactory::RegisterBackupClass(CFSS_BACKUP_CLASS_UNIX_NETAPP,
                                                                                  CreateNetAppSnapshotBackup),
                           true);

// The array record of one check: its credentials are overwritten on every way out.
struct ScopedArrayRecord {
    // The single holder of the array's name and credentials for one check; the lookups in
    // ValidateArrayToClientAssociation fill it, and the tunnel lookup overwrites it with the
    // snapshot's control host record.
    _NASArrayInfo info;
    ScopedArrayRecord() = default;
    // Copying is deleted so the credentials exist in one record only, and exactly one destructor
    // clears them.
    ScopedArrayRecord(const ScopedArrayRecord&) = delete;
    ScopedArrayRecord& operator=(const ScopedArrayRecord&) = delete;
    ~ScopedArrayRecord() { info.Clear(); }
};
}  // namespace

// m_bNfsContent starts false and stays so until ValidateSubclientContent proves every path is on
// NFS.
CsFileSystemUNIXNetAppSnapshotBackup::CsFileSystemUNIXNetAppSnapshotBackup()
    : CsFileSystemUNIXSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_NETAPP), m_bNfsContent(false)
{
    ZTLOG_TRACE_IN();
}

CsFileSystemUNIXNetAppSnapshotBackup::CsFileSystemUNIXNetAppSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemUNIXSnapshotBackup(type), m_bNfsContent(false)
{
    ZTLOG_TRACE_IN();
}

CsFileSystemUNIXNetAppSnapshotBackup::~CsFileSystemUNIXNetAppSnapshotBackup() {}

// arrayEngine is written only after a successful read; on a failed read it keeps the caller's
// value and the error is returned. Example: engine 39 gives true, engine 5 gives false.
CYqError CsFileSystemUNIXNetAppSnapshotBackup::IsArrayEngine(bool& arrayEngine)
{
    long long engine = 0;
    // The bag's getters answer their default for a failed read (no engine, no skip-catalog, no
    // index content), and each of those defaults takes the way that skips this kind's work: the
    // export paths, the NAS index, the array-to-client check. Those values are read as deciding.
    CYqError read = m_ptrJobBag->ReadDeciding(ZTPYMSnapJobConfig::idJobInfoSnapEngineType, engine,
                                              "snap engine type of the job");
    if (read.IsError()) {
        return read.Push(FXLOC);
    }
    arrayEngine = engine == kNetAppEngine || engine == kHuaweiEngine;
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Content

CYqError CsFileSystemUNIXNetAppSnapshotBackup::ValidateSubclientContent()
{
    ZTLOG_TRACE_IN();
    // The UNIX validation runs first; if it fails, the flag is neither reset nor recomputed.
    CYqError result = CsFileSystemUNIXSnapshotBackup::ValidateSubclientContent();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The flag is reset before the scan so that a repeated validation cannot keep an earlier
    // answer; a job without subclient content leaves it false.
    m_bNfsContent = false;
    if (!m_ptrJobBag->m_ptrSubclientContent) {
        return CYqError::Success();
    }
    // The type is the mount table's, of the mount that holds the path: the same lookup that
    // selects the volumes, so the indexing and the snapshots agree on what the content is.
    CsSnapContent& content = *m_ptrJobBag->m_ptrSubclientContent;
    // Every path must be on NFS. The first path that is not sets false and stops the scan, and an
    // empty item list leaves false. Example: /a on nfs4 then /b on ext4 gives true after /a and
    // false after /b.
    for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
        const std::string path = (*it)->AsString();
        std::string fsType;
        bool found = false;
        CYqError looked = skipFS::getInstance().GetFsType(path, fsType, found);
        if (looked.IsError()) {
            ZTLOG(LOG_ERROR, "Cannot tell the file system of content path [%s]: its mount could not be looked up: %s",
                  path.c_str(), looked.AsString().c_str());
            return looked.Push(FXLOC,
                               "Cannot tell the file system of content path [%s]: its mount could not be looked up "
                               "(the mount table could not be read, or the path not resolved)",
                               path.c_str());
        }
        if (!found) {
            ZTLOG(LOG_ERROR, "Cannot tell the file system of content path [%s]: no mount holds it", path.c_str());
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                         "Cannot tell the file system of content path [%s]: no mount in the mount "
                                         "table holds it",
                                         path.c_str());
        }
        // This is a substring test, so any type containing "nfs" (for example nfs or nfs4) counts
        // as NFS.
        if (fsType.find("nfs") == std::string::npos) {
            ZTLOG(LOG_DETAIL, "Content path [%s] is on a [%s] file system, not NFS", path.c_str(), fsType.c_str());
            m_bNfsContent = false;
            break;
        }
        m_bNfsContent = true;
    }
    ZTLOG(LOG_INFO, "Subclient content is %son NFS", m_bNfsContent ? "" : "not ");
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Indexing

CYqError CsFileSystemUNIXNetAppSnapshotBackup::IndexContent()
{
    ZTLOG_TRACE_IN();
    // The steps are listed so that the mount-snapshot record is sent before the backup paths are
    // indexed.
    const CsSnapStep steps[] = {
        {[this] { return RecordMountSnapInfo(); }, 0, ""},
        {[this] { return IndexBackupPaths(); }, 0, ""},
    };
    return RunSteps(FXLOC, steps, CsSnapStepPoll::Never);
}

CYqError CsFileSystemUNIXNetAppSnapshotBackup::RecordMountSnapInfo()
{
    ZTLOG_TRACE_IN();
    bool arrayEngine = false;
    CYqError result = IsArrayEngine(arrayEngine);
    if (result.IsError()) {
        return result.Push(FXLOC, "The export paths cannot be given to the job manager");
    }
    // The option is sent only when both hold; any other job leaves the job manager's options
    // untouched.
    if (!arrayEngine || !m_bNfsContent) {
        return CYqError::Success();
    }
    std::vector<std::string> paths;
    if (m_ptrJobBag->m_ptrBackupContent) {
        CsSnapContent& content = *m_ptrJobBag->m_ptrBackupContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            // The raw item text has its trailing delimiter dropped, e.g. "/vol/data/" becomes
            // "/vol/data", so each export path is handed over without it.
            std::string path = (*it)->AsRawString();
            FXPath::RemoveTrailingDelimiter(path);
            paths.push_back(path);
        }
    }

    std::string text;
    // With no backup content, text stays empty and SendJMMiscOptions is still called with that
    // empty text.
    if (!paths.empty()) {
        IdxMetadata::MountSnapInfo message;
        // A status of 0 is success. Serialisation runs only after the paths were set, and the
        // first non-zero status is the one reported.
        int status = message.setBackupPaths(paths);
        if (status == 0) {
            status = message.serialize(text, false);
        }
        if (status != 0) {
            return FXErrorUtil::ErrorInt(FXLOC, status, "Failed to build the mount-snapshot information of %zu paths",
                                         paths.size());
        }
        ZTLOG(LOG_TRACE, "Backup path info [%s]", text.c_str());
    }
    CYqError recorded = SendJMMiscOptions(true, text);
    if (recorded.IsError()) {
        return recorded.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXNetAppSnapshotBackup::IndexBackupPaths()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    bool skipCatalog = false;
    // The reads are chained: the index-content option is read only when skip-catalog is false, and
    // the engine only when either option is set. Example: with skip-catalog true, index-content is
    // never read and stays false.
    CYqError result =
        bag.ReadDeciding(ZTPYMSnapJobConfig::idJobOptionSkipCatalog, skipCatalog, "skip-catalog option of the job");
    bool indexContent = false;
    if (!result.IsError() && !skipCatalog) {
        result = bag.ReadDeciding(ZTPYMSnapJobConfig::idJobOptionIndexContent, indexContent,
                                  "index-content option of the job");
    }
    bool arrayEngine = false;
    if (!result.IsError() && (skipCatalog || indexContent)) {
        result = IsArrayEngine(arrayEngine);
    }
    if (result.IsError()) {
        return result.Push(FXLOC, "The backup paths cannot be indexed");
    }
    // Neither option set means the job does not index, so nothing is read or sent past this point.
    if (!skipCatalog && !indexContent) {
        return CYqError::Success();
    }
    // Non-NFS content, or an engine that is not an array's own, is indexed by the UNIX job.
    if (!arrayEngine || !m_bNfsContent) {
        CYqError indexed = CsFileSystemUNIXSnapshotBackup::IndexContent();
        if (indexed.IsError()) {
            return indexed.Push(FXLOC);
        }
        return CYqError::Success();
    }

    CBackupPathInfoArray records;
    bool useJobStartTime = false;
    // GenerateBackupPathInfo fills the records and proposes its own useJobStartTime value, which
    // is then overridden.
    CYqError generated = GenerateBackupPathInfo(records, useJobStartTime);
    if (generated.IsError()) {
        return generated.Push(FXLOC);
    }
    // The NAS index derives the version identifiers of array snapshots from the job start time,
    // whatever the comparison of the top folders found.
    useJobStartTime = true;

    // The sender reads the volume snapshot information and the generated records and is configured
    // from the job bag. It always gets SetSkipCatalog(true), even when only index-content was set.
    CJobInfoIndexNasFs sender(m_ptrSnapBag->m_ptrVolSnapInfo, &records, bag.GetAppTypeID(), bag.GetJobToken(),
                              bag.GetSpoolwardName());
    sender.SetTarnholdId(static_cast<unsigned long long>(bag.GetTarnholdID()));
    sender.SetAppId(static_cast<unsigned long long>(bag.GetAppID()));
    sender.SetBackupLevel(bag.GetBackupType());
    sender.SetSkipCatalog(true);
    sender.SetJobStartTime(bag.GetJobStartTime());
    ZTLOG(LOG_TRACE, "Using job start time for version GUID computation [%s]", useJobStartTime ? "True" : "False");
    sender.SetUseJobStartTimeForVersionGUID(useJobStartTime);
    // The previous catalog job id is passed so that this job's backup info is sent relative to
    // that job.
    CYqError sent = sender.SendBackupInfo(bag.GetPrevCatalogJobId());
    if (sent.IsError()) {
        ZTLOG(LOG_ERROR, "Couldn't send backup path info to index");
        return sent.Push(FXLOC);
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Array to client

CYqError CsFileSystemUNIXNetAppSnapshotBackup::ValidateArrayToClientAssociation()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    const char* const skipping =
        "Skipping ValidateArrayToClientAssociation either because MultiSite config is not enabled or the engine type "
        "is non-NetApp";
    // Only a NAS client is checked; any other client skips before the job bag or the service is
    // touched.
    if (!m_bNasClient) {
        ZTLOG(LOG_TRACE, "%s", skipping);
        return CYqError::Success();
    }
    long long engine = 0;
    CYqError read = bag.ReadDeciding(ZTPYMSnapJobConfig::idJobInfoSnapEngineType, engine, "snap engine type of the job");
    if (read.IsError()) {
        return read.Push(FXLOC, "The array of the snapshot cannot be checked");
    }
    // Only the first array engine value is checked here; the second one, although accepted by
    // IsArrayEngine, skips.
    if (engine != kNetAppEngine) {
        ZTLOG(LOG_TRACE, "%s", skipping);
        return CYqError::Success();
    }
    // Whether the check applies is the service's answer: a service that cannot answer must not
    // let the snapshot of another client's array pass unchecked.
    NASSnapUtil nasUtil;
    // Initialisation precedes the multi-site query, so a failed initialisation fails the check
    // rather than skipping it.
    const int initialized = nasUtil.Initialize();
    if (initialized != 0) {
        ZTLOG(LOG_ERROR, "Failed to initialize the NAS array service, status [%d]", initialized);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrArrayCheck,
                                       "Failed to initialize the NAS array service, status [%d]; the array of the "
                                       "snapshot cannot be checked",
                                       initialized);
    }
    if (!nasUtil.IsMultiSiteEnabled()) {
        ZTLOG(LOG_TRACE, "%s", skipping);
        return CYqError::Success();
    }

    ZTLOG(LOG_INFO, "Calling ValidateArrayToClientAssociation");
    // The client is null when the job has no application id or getClient yields none, and either
    // case fails with kErrNoClient.
    ZTClient* client = bag.m_ptrApplicationId ? bag.m_ptrApplicationId->getClient(nullptr) : nullptr;
    if (client == nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrNoClient);
    }
    unsigned long clientId = 0;
    if (client->getClientId(clientId, nullptr) != 0) {
        return FXErrorUtil::ErrorWin32(FXLOC, kErrArrayCheck, "Error getting Client id");
    }
    // Converted to long for comparison with the record's client id and for logging; the unsigned
    // value is kept for UpdateClientIdForControlHost.
    const long actualClientId = static_cast<long>(clientId);
    // Without volume snapshot information the snapshot's control host is 0, which cannot match
    // directly because a client control host of 0 fails below.
    const int snapControlHostId = m_ptrSnapBag->m_ptrVolSnapInfo ? m_ptrSnapBag->m_ptrVolSnapInfo->getControlHostId() : 0;
    ZTLOG(LOG_TRACE, "Actual ClientId [%ld] SnapControlHostId [%d]", actualClientId, snapControlHostId);

    ScopedArrayRecord record;
    // Lookup by client id first, then by network host name. The fallback must also yield a
    // non-zero control host or the check fails there.
    if (nasUtil.GetArrayNameAndCredentialsByClientId(actualClientId, record.info) != 0) {
        ZTLOG(LOG_INFO, "Could not get control host info for client[%ld], try using client hostname", actualClientId);
        std::string hostName;
        if (client->getNetworkHostName(hostName, nullptr) != 0) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrArrayCheck, "Failed to get network host name for client[%ld]",
                                           actualClientId);
        }
        if (nasUtil.GetArrayNameAndCredentialsByArrayId(hostName, record.info) != 0 ||
            record.info.nControlHostId == 0) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrArrayCheck, "Failed to get control host info for client name[%s]",
                                           hostName.c_str());
        }
    }

    const int clientControlHostId = record.info.nControlHostId;
    ZTLOG(LOG_INFO, "Control hostid for client [%ld] running backup is [%d]", actualClientId, clientControlHostId);
    // Reached when the lookup by client id succeeded but recorded no control host; the job is
    // marked failed as well.
    if (clientControlHostId == 0) {
        bag.SetFailJob(true);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrArrayCheck, "Failed to get control host info for clientId[%ld]",
                                       actualClientId);
    }

    std::string clientName;
    client->getClientName(clientName, nullptr);
    // The check passes on direct equality, or when the snapshot's control host record (now in
    // record.info) names a tunnel host whose control host is the client's. Example: snapshot 12,
    // client 7, tunnel of 12 is 7, so the check continues.
    if (clientControlHostId == snapControlHostId) {
        ZTLOG(LOG_INFO,
              "Control host-id [%d] associated with the snap matches with control hostid [%d] of client [%s]. "
              "Continue",
              snapControlHostId, clientControlHostId, clientName.c_str());
    } else if (nasUtil.GetArrayNameAndCredentialsByControlHostId(snapControlHostId, record.info) == 0 &&
               !record.info.strTunnelHostName.empty() && record.info.nTunnelControlHostId == clientControlHostId) {
        ZTLOG(LOG_INFO,
              "Control host-id[%d] is tunneled through control host-id[%d] which matches with control host-id[%d] of "
              "the client[%s], continue",
              snapControlHostId, record.info.nTunnelControlHostId, clientControlHostId, clientName.c_str());
    } else {
        // On a mismatch the job is marked failed and the error returned whether or not the pending
        // cause could be reported.
        bag.SetFailJob(true);
        if (bag.m_ptrBkpJobClient) {
            *bag.m_ptrBkpJobClient << clientName.c_str();
            if (!bag.m_ptrBkpJobClient->setPendingCause(kPendingControlHostMismatch, nullptr, false, EV_MSG_TYPE_JOB, 0,
                                                        0, 0, false, 0, 0, 0, 0)) {
                ZTLOG(LOG_ERROR, "Failed to report pending cause [0x%x] to the job manager", kPendingControlHostMismatch);
            }
        } else {
            ZTLOG(LOG_INFO, "No backup job client (offline job): pending cause [0x%x] is not reported",
                  kPendingControlHostMismatch);
        }
        return FXErrorUtil::ErrorWin32(FXLOC, kErrArrayCheck,
                                       "Control host-id [%d] associated with the snap does not match with control "
                                       "hostid [%d] of client [%s]",
                                       snapControlHostId, clientControlHostId, clientName.c_str());
    }

    // The control host may still be recorded for a client that was deconfigured (a client
    // re-created under a new id): the job's client takes its place.
    const int recordedClientId = record.info.nClientId;
    // After the tunnel lookup, record.info holds the snapshot control host's record, so nClientId
    // is taken from that record there and from the client's record otherwise. A failed update is
    // only logged and the check still succeeds.
    if (static_cast<long>(recordedClientId) != actualClientId && IsClientDeconfigured(recordedClientId)) {
        if (nasUtil.UpdateClientIdForControlHost(clientId, clientControlHostId, record.info.strArrayName) == 0) {
            ZTLOG(LOG_INFO, "Successfully updated the clientId from ID [%d] to [%lu] for the control host [%d]",
                  recordedClientId, clientId, clientControlHostId);
        } else {
            ZTLOG(LOG_ERROR, "Could not update the clientId from ID [%d] to [%lu] for the control host [%d]",
                  recordedClientId, clientId, clientControlHostId);
        }
    }
    return CYqError::Success();
}

bool CsFileSystemUNIXNetAppSnapshotBackup::IsClientDeconfigured(int clientId)
{
    ZTLOG_TRACE_IN();
    // A lookup failure answers false. getStatus's own result is not examined: status starts at 0,
    // so an unread status counts as not deconfigured.
    ZTClient client(static_cast<long long>(clientId));
    if (client.lookup(nullptr) != 0) {
        ZTLOG(LOG_INFO, "Unable to get the client information with id [%d].", clientId);
        return false;
    }
    unsigned long status = 0;
    client.getStatus(status, nullptr);
    if ((status & ZTCLIENT_STATUS_DECONFIGURED) != 0) {
        ZTLOG(LOG_INFO, "The client with id [%d] is in a deconfigured state", clientId);
        return true;
    }
    ZTLOG(LOG_INFO, "The client with id [%d] is not in a deconfigured state", clientId);
    return false;
}
