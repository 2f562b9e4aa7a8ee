// Snapshot mount, unmount, deletion, refresh and the pre/post snapshot task. Every operation
// acts on the snap bag's volume-snapshot record through a snapshot manager client of its own.
#include "engine/CsFileSystemSnapshot.h"
#include "plugins/CsSnapPluginPrePost.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/PrivateFile.h"
#include "platform/os/CYqDirectory.h"

namespace {
// Refresh request: what the snapshot manager is asked to list.
const int kRefreshSnapActionFlags = 2;
const int kRefreshRetrieveValidFlags = 0x21;

// The names of an absolute path, "." and repeated "/" left out. False for a relative path or
// one with "..": such a path cannot be placed without resolving it.
bool PlainComponents(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    if (path.empty() || path[0] != '/') {
        return false;
    }
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    return true;
}
}  // namespace

// The snapshots are mounted once per job, on this client.
CYqError CsFileSystemSnapshot::MountVolumeSnapshots()
{
    ZTLOG_TRACE_IN();
    if (!m_ptrSnapBag->IsMountSnapshots()) {
        ZTLOG(LOG_DETAIL, "No snapshot mount requested.");
        return CYqError::Success();
    }
    if (m_ptrSnapBag->IsSnapshotsMounted()) {
        ZTLOG(LOG_DETAIL, "Snapshots already mounted");
        return CYqError::Success();
    }
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    const long long clientId = m_ptrJobBag->GetClientID();
    for (SMVolSnapInfo::SMVolumeList::iterator it = record.volumeListBegin(); it != record.volumeListEnd(); ++it) {
        it->setMountHostId(clientId);
    }
    ZTSnapClientAPI client;
    if (!client.mountVolumes(record)) {
        return SnapManagerRefusal(FXLOC, "mountVolumes", record).Push(FXLOC, "Failed to mount snapshots");
    }
    m_ptrSnapBag->SetSnapshotsMounted(true);
    return CYqError::Success();
}

// Snapshots stay mounted when the catalog phase that follows runs on this same host. Once they
// are unmounted the flag says so, so a second call does not ask the manager again.
CYqError CsFileSystemSnapshot::UnmountVolumeSnapshots()
{
    ZTLOG_TRACE_IN();
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    if (record.numOfSnap() == 0) {
        ZTLOG(LOG_DETAIL, "No internal snapshot records to act on.");
        return CYqError::Success();
    }
    if (!m_ptrSnapBag->IsSnapshotsMounted()) {
        ZTLOG(LOG_DETAIL, "No snapshots mounted.");
        return CYqError::Success();
    }
    const long long proxyId = m_ptrJobBag->GetSnapProxyClientID();
    if ((proxyId == 0 || proxyId == m_ptrJobBag->GetClientID()) && !m_ptrJobBag->IsSkipCatalog()) {
        ZTLOG(LOG_DETAIL, "Skipping unmount operation since subsequent catalog phase will execute on same host.");
        return CYqError::Success();
    }
    ZTSnapClientAPI client;
    if (!client.unmountVolumes(record)) {
        return SnapManagerRefusal(FXLOC, "unmountVolumes", record).Push(FXLOC, "Failed to unmount snapshots");
    }
    m_ptrSnapBag->SetSnapshotsMounted(false);
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::DeleteVolumeSnapshots()
{
    ZTLOG_TRACE_IN();
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    record.setOpMode(SMOPMODE_EXECUTE);
    if (record.numOfSnap() == 0) {
        ZTLOG(LOG_INFO, "No internal snapshot records to act on.");
        return CYqError::Success();
    }
    ZTSnapClientAPI client;
    if (!client.deleteVolumeSnaps(record)) {
        return SnapManagerRefusal(FXLOC, "deleteVolumeSnaps", record).Push(FXLOC, "Failed to delete snapshots.");
    }
    ZTLOG(LOG_INFO, "Deleted snapshots.");
    return CYqError::Success();
}

// Reloads the job's snapshot set into a fresh record and replaces the job's record only when the
// reload brought snapshots: after a failed refresh the record still names the snapshots that
// exist, so a later unmount or deletion still acts on them. A manager that answered but holds no
// snapshot of the job gives CSSNAP_ERR_NOT_FOUND; a refusal gives code 1 with the manager's reason.
CYqError CsFileSystemSnapshot::UpdateSnapshotInfo()
{
    ZTLOG_TRACE_IN();
    const long long jobId = m_ptrJobBag->GetJobID();
    SMVolSnapInfo fresh;
    fresh.reset(SMRESET_ALL);
    fresh.setJobId(jobId);
    fresh.setSnapJobId(jobId);
    fresh.setSnapActionFlags(kRefreshSnapActionFlags);
    fresh.setRetrieveValidFlags(kRefreshRetrieveValidFlags);

    ZTSnapClientAPI client;
    if (!client.getVolumeSnaps(fresh)) {
        return SnapManagerRefusal(FXLOC, "getVolumeSnaps", fresh)
            .Push(FXLOC, "Failed to get updated snapshot info for JID [%lld].", jobId);
    }
    if (fresh.numOfSnap() == 0) {
        // Not found, rather than failed: the manager answered and holds nothing of the job. The
        // abort reads this code as "nothing to undo".
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "No snapshot info returned for snapshot JID [%lld].",
                                     jobId);
    }
    // The bag's record object is shared by everyone who holds the bag: its content is replaced,
    // never the object.
    *m_ptrSnapBag->m_ptrVolSnapInfo = fresh;
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::ExecutePrePostSnapTask(ZTPrePostSnapCmdPhase phase)
{
    ZTLOG_TRACE_IN();
    CYqError result = CsSnapPluginPrePost::RunTaskOfJob(*m_ptrJobBag, phase);
    return result.IsError() ? result.Push(FXLOC) : result;
}

CYqError CsFileSystemSnapshot::ExecuteEnginePrePostSnapTask(ZTPrePostSnapCmdPhase)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshot::ExecuteGUIPrePostSnapTask(ZTPrePostSnapCmdPhase)
{
    return CYqError::Success();
}

// Removes the folder of the job's metadata files (the folder of the first file in the map), only
// when it lies strictly inside the job results directory; the results directory itself and a
// missing folder are left alone, and a folder anywhere else is refused with an error. Both paths
// are taken as written, never resolved: the folder is reached by walking every folder from "/"
// without following a link and refusing a folder that another user could change, and the removal
// works from the walked parent's descriptor, so nothing planted or swapped on the way (above the
// results directory included) can move the removal elsewhere. Links inside are removed as links.
// A removal that fails once under way is logged, and the operation still succeeds.
CYqError CsFileSystemSnapshot::DeleteMetadata()
{
    ZTLOG_TRACE_IN();
    std::string resultsDir;
    CYqError error = GetFileSystemJobResultsPath(resultsDir, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
    if (error.IsError()) {
        return error.Push(FXLOC, "Failed to get job results dir.");
    }
    if (m_ptrSnapBag->m_MetadataFiles.empty()) {
        return CYqError::Success();
    }

    std::string folder = m_ptrSnapBag->m_MetadataFiles.begin()->first;
    std::string::size_type slash = folder.rfind('/');
    if (slash != std::string::npos) {
        folder.erase(slash == 0 ? 1 : slash);
    }
    std::vector<std::string> folderParts;
    std::vector<std::string> resultsParts;
    bool plain = PlainComponents(folder, folderParts) && PlainComponents(resultsDir, resultsParts);
    if (plain && folderParts == resultsParts) {
        return CYqError::Success();
    }
    if (!plain || folderParts.size() <= resultsParts.size() ||
        !std::equal(resultsParts.begin(), resultsParts.end(), folderParts.begin())) {
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
            return CYqError::Success();
        }
        return FXErrorUtil::ErrorInt(FXLOC, 1,
                                     "Refusing to remove metadata folder [%s]: it is not inside the job results "
                                     "directory [%s].",
                                     folder.c_str(), resultsDir.c_str());
    }

    std::string parent;
    for (size_t i = 0; i + 1 < folderParts.size(); ++i) {
        parent += "/" + folderParts[i];
    }
    if (parent.empty()) {
        parent = "/";
    }
    int parentFd = -1;
    if (int refused = PrivateFile::OpenFolder(parent, false, parentFd)) {
        if (refused == ENOENT) {
            return CYqError::Success();
        }
        std::string why = PrivateFile::ExplainRefusal(parent);
        return FXErrorUtil::ErrorErrNo(FXLOC, refused, "Refusing to remove metadata folder [%s]: %s.", folder.c_str(),
                                       why.empty() ? "the way to it cannot be walked safely" : why.c_str());
    }
    // The folder itself passes the same rules before anything is said or removed: a link, a
    // non-folder or a folder another user could change is refused. What fails after that is only
    // logged: the clean-up never fails the caller once it has started.
    const char* name = folderParts.back().c_str();
    struct stat st;
    int refused = 0;
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        refused = errno;
    } else if (S_ISLNK(st.st_mode)) {
        refused = ELOOP;
    } else if (!S_ISDIR(st.st_mode)) {
        refused = ENOTDIR;
    } else {
        refused = PrivateFile::CheckFolder(st);
    }
    if (refused != 0) {
        close(parentFd);
        if (refused == ENOENT) {
            return CYqError::Success();
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, refused,
                                       "Refusing to remove metadata folder [%s]: it is a link, no folder, or "
                                       "another user could change it.",
                                       folder.c_str());
    }
    ZTLOG(LOG_INFO, "Cleaning up the metadata directory, folder=[%s]", folder.c_str());
    CYqError removed = CYqDirectory::RemoveAt(parentFd, name, folder.c_str());
    close(parentFd);
    if (removed.IsError() && !FXErrorUtil::IsErrNo(removed, ENOENT)) {
        ZTLOG(LOG_ERROR, "Could not remove folder, path=%s, error=%s", folder.c_str(), removed.AsString().c_str());
    }
    return CYqError::Success();
}
