// The index-cache download: metadata files that an earlier job left in the index, fetched into a
// local folder for a backup class that continues from them.

#include "CsFileSystemSnapshotBase.h"

#include <climits>
#include <new>
#include <unistd.h>
#include <vector>

#include "platform/archive/ArMgrClientAPI.h"
#include "platform/index/CJobInfoMetadataReaderManager.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/index/GetIndexFiles.h"

namespace {
// The same kind name is passed to DownloadFiles and to every CopyMetadataFile call.
const char* const kMetadataKind = "Windows File System";
const unsigned int kErrorNoResults = ZT_WIN32_NO_RESULTS;
// Only archive files of this type count toward the earliest creation time.
const unsigned long kArchiveFileTypeData = 1;

// A name the index offers is joined to the target folder only when it stays in that folder.
bool IsPlainName(const std::string& name)
{
    // Accepts "meta.dat" but rejects "", ".", "..", "a/b" and "../x", along with any name holding
    // a NUL, so the joined target cannot leave the folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
}  // namespace

// Fetches the named metadata files into targetFolderArgument, or into the job results directory
// when that argument is empty. With indexing version 2, it reads the archive files of the
// reference job, opens a metadata reader anchored just before their earliest creation time, and
// copies each requested name. Any other version makes a single GetIndexFiles call with 32-bit ids.
// The second parameter is not used.
CYqError CsFileSystemSnapshotBase::GetFilesFromIndexCache(std::list<std::string>& files, const std::string&,
                                                          const std::string& targetFolderArgument)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    std::string targetFolder = targetFolderArgument.empty() ? bag.GetJobResultsDir() : targetFolderArgument;
    // Joined to an empty folder, the names would land in the process's working directory.
    if (targetFolder.empty()) {
        return FXErrorUtil::ErrorWin32(
            FXLOC, 87, "No folder for the index-cache files: the job results directory is not resolved.");
    }

    std::string spoolward = bag.GetSpoolwardName();
    if (bag.GetIndexingVersion() == 2) {
        // The reference job is the last incremental one when its id is positive, and the last full
        // one otherwise.
        long long refJobId = bag.GetLastIncJobId() > 0 ? bag.GetLastIncJobId() : bag.GetLastFullJobId();

        ArMgrClientAPI archiveManager;
        GetArchFileInfoForSnapJob_ArgsCC_t request;
        request.jobId = static_cast<unsigned long long>(bag.GetJobID());
        request.clientId = static_cast<unsigned long long>(bag.GetClientID());
        request.tarnholdId = static_cast<unsigned long long>(bag.GetTarnholdID());
        request.refJobId = static_cast<unsigned long long>(refJobId);
        GetArchFileInfoForSnapJob_Ret_t reply;
        int code = archiveManager.getArchFileListForSnapshotJob(&request, &reply);
        if (code != 0) {
            return FXErrorUtil::ErrorZTResult(FXLOC, code, "Failed to get afile list for Job, JobId=[%lld]", refJobId);
        }
        if (reply.archFiles.empty()) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoResults, "No afile results returned for Job, JobId=[%lld]",
                                           refJobId);
        }
        // A creation time of 0 is no time: it must not stand for the earliest one.
        unsigned long long earliest = 0;
        // Data files with a time of 0 are skipped. For example, times 500, 300 and 0 give 300, and
        // the reader then starts at 299.
        for (const GetArchFileListForJobRetCC_t& archiveFile : reply.archFiles) {
            if (archiveFile.fileType == kArchiveFileTypeData && archiveFile.creationTime != 0 &&
                (earliest == 0 || archiveFile.creationTime <= earliest)) {
                earliest = archiveFile.creationTime;
            }
        }
        // With no usable time found, this return also keeps earliest - 1 from wrapping around
        // below 0.
        if (earliest == 0) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoResults,
                                           "Failed to find archive file create times for Job, JobId=[%lld]", refJobId);
        }

        // The ids go whole: cut to 32 bits they could name another job's metadata.
        boost::shared_ptr<CJobInfoMetadataReaderManager> manager(new (std::nothrow) CJobInfoMetadataReaderManager(
            spoolward, static_cast<unsigned long long>(bag.GetJobID()), static_cast<unsigned long long>(refJobId),
            static_cast<unsigned long long>(bag.GetTarnholdID()), static_cast<unsigned long long>(bag.GetAppID()),
            earliest - 1, 0));
        if (!manager) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_OUTOFMEMORY);
        }
        std::vector<std::string> wanted(files.begin(), files.end());
        std::vector<std::string> found;
        // found receives the names that the index actually offers; the loop below matches against
        // those, not against the requested names.
        CYqError result = manager->DownloadFiles(kMetadataKind, wanted, found, targetFolder, 0);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        boost::shared_ptr<CJobInfoMetadataReader> reader = manager->GetActiveMetadataReader();
        if (!reader) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoResults, "Metadata reader object is invalid.");
        }
        ZTLOG(LOG_INFO, "Job start time [%lu], end time [%lu]", reader->GetTimeFrameStart(), reader->GetTimeFrameEnd());

        // A partial set must not pass for this job's: a failed copy takes the earlier ones along.
        std::vector<std::string> copied;
        // Each requested name takes the first offered name that equals it without regard to case
        // and is plain. A name with no such match is only logged, and the call fails only when
        // nothing at all was copied.
        for (const std::string& name : files) {
            const std::string* match = nullptr;
            for (const std::string& offered : found) {
                if (!FXString::MatchesNoCase(offered, name)) {
                    continue;
                }
                if (!IsPlainName(offered)) {
                    ZTLOG(LOG_ERROR, "Refusing metadata file name [%s] from the index: not a plain file name",
                          offered.c_str());
                    continue;
                }
                match = &offered;
                break;
            }
            if (match == nullptr) {
                ZTLOG(LOG_ERROR, "Failed to find metadata file match in index, SearchFileName=[%s]", name.c_str());
                continue;
            }
            std::string target = targetFolder;
            FXPath::Append(target, *match, 0);
            result = reader->CopyMetadataFile(kMetadataKind, *match, target);
            if (result.IsError()) {
                // Only files copied in this call are removed; what DownloadFiles placed in the
                // folder stays.
                for (const std::string& done : copied) {
                    unlink(done.c_str());
                }
                return result.Push(FXLOC, "MetadataFile=[%s]", target.c_str());
            }
            copied.push_back(target);
        }
        if (copied.empty()) {
            return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoResults,
                                           "Failed to find any matching metadata files in index");
        }
        return CYqError::Success();
    }

    // The index-cache download takes 32-bit ids: a larger one would name another application.
    if (bag.GetTarnholdID() < 0 || bag.GetTarnholdID() > UINT_MAX || bag.GetAppID() < 0 || bag.GetAppID() > UINT_MAX) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER,
                                       "Ids out of range for the index cache, TarnholdId=[%lld], AppId=[%lld]",
                                       bag.GetTarnholdID(), bag.GetAppID());
    }
    std::vector<std::string> wanted(files.begin(), files.end());
    // A nonzero code is reported along with the number of requested files, the spoolward name and
    // the folder.
    int code = GetIndexFiles(spoolward, static_cast<unsigned int>(bag.GetTarnholdID()),
                             static_cast<unsigned int>(bag.GetAppID()), 0, 0, 2, 0x40, targetFolder, wanted, nullptr);
    if (code != 0) {
        return FXErrorUtil::ErrorZTResult(
            FXLOC, code,
            "Failed to get file(s) from the index cache, Count=[%llu], SpoolwardClientName=[%s], TargetFolder=[%s]",
            ztcast::llu(wanted.size()), spoolward.c_str(), targetFolder.c_str());
    }
    return CYqError::Success();
}
