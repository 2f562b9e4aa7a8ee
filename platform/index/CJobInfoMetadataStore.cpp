/*
 * Stages a job's metadata files in a private folder under the job folder and publishes them by
 * rename at commit. AddMetadataFile copies each file to <staging>/<kind>/<name> and records it in
 * m_Staged. CommitMetadata then renames every staged copy to <job folder>/<kind>/<name>, removes
 * the staging folder and reports the commit to ZTIndexUploadStore. Flags, files and section bags
 * are also kept per session in ZTIndexUploadStore. The destructor removes any staging folder that
 * is left over.
 */
#include "platform/index/CJobInfoMetadataStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <vector>

#include "platform/core/CallPoints.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/os/FXPath.h"

namespace {

// Makes the folder of the index as needed, walked and checked as every write into the index is.
CYqError MakeFolders(const std::string& folder, auto_handle& fd)
{
    // OpenForWriting leaves fd open on the folder, and CommitMetadata uses that handle as the base
    // of its renameat.
    CYqError result = ZTIndexStore::Instance().OpenForWriting(folder, fd);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to create index folder [%s]", folder.c_str());
    }
    return CYqError::Success();
}

}  // namespace

CJobInfoMetadataStore::CJobInfoMetadataStore(unsigned int session, const std::string& jobFolder)
    : m_Session(session), m_JobFolder(jobFolder), m_Committed(false)
{
}

CJobInfoMetadataStore::~CJobInfoMetadataStore()
{
    // Files added but never committed are dropped: an upload is published whole or not at all.
    if (!m_Staging.empty()) {
        // The error_code form of remove_all does not throw, so a cleanup failure here passes
        // silently.
        std::error_code error;
        std::filesystem::remove_all(m_Staging, error);
    }
}

void CJobInfoMetadataStore::SetStoreFlags(unsigned int flags)
{
    // A scripted failure returns without recording the flags, since this method has no error to
    // return.
    if (CallPoints::Instance().Enter("CJobInfoMetadataStore::SetStoreFlags", FXString::Format("0x%x", flags))) {
        return;
    }
    ZTIndexUploadStore::Instance().AddFlags(m_Session, flags);
}

CYqError CJobInfoMetadataStore::StagingFolder(std::string& folder)
{
    // The staging folder is made once per store and reused by every later add; only a commit
    // clears it.
    if (m_Staging.empty()) {
        auto_handle checked(-1);
        CYqError result = MakeFolders(m_JobFolder, checked);
        if (result.IsError()) {
            return result;
        }
        // The job folder and every folder above it are ours or root's and no one else may write
        // them, so the path below leads where the walk did.
        std::string pattern = m_JobFolder;
        FXPath::Append(pattern, ".upload.XXXXXX");
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp replaces XXXXXX with a unique suffix and creates the folder, so two stores of
        // one job never share a staging folder.
        if (mkdtemp(buffer.data()) == nullptr) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to create an upload folder in [%s]",
                                           m_JobFolder.c_str());
        }
        m_Staging = buffer.data();
    }
    folder = m_Staging;
    return CYqError::Success();
}

CYqError CJobInfoMetadataStore::AddMetadataFile(const std::string& kind, const std::string& path)
{
    std::string detail = FXString::Format("kind=%s path=%s", kind.c_str(), path.c_str());
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("CJobInfoMetadataStore::AddMetadataFile", detail)) {
        return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    // The checks run before any staging, so a failure at any of them stages and records nothing.
    if (m_Committed) {
        return FXErrorUtil::ErrorWin32(FXLOC, 1, "The metadata store was committed already");
    }
    if (!ZTIndexStore::IsPlainName(kind)) {
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Invalid metadata kind [%s]", kind.c_str());
    }
    if (path.empty() || path[0] != '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Metadata file [%s] is not an absolute path", path.c_str());
    }
    std::string parent, name;
    FXPath::SplitParentPath(path, parent, name);
    // A path ending in "/" is refused even when the split still yields a plain name.
    if (!ZTIndexStore::IsPlainName(name) || path[path.size() - 1] == '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Metadata file [%s] names no file", path.c_str());
    }
    std::string key = kind + "/" + name;
    // The key joins kind and name, so one name under two kinds is allowed ("a/x" and "b/x"), but
    // adding "a/x" twice gives 183.
    if (m_Staged.count(key) != 0) {
        return FXErrorUtil::ErrorWin32(FXLOC, 183, "A metadata file [%s] of kind [%s] was added already", name.c_str(),
                                       kind.c_str());
    }
    std::string folder;
    CYqError result = StagingFolder(folder);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    FXPath::Append(folder, kind);
    std::string staged = folder;
    FXPath::Append(staged, name);
    result = ZTIndexStore::CopyOut(path, staged);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to take metadata file [%s]", path.c_str());
    }
    // m_Staged and the upload record are written only after the copy succeeded. ZTIndexUploadStore
    // records the caller's source path, not the staged copy.
    m_Staged[key] = staged;
    ZTIndexUploadStore::Instance().AddFile(m_Session, ZTIndexMetadataFile{kind, path, name});
    return CYqError::Success();
}

CYqError CJobInfoMetadataStore::CommitMetadata(const std::string& agentName, const std::string& jobToken,
                                               unsigned long long archFileId)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "CJobInfoMetadataStore::CommitMetadata",
            FXString::Format("agent=%s archFileId=%llu", agentName.c_str(), archFileId))) {
        return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (m_Committed) {
        return FXErrorUtil::ErrorWin32(FXLOC, 1, "The metadata store was committed already");
    }
    // Each file is moved with renameat relative to handles on its staged and target folders, so
    // the move acts on the folders just checked rather than resolving the paths again. A failure
    // part way returns with earlier files already published and the store not marked committed.
    for (const auto& entry : m_Staged) {
        std::string target = m_JobFolder;
        FXPath::Append(target, entry.first);
        std::string folder, name, stagedFolder, stagedName;
        FXPath::SplitParentPath(target, folder, name);
        FXPath::SplitParentPath(entry.second, stagedFolder, stagedName);
        auto_handle from(-1), to(-1);
        CYqError result = MakeFolders(stagedFolder, from);
        if (!result.IsError()) {
            result = MakeFolders(folder, to);
        }
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        // renameat replaces an existing file of the same name in the target folder.
        if (::renameat(from.get(), stagedName.c_str(), to.get(), name.c_str()) != 0) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to publish metadata file [%s]", target.c_str());
        }
    }
    // The store counts as committed before cleanup, so a failed remove_all does not undo that. The
    // cleared m_Staging also keeps the destructor from deleting anything.
    m_Committed = true;
    m_Staged.clear();
    std::error_code error;
    std::filesystem::remove_all(m_Staging, error);
    m_Staging.clear();
    ZTIndexUploadStore::Instance().Commit(m_Session, agentName, jobToken, archFileId);
    return CYqError::Success();
}

boost::shared_ptr<CBag> CJobInfoMetadataStore::GetSectionBag(const std::string& section)
{
    if (CallPoints::Instance().Enter("CJobInfoMetadataStore::GetSectionBag", section)) {
        return boost::shared_ptr<CBag>();
    }
    // The bag is looked up in ZTIndexUploadStore by session and section, so repeated calls for one
    // section share it.
    return ZTIndexUploadStore::Instance().SectionBag(m_Session, section);
}
