/*
 * Shared base of the snapshot backup classes: Init creates the job bag, snap bag, plugin sequencer
 * and private part that the other methods read, and the destructor removes the job's filter file
 * before tearing them down. Steps return CYqError and push their own location on failure, so
 * callers chain them and stop at the first error. Several steps succeed without doing anything.
 * The rest are helpers: forwarding plugin phases, printing timing statistics, finding earlier
 * snapshot jobs through the archive manager, creating content lists, copying string lists and
 * maps, parsing UNC paths and a one-level directory cleanup.
 */
#include "CsFileSystemSnapshotBase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "content/CsSnapContentFactory.h"
#include "framework/CsFileSystemSnapshotBasePrivate.h"
#include "platform/management/AppType.h"
#include "platform/archive/ArMgrClientAPI.h"
#include "platform/management/BackupSet.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/os/CYqDirectory.h"
#include "platform/os/CYqPath.h"
#include "platform/os/CYqUTFOSAPI.h"
#include "platform/management/ClientProperties.h"
#include "platform/jobmanager/EvBkpTask.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFolder.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"
#include "platform/index/StoreResults.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTPI_ApplicationAgentBase.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_Frellick.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/shouldUseIndexingV2.h"

namespace {
// Frames the statistics block in the log, above and below.
const char* const kStarLine = "********************************************************************";
// Every failure of the previous-job lookup uses this one code: the archive manager failed, found
// nothing, or no earlier full snapshot was found.
const unsigned int kErrorNoPreviousJob = ZT_WIN32_FUNCTION_FAILED;
}  // namespace

// The filter-file stream and collector start null so that the destructor can tell whether a job
// ever opened them.
CsFileSystemSnapshotBase::CsFileSystemSnapshotBase() : m_pFilterFile(nullptr), m_pFilterFileCollector(nullptr)
{
    ZTLOG_TRACE_IN();
    Init();
}

void CsFileSystemSnapshotBase::Init()
{
    ZTLOG_TRACE_IN();
    // Creates all four members afresh and stamps the job start time in seconds; a second call
    // would replace them and drop whatever earlier steps stored in the bags.
    m_ptrPrivate.reset(new CsFileSystemSnapshotBasePrivate);
    m_ptrJobBag.reset(new CsJobBag);
    m_ptrSnapBag.reset(new CsSnapBag);
    m_ptrPluginSequencer.reset(new CsSnapPluginSequencer);
    m_ptrJobBag->SetJobStartTime(static_cast<longlong_t>(time(nullptr)));
}

CsFileSystemSnapshotBase::~CsFileSystemSnapshotBase()
{
    // The filter file lives as long as the backup object, whatever became of the job.
    std::string filterFile = m_ptrJobBag->GetFilterFileName();
    if (!filterFile.empty()) {
        PrivateFile::Remove(filterFile);
    }
    // A filter-file step that failed half-way may leave its stream open.
    if (m_pFilterFile != nullptr) {
        fclose(m_pFilterFile);
        m_pFilterFile = nullptr;
    }
    // The filter-file step releases the collector; a job that never wrote one leaves it here.
    ReleaseFilterFileCollector();
    // The remaining members are dropped only after the filter-file work above, which reads the job
    // bag for the file name; the job bag goes last.
    m_ptrRawContentFromFactory.reset();
    m_ptrPrivate.reset();
    m_ptrPluginSequencer.reset();
    m_ptrSnapBag.reset();
    m_ptrJobBag.reset();
}

// Hands out shared ownership, so a caller's copy of the bag stays valid after this object is gone.
CsJobBagPtr CsFileSystemSnapshotBase::GetBag()
{
    return m_ptrJobBag;
}

boost::shared_ptr<CsSnapContent> CsFileSystemSnapshotBase::GetRawContentFromFactory()
{
    return m_ptrRawContentFromFactory;
}

// Replaces the stored list; the previous one is released unless something else still holds it.
void CsFileSystemSnapshotBase::SetRawContentFromFactory(boost::shared_ptr<CsSnapContent> content)
{
    m_ptrRawContentFromFactory = content;
}

// ---------------------------------------------------------------------------------------------
// Plugin hooks and performance statistics

CYqError CsFileSystemSnapshotBase::InitializePlugins()
{
    ZTLOG_TRACE_IN();
    // The sequencer gets the bags, then chooses its eligible items, then initializes; each call
    // runs only if the one before it succeeded, and the first error comes back with this frame
    // pushed.
    CYqError result = m_ptrPluginSequencer->PassBag(m_ptrJobBag, m_ptrSnapBag);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = m_ptrPluginSequencer->AddEligibleItems();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = m_ptrPluginSequencer->Initialize();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginPreSnap()
{
    ZTLOG_TRACE_IN();
    // Each of the four phase hooks forwards to the sequencer's phase of the same name and adds
    // only its own frame to an error.
    CYqError result = m_ptrPluginSequencer->PreSnap();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginMidSnap()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->MidSnap();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginPostSnap()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->PostSnap();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginFinalize()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->Finalize();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PrintPerformanceStatistics()
{
    ZTLOG(LOG_DETAIL, "Trace in");
    // With no bag or no counters nothing is logged, not even the banner.
    if (!m_ptrJobBag || m_ptrJobBag->m_PerfCounters.empty()) {
        return CYqError::Success();
    }
    ZTLOG(LOG_INFO, "%s", kStarLine);
    // Each counter is printed and then reset, so a second call before new timings prints zeroed
    // figures; null entries are skipped, and all counters stay in the list.
    for (const boost::shared_ptr<CAverageCounter>& counter : m_ptrJobBag->m_PerfCounters) {
        if (!counter) {
            continue;
        }
        counter->PrintStatistics();
        counter->Reset();
    }
    ZTLOG(LOG_INFO, "%s", kStarLine);
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Previous snapshot jobs

CYqError CsFileSystemSnapshotBase::PopulatePreviousJobIDs()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // Backup type 1 is a full job, which has no earlier jobs to look up.
    if (bag.GetBackupType() == 1) {
        ZTLOG(LOG_TRACE, "Current job is FULL, no prior job id's to populate.");
        return CYqError::Success();
    }

    const unsigned long long currentJobId = static_cast<unsigned long long>(bag.GetJobID());
    // The app id is narrowed to 32 bits for the archive manager's queries.
    const unsigned long appId = static_cast<uint32_t>(bag.GetAppID());
    ArMgrClientAPI archiveManager;

    GetJobListByAppIdArgsCC_t jobsArgs;
    jobsArgs.appId = appId;
    GetJobListByAppIdRetCC_t jobs;
    int result = archiveManager.getJobListByAppId(&jobsArgs, &jobs);
    // An empty job list counts as a failure, the same as an error from the call.
    if (result != 0 || jobs.jobs.empty()) {
        ZTLOG(LOG_ERROR, "Failed to get job ids or there are no jobs for AppId[%lu]. getJobListByAppId error [%d]",
              appId, result);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoPreviousJob);
    }
    ZTLOG(LOG_VERBOSE, "Got [%d] number of jobs for AppId [%lu]", static_cast<int>(jobs.jobs.size()), appId);

    GetArchFileListForJobListArgsCC_t filesArgs;
    // Only earlier jobs with a nonzero id are asked about; the current job and later ones cannot
    // hold prior snapshots.
    for (const JobIdListEl_t& job : jobs.jobs) {
        if (job.jobId != 0 && job.jobId < currentJobId) {
            filesArgs.jobIds.push_back(job.jobId);
        }
    }
    filesArgs.tarnholdId = static_cast<uint32_t>(bag.GetTarnholdID());
    filesArgs.fileTypes.push_back(1);
    std::vector<GetArchFileListForJobRetCC_t> files;
    result = archiveManager.getArchFileListForJobList(&filesArgs, &files);
    // No archive files for the earlier jobs is a failure too, since no previous full could then be
    // found.
    if (result != 0 || files.empty()) {
        ZTLOG(LOG_ERROR,
              "Failed to get archive file details or there are no archive files for given jobs. "
              "getArchFileListForJobList error [%d]",
              result);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoPreviousJob);
    }
    ZTLOG(LOG_DETAIL, "Found [%d] archive files for [%d] number of jobs.", static_cast<int>(files.size()),
          static_cast<int>(jobs.jobs.size()));

    // Stable, so files with equal creation times keep the order the archive manager gave.
    std::stable_sort(files.begin(), files.end(), funcArchFileCreationTimeSort);

    // Newest first; the newest full snapshot ends the walk, so what is found is newer than it.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        // Files of the current or later jobs, and files that are not snapshots, are passed over.
        if (file->jobId >= currentJobId || !file->isSnapshot) {
            continue;
        }
        const char* isSnap = file->isSnapshot ? "TRUE" : "FALSE";
        // A full snapshot is recorded only if the bag holds no full job id yet; either way it ends
        // the walk, so incrementals and synthetic fulls older than it are never considered.
        if (file->backupType == 1) {
            if (bag.GetLastFullJobId() == 0) {
                bag.SetLastFullJobId(static_cast<longlong_t>(file->jobId));
                ZTLOG(LOG_INFO, "Found prev FULL job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
                      file->jobId, file->archFileId, file->backupType, file->fileType, isSnap);
            }
            break;
        }
        // Per the log text, type 2 is incremental and 0x40 synthetic full; each is set only while
        // the bag's id is still 0, so the newest wins. Example, newest first: INC 90, INC 85, FULL
        // 80 gives last inc 90, last full 80, synthetic full 0.
        if (file->backupType == 2 && bag.GetLastIncJobId() == 0) {
            bag.SetLastIncJobId(static_cast<longlong_t>(file->jobId));
            ZTLOG(LOG_INFO, "Found prev INC job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
                  file->jobId, file->archFileId, file->backupType, file->fileType, isSnap);
        } else if (file->backupType == 0x40 && bag.GetLastSynthFullJobId() == 0) {
            bag.SetLastSynthFullJobId(static_cast<longlong_t>(file->jobId));
            ZTLOG(LOG_INFO, "Found prev SYNTH FULL job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
                  file->jobId, file->archFileId, file->backupType, file->fileType, isSnap);
        }
    }

    // A missing incremental or synthetic full is only logged; only a missing full fails the step.
    if (bag.GetLastSynthFullJobId() == 0) {
        ZTLOG(LOG_INFO, "No previous synth full backup found for AppId [%lld].", bag.GetAppID());
    }
    if (bag.GetLastIncJobId() == 0) {
        ZTLOG(LOG_INFO, "No previous inc backup found for AppId [%lld].", bag.GetAppID());
    }
    if (bag.GetLastFullJobId() == 0) {
        ZTLOG(LOG_ERROR, "Unable to locate last full backup for AppId [%lld].", bag.GetAppID());
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoPreviousJob);
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Content steps. The query of the subclient's lines and filters, the derivation of the backup
// content under the filters and the System State detection are in
// CsFileSystemSnapshotBaseContent.cpp; the filter file, the subclient properties file and the
// index-cache download each have a source of their own beside this one.

CYqError CsFileSystemSnapshotBase::RetrieveSubclientContent()
{
    ZTLOG_TRACE_IN();
    // The steps run in this order; the first error skips the rest and is returned with one frame
    // pushed here.
    CYqError result = QuerySubclientContent();
    if (!result.IsError()) {
        result = ValidateSubclientContent();
    }
    if (!result.IsError()) {
        result = BuildBackupContent();
    }
    if (!result.IsError()) {
        result = ValidateBackupContent();
    }
    // Whatever a backup class accepts, a path or filter that would break the line-based files
    // of the job is refused now, before any snapshot is made, not when the files are written.
    if (!result.IsError()) {
        result = CheckFilterFileEntries(false);
    }
    if (!result.IsError()) {
        result = GetSystemStateOptionFromContent();
    }
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::ValidateSubclientContent()
{
    // The default accepts any subclient content; the default backup-content check below does the
    // same.
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::ValidateBackupContent()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::GetContentPreprocessor(boost::shared_ptr<CContentPreprocessor>&)
{
    // The default leaves the caller's preprocessor pointer as it is and succeeds.
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateSnapContentObject()
{
    ZTLOG_TRACE_IN();
    // The backup list takes the file-system content code.
    return CreateContentLists(CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM);
}

CYqError CsFileSystemSnapshotBase::CreateContentLists(unsigned int backupContentCode)
{
    CsSnapContentFactory factory;
    // The subclient list is always the plain type; only the backup list's type follows the code
    // passed in.
    CsSnapContentPtr subclientContent = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
    if (!subclientContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
    }
    // Stored before the backup list is made, so if that second allocation fails the bag holds the
    // new subclient list beside the old backup list.
    m_ptrJobBag->m_ptrSubclientContent = subclientContent;
    CsSnapContentPtr backupContent = factory.GetSnapContentObjAuto(backupContentCode);
    if (!backupContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
    }
    m_ptrJobBag->m_ptrBackupContent = backupContent;
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateSnapContentFilterObject()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // Seven filter lists, each replaced by a new empty plain list; a failed allocation stops the
    // loop, so lists before it are replaced and those after it are left as they were.
    boost::shared_ptr<CsSnapContent>* lists[] = {
        &bag.m_ptrFilterNoDirs,   &bag.m_ptrFilterYesDirsNoPrune, &bag.m_ptrFilterNoDirsPrune,
        &bag.m_ptrFilterNoFiles,  &bag.m_ptrFilterYesFiles,       &bag.m_ptrFilterReserved,
        &bag.m_ptrFilterExtraExclude,
    };
    CsSnapContentFactory factory;
    for (boost::shared_ptr<CsSnapContent>* list : lists) {
        CsSnapContentPtr made = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
        if (!made) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
        }
        *list = made;
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Index cache and change-journal hooks. The framework's hooks do nothing; backup classes that
// keep change-journal state replace them.

CYqError CsFileSystemSnapshotBase::DoesPrevBackupStateFileBelongToJobId(const std::string&, long long)
{
    // The default answers success without looking at the file name or the job id.
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateChangeJournalInfoFile()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::FormPrevChangeJournalInfoFileName(std::string&, long long&)
{
    // The default leaves both outputs unchanged.
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Utilities

CYqError CsFileSystemSnapshotBase::AddLocalVolumes()
{
    ZTLOG_TRACE_IN();
    // No class of this family runs on a cluster, so the local volumes are the non-cluster ones.
    CYqError result = AddNonClusterVolumes();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::AddClusterVirtualVolumes()
{
    ZTLOG_TRACE_IN();
    // The default adds no volumes; the non-cluster default below does the same.
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::AddNonClusterVolumes()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

void CsFileSystemSnapshotBase::CopyVector(std::vector<std::string>& destination,
                                          const std::vector<std::string>& source)
{
    // Without this guard the clear below would also empty the source, leaving nothing to copy.
    if (&destination == &source) {
        return;
    }
    destination.clear();
    AppendVector(destination, source);
}

void CsFileSystemSnapshotBase::AppendVector(std::vector<std::string>& destination,
                                            const std::vector<std::string>& source)
{
    // A copy first, so that appending a vector to itself doubles it instead of reading freed
    // storage.
    std::vector<std::string> copy(source);
    destination.insert(destination.end(), copy.begin(), copy.end());
}

void CsFileSystemSnapshotBase::AppendMetadataMap(std::map<std::string, std::string>& destination,
                                                 const std::map<std::string, std::string>& source)
{
    for (const auto& entry : source) {
        // A key already in the destination takes the source's value.
        destination[entry.first] = entry.second;
    }
}

void CsFileSystemSnapshotBase::CopyVectorToMetadataMap(std::map<std::string, std::string>& map,
                                                       const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        // Every path maps to the same value "Snap"; repeated paths collapse into one key, and an
        // existing key's value is overwritten.
        map[path] = "Snap";
    }
}

void CsFileSystemSnapshotBase::CopyMetadataMapToVector(std::vector<std::string>& paths,
                                                       const std::map<std::string, std::string>& map)
{
    // Cleared first, then filled with the keys in the map's sorted order: {"/b","/a"} gives
    // ["/a","/b"].
    paths.clear();
    for (const auto& entry : map) {
        paths.push_back(entry.first);
    }
}

void CsFileSystemSnapshotBase::PrintVector(const char* title, const std::vector<std::string>& strings)
{
    // A null title logs an empty line; each string follows on its own line, quoted.
    ZTLOG(LOG_INFO, "%s", title != nullptr ? title : "");
    for (const std::string& text : strings) {
        ZTLOG(LOG_INFO, " '%s'", text.c_str());
    }
}

bool CsFileSystemSnapshotBase::PathContainsMountPoint(std::string& path, std::string&)
{
    ZTLOG_TRACE_IN();
    // Only an empty path is reported; the answer is false for every path.
    if (path.empty()) {
        ZTLOG(LOG_INFO, "Invalid input.");
    }
    return false;
}

bool CsFileSystemSnapshotBase::ParseUNCPath(const std::string& path, std::string& server, std::string& share,
                                            std::string& rest)
{
    // Cleared first, so each early rejection below returns with all three outputs empty.
    server.clear();
    share.clear();
    rest.clear();
    if (path.empty()) {
        ZTLOG(LOG_INFO, "Invalid input parameter: [%s]", "EMPTY");
        return false;
    }
    // The server name starts at 8 when characters 1 to 7 read "UNC-NT_", otherwise at 2, after the
    // two leading characters. Example: \\srv\data\dir\f gives server "srv", share "data", rest
    // "dir\f".
    size_t serverStart = path.compare(1, 7, "UNC-NT_") == 0 && path.size() >= 8 ? 8 : 2;
    if (path.size() < serverStart) {
        return false;
    }
    size_t serverEnd = path.find('\\', serverStart);
    if (serverEnd == std::string::npos) {
        return false;
    }
    server = path.substr(serverStart, serverEnd - serverStart);
    size_t shareStart = serverEnd + 1;
    size_t shareEnd = path.find('\\', shareStart);
    // With no separator after the share, the rest of the path is the share and rest stays empty.
    if (shareEnd == std::string::npos) {
        share = path.substr(shareStart);
    } else {
        share = path.substr(shareStart, shareEnd - shareStart);
        rest = path.substr(shareEnd + 1);
    }
    return !server.empty() && !share.empty();
}

bool CsFileSystemSnapshotBase::IsUncPath(const std::string& path)
{
    // Delegates to the content item's test, so both classes agree on what counts as a UNC path.
    return CsSnapItem::IsUncPath(path);
}

CYqError CsFileSystemSnapshotBase::GetFilesNoRecurse(std::string& directory, std::string&,
                                                     std::vector<std::string>&)
{
    ZTLOG_TRACE_IN();
    ZTLOG(LOG_INFO, "Removing files in %s", directory.c_str());
    // This walk deletes what it finds: it never starts from nothing, from the root, or from a
    // path that leads to the root.
    char resolved[PATH_MAX];
    // For example, "///" and "/tmp/.." (which resolves to "/") are refused; a path that realpath
    // cannot resolve passes this check and is left to the walk. The second and third parameters
    // are not used.
    if (directory.empty() || directory.find_first_not_of('/') == std::string::npos ||
        (realpath(directory.c_str(), resolved) != nullptr && strcmp(resolved, "/") == 0)) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Refusing to remove the files of directory [%s].",
                                     directory.c_str());
    }
    // Each entry of the directory goes to DirectoryWalker; its error comes back with this frame
    // pushed.
    CYqError result = CYqDirectory::Walk(directory.c_str(), nullptr, 0, false, DirectoryWalker);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::DirectoryWalker(const char* directory, const char* name, bool isDirectory, void*)
{
    // Builds the entry's full path from the walked directory and the entry name.
    std::string path = CYqPath::Append(directory, name);
    if (isDirectory) {
        // Not recursive: a subdirectory that still holds something stops the walk.
        CYqError result = CYqDirectory::Remove(path.c_str(), false, false);
        return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
    }
    // A file that cannot be removed ends the walk with errno and the file's path.
    if (CYqUTFOSAPI::remove(path.c_str()) != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove file [%s]", path.c_str());
    }
    return CYqError::Success();
}
