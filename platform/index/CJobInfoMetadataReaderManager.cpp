/*
 * Looks up an earlier job's metadata folder in ZTIndexStore, lists its regular files and computes
 * the job's time frame. It then keeps a CJobInfoMetadataReader for that job as the active reader.
 * DownloadFiles must succeed before GetActiveMetadataReader returns a non-empty reader, and each
 * later successful call replaces it. The class-level operator new forms pass through a call point
 * so tests can make allocation fail.
 */
#include "platform/index/CJobInfoMetadataReaderManager.h"

#include <sys/stat.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexStore.h"

void* CJobInfoMetadataReaderManager::operator new(std::size_t size)
{
    // A scripted failure throws bad_alloc, as a failing global new would.
    if (CallPoints::Instance().Enter("CJobInfoMetadataReaderManager::new")) {
        throw std::bad_alloc();
    }
    return ::operator new(size);
}

void* CJobInfoMetadataReaderManager::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form answers null instead. DownloadFiles's own allocation of the reader uses the
    // same pattern and turns null into an out-of-memory error.
    if (CallPoints::Instance().Enter("CJobInfoMetadataReaderManager::new")) {
        return nullptr;
    }
    return ::operator new(size, std::nothrow);
}

void CJobInfoMetadataReaderManager::operator delete(void* memory) noexcept { ::operator delete(memory); }

void CJobInfoMetadataReaderManager::operator delete(void* memory, const std::nothrow_t&) noexcept
{
    ::operator delete(memory);
}

// The last parameter is unnamed and never read. The job id is kept only for the call-point detail.
CJobInfoMetadataReaderManager::CJobInfoMetadataReaderManager(const std::string& spoolwardName,
                                                             unsigned long long jobId, unsigned long long refJobId,
                                                             unsigned long long tarnholdId, unsigned long long appId,
                                                             unsigned long long fromTime, unsigned long long)
    : m_SpoolwardName(spoolwardName),
      m_JobId(jobId),
      m_RefJobId(refJobId),
      m_TarnholdId(tarnholdId),
      m_AppId(appId),
      m_FromTime(fromTime)
{
}

CJobInfoMetadataReaderManager::~CJobInfoMetadataReaderManager() {}

CYqError CJobInfoMetadataReaderManager::DownloadFiles(const std::string& kind, const std::vector<std::string>& wanted,
                                                      std::vector<std::string>& found,
                                                      const std::string& targetFolder, unsigned int)
{
    // The wanted names are joined with commas; for example, {a, b} ends the detail with
    // "wanted=a,b". The names are never used to filter what is found.
    std::string detail = FXString::Format("kind=%s jobId=%llu refJobId=%llu wanted=", kind.c_str(), m_JobId,
                                          m_RefJobId);
    for (size_t i = 0; i < wanted.size(); ++i) {
        detail += (i ? "," : "") + wanted[i];
    }
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("CJobInfoMetadataReaderManager::DownloadFiles", detail)) {
        return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    struct stat st;
    // stat follows links, so a link to a folder is accepted here. Nothing is copied into the
    // target folder by this method.
    if (targetFolder.empty() || targetFolder[0] != '/' || ::stat(targetFolder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Target folder [%s] is not an absolute path to an existing folder",
                                       targetFolder.c_str());
    }
    ZTIndexStore& store = ZTIndexStore::Instance();
    std::string folder;
    CYqError result = store.MetadataFolder(m_SpoolwardName, m_TarnholdId, m_AppId, m_RefJobId, kind, folder);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // lstat is used rather than stat, so a symbolic link in place of the metadata folder counts as
    // no metadata and gives file-not-found.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_FILE_NOT_FOUND, "The index of Spoolward [%s] holds no metadata of kind [%s] for job [%llu]",
                                       m_SpoolwardName.c_str(), kind.c_str(), m_RefJobId);
    }
    std::vector<std::string> names = ZTIndexStore::RegularFiles(folder);
    // The job's time frame runs from its first archive file to its last metadata file.
    unsigned long end = 0;
    // end becomes the newest mtime among the listed files; for example, mtimes 100 and 250 give
    // 250. With no files, or none that lstat succeeds on, end stays 0.
    for (const std::string& name : names) {
        std::string path = folder;
        FXPath::Append(path, name);
        if (::lstat(path.c_str(), &st) == 0 && static_cast<unsigned long>(st.st_mtime) > end) {
            end = static_cast<unsigned long>(st.st_mtime);
        }
    }
    std::string jobFolder;
    store.JobFolder(m_SpoolwardName, m_TarnholdId, m_AppId, m_RefJobId, jobFolder);
    // The frame starts at m_FromTime + 1, since the earliest time given is one less than the first
    // archive file's creation time; fromTime 999 gives a start of 1000. The sum is narrowed to
    // unsigned long.
    boost::shared_ptr<CJobInfoMetadataReader> reader(new (std::nothrow) CJobInfoMetadataReader(
        jobFolder, m_RefJobId, static_cast<unsigned long>(m_FromTime + 1), end));
    if (!reader) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_OUTOFMEMORY, "Failed to allocate the metadata reader");
    }
    // found and the active reader change only after every check has passed, so a failure leaves
    // both as they were. swap discards whatever found held before.
    found.swap(names);
    m_ActiveReader = reader;
    return CYqError::Success();
}

boost::shared_ptr<CJobInfoMetadataReader> CJobInfoMetadataReaderManager::GetActiveMetadataReader()
{
    // A scripted failure answers empty and leaves the kept reader untouched.
    if (CallPoints::Instance().Enter("CJobInfoMetadataReaderManager::GetActiveMetadataReader",
                                     FXString::Format("refJobId=%llu", m_RefJobId))) {
        return boost::shared_ptr<CJobInfoMetadataReader>();
    }
    return m_ActiveReader;
}
