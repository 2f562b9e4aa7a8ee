// Metadata transfer and indexing: change-journal download, metadata upload and backup paths.
#include "engine/CsFileSystemSnapshotBackup.h"

#include <list>
#include <new>
#include <vector>

#include "content/CsSnapContent.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTDebugFunction.h"
#include "platform/index/CBackupPathInfo.h"
#include "platform/index/CJobInfoIndexGlancepathFileSystem.h"
#include "platform/index/CJobInfoMetadataStoreFactory.h"
#include "platform/index/parseJobToken.h"
#include "platform/index/sendDirChange.h"
#include "platform/os/FXFile.h"
#include "platform/os/FXPath.h"

namespace {

// Backup-type value that stands for a full job: DownloadMetadata compares the bag's type against
// it, and sets it when a job with no reference jobs is converted to full.
const long long kFullBackup = 1;
// After a synthetic full, the incremental change-journal file is copied over this total file in
// the same job results directory.
const char* const kChangeJournalIncFile = "cjInfoInc.ztf";
const char* const kChangeJournalTotFile = "cjInfoTot.ztf";
// The three kinds below are the values of the metadata map, whose keys are file paths;
// UploadMetadataToIndex passes each kind with its path to the store.
const char* const kKindSnap = "Snap";
const char* const kKindChangeJournal = "Windows File System";
const char* const kKindFileSystem = "File System";

// A job results directory that could not be resolved must not be used: an empty or relative
// path would put the job's files into the process's working directory.
bool IsResolved(const CYqError& lookup, const std::string& directory)
{
    // The leading '/' test makes only absolute paths pass: "/var/jobs/5" is accepted, while "" or
    // "jobs/5" is rejected even when the lookup itself succeeded.
    return !lookup.IsError() && !directory.empty() && directory[0] == '/';
}

// A job token in a log line: never the token itself.
const char* ShownToken(const std::string& token)
{
    // An empty token is logged as "NULL" so its absence still shows; any other token, parsable or
    // not, is replaced by the masked value.
    return token.empty() ? "NULL" : CsOptionBag::MaskedValue();
}

}  // namespace

// Returns the smallest non-zero archive file id across the record's volumes, or 0 when none has
// one; for volumes with ids 0, 7 and 3 the loop keeps 7, then 3, and returns 3.
unsigned long long CsFileSystemSnapshotBackup::GetCommitArchFileId(const SMVolSnapInfo& record)
{
    // Volumes without an archive file (id 0) take no part: one of them must not make the commit
    // name some other volume's file.
    unsigned long long smallest = 0;
    for (auto volume = record.volumeListBegin(); volume != record.volumeListEnd(); ++volume) {
        unsigned long long id = static_cast<unsigned long long>(volume->getArchFileId());
        if (id != 0 && (smallest == 0 || id < smallest)) {
            smallest = id;
        }
    }
    return smallest;
}

// Only a failure to form the previous change-journal file name fails this call; a failed copy,
// index-cache download or recheck is logged and the call still returns success.
CYqError CsFileSystemSnapshotBackup::DownloadMetadata()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    std::list<std::string> wanted;
    long long refJobId = 0;
    bool fetchNeeded = false;
    bool changeJournal = bag.IsCreateChangeJournalInfoFile();

    // The copy runs only after a synthetic full and only for change-journal jobs; an unresolved
    // results directory or a failed copy is logged and skipped.
    if (changeJournal && bag.IsAfterSynth()) {
        std::string directory;
        CYqError lookup = GetFileSystemJobResultsPath(directory, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
        if (!IsResolved(lookup, directory)) {
            ZTLOG(LOG_ERROR, "Failed to copy %s to %s, error=%s", kChangeJournalIncFile, kChangeJournalTotFile,
                  lookup.IsError() ? lookup.AsString().c_str() : "the job results directory is not resolved");
        } else {
            std::string source = directory;
            std::string destination = directory;
            FXPath::Append(source, kChangeJournalIncFile, 0);
            FXPath::Append(destination, kChangeJournalTotFile, 0);
            ZTLOG(LOG_INFO, "On -afterSynth option, copying %s to %s", source.c_str(), destination.c_str());
            CYqError copied = FXFile::ZTCopyFile(source, destination, 0);
            if (copied.IsError()) {
                ZTLOG(LOG_ERROR, "Failed to copy %s to %s, error=%s", source.c_str(), destination.c_str(),
                      copied.AsString().c_str());
            }
        }
    }

    if (changeJournal) {
        std::string name;
        // Fills the previous file name and refJobId; refJobId is then used by both ownership
        // checks and their log lines.
        CYqError result = FormPrevChangeJournalInfoFileName(name, refJobId);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        bag.SetPrevChangeJournalInfoFile(name);

        // A non-full job whose last full, incremental and synthetic-full ids are all 0 has nothing
        // to compare against, so it is run as full; the check below is then skipped because the
        // type is now full.
        if (bag.GetBackupType() != kFullBackup && bag.GetLastFullJobId() == 0 && bag.GetLastIncJobId() == 0 &&
            bag.GetLastSynthFullJobId() == 0) {
            ZTLOG(LOG_INFO, "This is a non-full backup with no reference job ids; Running job as full");
            bag.SetBackupType(kFullBackup);
            bag.SetConvertToFull(true);
        }

        if (bag.GetBackupType() != kFullBackup) {
            // A previous file that does not belong to refJobId is queued for download from the
            // index cache, and fetchNeeded asks for a second check afterwards.
            result = DoesPrevBackupStateFileBelongToJobId(name, refJobId);
            if (result.IsError()) {
                ZTLOG(LOG_INFO,
                      "Job id mismatch found in the previous change journal file, RefJobId=[%lld]; getting a copy "
                      "from the index cache, error=%s",
                      refJobId, result.AsString().c_str());
                wanted.push_back(name);
                fetchNeeded = true;
            }
        }
    }

    if (!wanted.empty()) {
        CYqError fetched = GetFilesFromIndexCache(wanted, std::string(), std::string());
        if (fetched.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to download files from index cache, error=%s", fetched.AsString().c_str());
        }
    }

    // The second check reads the name stored in the bag and only logs a mismatch: the job goes on
    // with whatever file is there.
    if (changeJournal && fetchNeeded) {
        CYqError checked = DoesPrevBackupStateFileBelongToJobId(bag.GetPrevChangeJournalInfoFile(), refJobId);
        if (checked.IsError()) {
            ZTLOG(LOG_INFO,
                  "Job id mismatch found in the change journal file after download, RefJobId=[%lld], error=%s",
                  refJobId, checked.AsString().c_str());
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBackup::UploadMetadata()
{
    ZT_SCOPE_TRACER(LOG_INFO, static_cast<unsigned long long>(m_ptrJobBag->GetJobID()));
    std::map<std::string, std::string> metadataMap;
    return UploadMetadata(metadataMap);
}

// Paths from the snap bag's metadata files are added first, then files created here. A failure to
// create the filter or change-journal file, or to resolve the results directory, fails the call;
// volume-resource and subclient-property failures are only logged.
CYqError CsFileSystemSnapshotBackup::UploadMetadata(std::map<std::string, std::string>& metadataMap)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    AppendMetadataMap(metadataMap, m_ptrSnapBag->m_MetadataFiles);

    if (bag.IsCreateFilterFile()) {
        CYqError result = CreateFilterFile();
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        metadataMap[bag.GetFilterFileName()] = kKindSnap;
    }

    if (bag.IsCreateChangeJournalInfoFile()) {
        CYqError result = CreateChangeJournalInfoFile();
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        std::string path;
        result = GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
        // The two unresolved cases get different errors: a lookup that succeeded but gave a
        // non-absolute path gets a new error, and a failed lookup is pushed with context.
        if (!IsResolved(result, path)) {
            if (!result.IsError()) {
                return FXErrorUtil::ErrorInt(FXLOC, 1,
                                             "The job results directory [%s] of the change journal info file is "
                                             "not an absolute path",
                                             path.c_str());
            }
            return result.Push(FXLOC, "Failed to resolve the job results directory of the change journal info file");
        }
        FXPath::Append(path, bag.GetChangeJournalInfoFile(), 0);
        metadataMap[path] = kKindChangeJournal;
    }

    // The volume resource file is built only for indexing version 1, so it only ever goes to the
    // index cache.
    if (bag.IsVolumeResourcesCollected() && bag.GetIndexingVersion() == 1) {
        CYqError result = CreateVolumeResourceFile();
        if (result.IsError()) {
            ZTLOG(LOG_ERROR, "Error creating volume resources file");
        } else {
            metadataMap[m_ptrSnapBag->GetVolumeResourceFile()] = kKindSnap;
        }
    }

    if (bag.IsSubclientPropertiesCollected()) {
        std::string path;
        CYqError result = CreateSubclientPropertiesFile(path);
        if (result.IsError()) {
            // The job goes on: without the properties the extent-eligible files are backed up
            // whole, which costs time but loses nothing.
            ZTLOG(LOG_ERROR,
                  "Failed to create %s, error=%s. All extent eligible files will be backed up as regular files.",
                  path.c_str(), result.AsString().c_str());
        } else {
            metadataMap[path] = kKindFileSystem;
        }
    }

    // With nothing collected, neither upload path is called.
    if (metadataMap.empty()) {
        return CYqError::Success();
    }

    // Indexing version 1 sends through the index cache; every other version goes through the
    // metadata store.
    CYqError sent = bag.GetIndexingVersion() == 1 ? UploadMetadataToIndexCache(metadataMap)
                                                  : UploadMetadataToIndex(metadataMap);
    if (sent.IsError()) {
        return sent.Push(FXLOC, "Failed to send metadata to Spoolward");
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBackup::UploadMetadataToIndex(std::map<std::string, std::string>& metadataMap)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // The commit names the smallest non-zero archive file id of the job's volumes, or 0 when no
    // volume has one.
    unsigned long long archFileId = GetCommitArchFileId(*m_ptrSnapBag->m_ptrVolSnapInfo);

    std::string spoolward = bag.GetSpoolwardName();
    std::string jobToken = bag.GetJobToken();
    CJobInfoMetadataStoreFactory factory(spoolward, jobToken, static_cast<unsigned long long>(bag.GetJobID()),
                                         static_cast<unsigned long long>(bag.GetTarnholdID()),
                                         static_cast<unsigned long long>(bag.GetAppID()));
    // A store that cannot be created gives an error before any file is added.
    boost::shared_ptr<CJobInfoMetadataStore> store = factory.GetInstance(2);
    if (!store) {
        return FXErrorUtil::ErrorWin32(FXLOC, 14);
    }

    // The flags must be set before files are added; block-level jobs get exactly one of two flags,
    // depending on whether block-level metadata was collected.
    unsigned int flags = JOBINFO_STORE_FLAG_DEFAULT;
    if (bag.IsGlancepath()) {
        flags |= JOBINFO_STORE_FLAG_GLANCEPATH;
    }
    if (bag.IsApplicationCatalog()) {
        flags |= JOBINFO_STORE_FLAG_APPLICATION_CATALOG;
    }
    if (bag.IsBackupBlkLevel()) {
        flags |= bag.IsBackupBlkLevelMetadataCollected() ? JOBINFO_STORE_FLAG_BLOCK_LEVEL_METADATA
                                                         : JOBINFO_STORE_FLAG_BLOCK_LEVEL_NO_METADATA;
    }
    store->SetStoreFlags(flags);

    // A std::map visits paths in sorted order; the first file that cannot be added stops the loop,
    // and nothing is committed.
    for (const auto& entry : metadataMap) {
        CYqError result = store->AddMetadataFile(entry.second, entry.first);
        if (result.IsError()) {
            return result.Push(FXLOC, "Failed to add content for file [%s].", entry.first.c_str());
        }
    }

    CYqError committed = store->CommitMetadata(spoolward, jobToken, archFileId);
    if (committed.IsError()) {
        return committed.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBackup::UploadMetadataToIndexCache(std::map<std::string, std::string>& metadataMap)
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    // When cataloging is skipped, nothing is sent to the index cache and the call succeeds.
    if (bag.IsSkipCatalog()) {
        ZTLOG(LOG_INFO, "Skip creating index.");
        return CYqError::Success();
    }

    std::vector<std::string> paths;
    CopyMetadataMapToVector(paths, metadataMap);

    std::string jobToken = bag.GetJobToken();
    unsigned long long tokenJobId = 0, first = 0, second = 0;
    // An unparsable token is replaced by one built from the job id with zero extra fields and
    // written back to the bag, so later readers of the bag use the same token.
    if (!parseJobToken(jobToken, tokenJobId, first, second)) {
        std::string replacement = constructJobToken(static_cast<unsigned long long>(bag.GetJobID()), 0, 0);
        // Both tokens are credentials of the job: the line says what happened, never what they are.
        ZTLOG(LOG_INFO, "Failed to parse jobToken '%s'. Fake jobToken '%s' will be used.", ShownToken(jobToken),
              ShownToken(replacement));
        bag.SetString(ZTPYMSnapJobConfig::idJobInfoJobToken, replacement);
        jobToken = replacement;
    }

    std::string spoolward = bag.GetSpoolwardName();
    int result = sendDirChange(static_cast<unsigned int>(bag.GetTarnholdID()), static_cast<unsigned int>(bag.GetAppID()),
                               static_cast<int>(bag.GetBackupType()), jobToken.c_str(), spoolward.c_str(), nullptr,
                               '\\', bag.IsIncrementalImageMode(), false, false, false, nullptr, false, 0xf0, 2, &paths,
                               nullptr, 0, false, &m_IndexExtendedParameters);
    // Only negative results are errors; below -1 the message adds " (fail job)", so -2 gives that
    // suffix and -1 gives none.
    if (result < 0) {
        return FXErrorUtil::ErrorInt(FXLOC, result, "Error during initialize sendDirChange [%s].",
                                     result < -1 ? " (fail job)" : "");
    }
    return CYqError::Success();
}

// Returns early only when cataloging is not skipped and content indexing is off; if either flag is
// set, the backup path info is sent.
CYqError CsFileSystemSnapshotBackup::IndexContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.IsSkipCatalog() && !bag.IsIndexContent()) {
        return CYqError::Success();
    }

    CBackupPathInfoArray records;
    // Without backup content, the records array stays empty and an empty set is still sent.
    if (bag.m_ptrBackupContent) {
        CsSnapContent& content = *bag.m_ptrBackupContent;
        for (auto item = content.ItemListBegin(); item != content.ItemListEnd(); ++item) {
            // With nothrow allocation a failure gives null instead of an exception; records added
            // earlier are owned by their shared pointers and are released when the array goes out
            // of scope.
            CBackupPathInfo* record = new (std::nothrow)
                CBackupPathInfo((*item)->AsRawString(), (*item)->AsIntermediateString(), (*item)->AsString());
            if (record == nullptr) {
                return FXErrorUtil::ErrorWin32(FXLOC, 14);
            }
            records.push_back(boost::shared_ptr<CBackupPathInfo>(record));
        }
    }

    // The sender holds a pointer to records, which is declared earlier and so outlives it.
    CJobInfoIndexGlancepathFileSystem sender(m_ptrSnapBag->m_ptrVolSnapInfo, &records, bag.GetAppTypeID(),
                                             bag.GetJobToken(), bag.GetSpoolwardName());
    sender.SetJobStartTime(bag.GetJobStartTime());
    // A send failure is both logged and returned to the caller.
    CYqError sent = sender.SendBackupInfo();
    if (sent.IsError()) {
        ZTLOG(LOG_ERROR, "Couldn't send backup path info to index");
        return sent.Push(FXLOC, "Couldn't send backup path info to index");
    }
    return CYqError::Success();
}
