/*
 * Maps a Spoolward, Tarnhold id, application id and job id to folders under one index root, and
 * reads and writes files there without following links. The root comes from ZTPYMSNAP_INDEX_ROOT
 * when the singleton is made, may be changed with SetRoot and is cleared on a call-point reset;
 * folder lookups only build paths and check names. Writes go through OpenForWriting, which walks
 * to the folder privately, and ReplaceIn, which writes a temporary file and renames it over the
 * name; CopyOut reads its source through a link-free walk when it lies in the index.
 */
#include "platform/index/ZTIndexStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/PrivateFile.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/auto_handle.h"

// A call-point reset clears the root, so lookups answer that no index is set up until SetRoot is
// called; the environment is not read again.
ZT_REGISTER_RESET("ZTIndexStore", { ZTIndexStore::Instance().Clear(); })

namespace {

CYqError CheckName(const char* what, const std::string& name)
{
    if (!ZTIndexStore::IsPlainName(name)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Invalid %s [%s]: a plain name is needed (no \"/\", not \".\" or \"..\")",
                                       what, name.c_str());
    }
    return CYqError::Success();
}

bool AllDigits(const std::string& text)
{
    // At most 20 digits, as many as the largest unsigned 64-bit value has; a name like "007"
    // passes and parses as job 7.
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CYqError WriteAll(int fd, const char* data, size_t size, const std::string& path)
{
    // Loops over short writes and retries EINTR, so success means every byte reached the
    // descriptor.
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to write [%s]", path.c_str());
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return CYqError::Success();
}

// Opens for writing a folder that the private walk reaches: every folder from "/" is a real
// folder (no link) of root or of this user that group and others may not write unless it is
// sticky; with `create` the missing ones are made (mode 0700). A refusal names the folder.
CYqError OpenWritableFolder(const std::string& folder, bool create, auto_handle& fd)
{
    int opened = -1;
    if (int error = PrivateFile::OpenFolder(folder, create, opened)) {
        // EPERM, ELOOP and ENOTDIR get PrivateFile's explanation of the refused folder; other
        // errors, or an empty explanation, use strerror.
        std::string why = error == EPERM || error == ELOOP || error == ENOTDIR ? PrivateFile::ExplainRefusal(folder) : "";
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Refusing to write in [%s]: %s", folder.c_str(),
                                       why.empty() ? strerror(error) : why.c_str());
    }
    fd.reset(opened);
    return CYqError::Success();
}

// Writes the bytes to a temporary file in the folder and renames it over the name; the
// temporary file never outlives a failure, and whatever stood at the name (a link too) is
// replaced, never followed.
CYqError ReplaceIn(int folder, const std::string& folderPath, const std::string& name,
                   const std::function<CYqError(int, const std::string&)>& fill)
{
    static std::atomic<unsigned int> s_Serial{0};
    std::string temporary;
    auto_handle out(-1);
    // O_EXCL with O_NOFOLLOW never opens an existing entry, so a taken name is skipped by moving
    // the serial on; up to 100 names are tried, and any error but EEXIST stops at once.
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        // For example pid 4242 and serial 3 give ".ztindex.4242.3"; the process-wide atomic serial
        // keeps threads of one process from picking the same name.
        temporary = FXString::Format(".ztindex.%d.%u", static_cast<int>(getpid()), s_Serial++);
        out.reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST) {
            break;
        }
    }
    std::string written = folderPath;
    FXPath::Append(written, temporary);
    if (out.get() < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to create a file in [%s]", folderPath.c_str());
    }
    CYqError result = fill(out.get(), written);
    // close is checked because a write error may only surface there; release hands the descriptor
    // over so auto_handle does not close it again.
    if (!result.IsError() && ::close(out.release()) != 0) {
        int error = errno;
        result = FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to close [%s]", written.c_str());
    }
    // renameat replaces the entry at name itself, link or file, in one step, so readers see the
    // old or the new content whole.
    if (!result.IsError() && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        int error = errno;
        std::string target = folderPath;
        FXPath::Append(target, name);
        result = FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to replace [%s]", target.c_str());
    }
    // On failure the descriptor is closed and the temporary file unlinked; the unlink's own result
    // is ignored.
    if (result.IsError()) {
        out.reset(-1);
        ::unlinkat(folder, temporary.c_str(), 0);
    }
    return result;
}

// Splits an absolute target into its folder and a plain file name.
CYqError SplitTarget(const std::string& target, std::string& folder, std::string& name)
{
    if (target.empty() || target[0] != '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Target path [%s] is not absolute", target.c_str());
    }
    FXPath::SplitParentPath(target, folder, name);
    // For example "/out/a.txt" gives folder "/out" and name "a.txt", while "/out/" names no file
    // because of its trailing slash.
    if (name.empty() || target[target.size() - 1] == '/' || !ZTIndexStore::IsPlainName(name)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Target path [%s] names no file", target.c_str());
    }
    // An empty folder from the split is taken as "/".
    if (folder.empty()) {
        folder = "/";
    }
    return CYqError::Success();
}

CYqError CopyFrom(int from, const std::string& source, int fd, const std::string& written)
{
    // Reads in 64 KiB blocks until end of file, retrying EINTR; each block is written whole
    // through WriteAll.
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to read index file [%s]", source.c_str());
        }
        if (got == 0) {
            return CYqError::Success();
        }
        CYqError result = WriteAll(fd, buffer, static_cast<size_t>(got), written);
        if (result.IsError()) {
            return result;
        }
    }
}

// Opens a file of the index without following a link anywhere below the root: the walk holds
// each folder open and takes the next one from it, so a link planted in the tree (or swapped in
// meanwhile) is never read through. Non-blocking, so that a FIFO there cannot hang the open.
bool IsInIndex(const std::string& root, const std::string& path)
{
    // True only for a path strictly below root with at least one character past the separator:
    // "/idx/a" is in "/idx", but "/idxab" and "/idx" itself are not.
    return !root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           (path[root.size()] == '/' || root.back() == '/');
}

CYqError OpenInIndex(const std::string& root, const std::string& source, auto_handle& file)
{
    if (!IsInIndex(root, source)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Index file [%s] is not in the index", source.c_str());
    }
    // The root itself is opened following links; only the parts below it are walked with
    // O_NOFOLLOW.
    auto_handle folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open the index [%s]", root.c_str());
    }
    std::vector<std::string> parts;
    size_t pos = root.size();
    // Splits the rest of the path on "/", skipping repeated slashes; for example root "/idx" and
    // "/idx/s/7//a" give the parts "s", "7" and "a".
    while (pos < source.size()) {
        size_t start = source.find_first_not_of('/', pos);
        if (start == std::string::npos) {
            break;
        }
        size_t end = std::min(source.find('/', start), source.size());
        parts.push_back(source.substr(start, end - start));
        pos = end;
    }
    if (parts.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Index file [%s] names no file", source.c_str());
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        // A "." or ".." part is refused here, so the walk cannot climb out of the root.
        if (!ZTIndexStore::IsPlainName(parts[i])) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Index file [%s] is not in the index", source.c_str());
        }
        bool last = i + 1 == parts.size();
        // Folders need O_DIRECTORY so a file in the middle of the path fails; the last part is
        // opened non-blocking so a FIFO there cannot hang, and CopyOut checks its type afterwards.
        int flags = last ? (O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                         : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int next = ::openat(folder.get(), parts[i].c_str(), flags);
        if (next < 0) {
            int error = errno;
            struct stat st;
            // When an intermediate part is a link, the error is reported as ELOOP whatever openat
            // answered, so every link on the way fails alike.
            if (!last && ::fstatat(folder.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                error = ELOOP;
            }
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open index file [%s] at [%s]", source.c_str(),
                                           parts[i].c_str());
        }
        if (last) {
            file.reset(next);
        } else {
            folder.reset(next);
        }
    }
    return CYqError::Success();
}

}  // namespace

ZTIndexStore& ZTIndexStore::Instance()
{
    // Allocated once and never freed, so calls made while static objects are destroyed at exit
    // still find it; the static initialisation itself is thread-safe.
    static ZTIndexStore* instance = new ZTIndexStore;  // never destroyed: used at exit
    return *instance;
}

ZTIndexStore::ZTIndexStore()
{
    const char* root = getenv("ZTPYMSNAP_INDEX_ROOT");
    // A relative or unset ZTPYMSNAP_INDEX_ROOT leaves the root empty, so every lookup answers that
    // no index is set up.
    if (root != nullptr && root[0] == '/') {
        m_Root = root;
    }
}

CYqError ZTIndexStore::SetRoot(const std::string& root)
{
    // An empty root is accepted and unsets the index, like Clear.
    if (!root.empty() && root[0] != '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Index root [%s] is not an absolute path", root.c_str());
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Root = root;
    return CYqError::Success();
}

std::string ZTIndexStore::Root() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Root;
}

void ZTIndexStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Root.clear();
}

bool ZTIndexStore::IsPlainName(const std::string& name)
{
    // Also refuses an embedded NUL, which would cut the name short when passed to the system as a
    // C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

CYqError ZTIndexStore::ApplicationFolder(const std::string& spoolward, unsigned long long tarnholdId,
                                         unsigned long long appId, std::string& folder) const
{
    CYqError result = CheckName("Spoolward name", spoolward);
    if (result.IsError()) {
        return result;
    }
    // The root is read once under the lock, so a concurrent SetRoot cannot give one path two
    // roots.
    std::string root = Root();
    if (root.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_FILE_NOT_FOUND, "No index is set up on this machine");
    }
    // For example root "/idx", Spoolward "sw", Tarnhold 3 and application 9 give "/idx/sw/3/9";
    // ids are decimal without padding.
    FXPath::Append(root, spoolward);
    FXPath::Append(root, FXString::Format("%llu", tarnholdId));
    FXPath::Append(root, FXString::Format("%llu", appId));
    folder = root;
    return CYqError::Success();
}

CYqError ZTIndexStore::JobFolder(const std::string& spoolward, unsigned long long tarnholdId,
                                 unsigned long long appId, unsigned long long jobId, std::string& folder) const
{
    std::string path;
    CYqError result = ApplicationFolder(spoolward, tarnholdId, appId, path);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    FXPath::Append(path, FXString::Format("%llu", jobId));
    folder = path;
    return CYqError::Success();
}

CYqError ZTIndexStore::MetadataFolder(const std::string& spoolward, unsigned long long tarnholdId,
                                      unsigned long long appId, unsigned long long jobId, const std::string& kind,
                                      std::string& folder) const
{
    // The kind is checked before the job folder, so a bad kind is reported even when the Spoolward
    // name is bad too.
    CYqError result = CheckName("metadata kind", kind);
    if (result.IsError()) {
        return result;
    }
    std::string path;
    result = JobFolder(spoolward, tarnholdId, appId, jobId, path);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    FXPath::Append(path, kind);
    folder = path;
    return CYqError::Success();
}

CYqError ZTIndexStore::PlaceFile(const std::string& spoolward, unsigned long long tarnholdId,
                                 unsigned long long appId, unsigned long long jobId, const std::string& kind,
                                 const std::string& name, const std::string& content)
{
    CYqError result = CheckName("file name", name);
    if (result.IsError()) {
        return result;
    }
    std::string folder;
    // An empty kind puts the file straight in the job folder rather than in a metadata subfolder.
    result = kind.empty() ? JobFolder(spoolward, tarnholdId, appId, jobId, folder)
                          : MetadataFolder(spoolward, tarnholdId, appId, jobId, kind, folder);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    auto_handle folderFd(-1);
    result = OpenForWriting(folder, folderFd);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return ReplaceIn(folderFd.get(), folder, name, [&content](int fd, const std::string& written) {
        return WriteAll(fd, content.data(), content.size(), written);
    });
}

CYqError ZTIndexStore::OpenForWriting(const std::string& folder, auto_handle& fd) const
{
    const std::string root = Root();
    if (root.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_FILE_NOT_FOUND, "No index is set up on this machine");
    }
    // The folder must be the root or strictly below it, compared as text; the walk of
    // OpenWritableFolder then refuses links on the way.
    if (folder != root && !IsInIndex(root, folder)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Folder [%s] is not in the index [%s]",
                                       folder.c_str(), root.c_str());
    }
    // Other users may not write the root at all, sticky or not: whatever they made first in it
    // would be refused below and fail every upload to that place.
    auto_handle rootFd(-1);
    // The root is made if missing before its mode is checked, so a fresh machine gets a root of
    // this user with mode 0700.
    CYqError result = OpenWritableFolder(root, true, rootFd);
    if (result.IsError()) {
        return result.Push(FXLOC, "The index root [%s] cannot be written safely", root.c_str());
    }
    struct stat st;
    if (::fstat(rootFd.get(), &st) != 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to look at the index root [%s]", root.c_str());
    }
    // Unlike other folders on the walk, a sticky root writable by group or others is refused too;
    // for example mode 1777 fails here with EPERM.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, EPERM, "Refusing to write in the index root [%s]: it may be written by others (mode %04o)",
                                       root.c_str(), static_cast<unsigned int>(st.st_mode & 07777));
    }
    if (folder == root) {
        // The root's descriptor is handed over rather than opening the root a second time.
        fd.reset(rootFd.release());
        return CYqError::Success();
    }
    return OpenWritableFolder(folder, true, fd);
}

std::vector<unsigned long long> ZTIndexStore::JobsOfApplication(const std::string& applicationFolder) const
{
    std::vector<unsigned long long> jobs;
    std::error_code error;
    // A folder that cannot be read, or an error midway, ends the listing with what was found so
    // far, possibly nothing; GetIndexFiles then reports its names as not found.
    for (std::filesystem::directory_iterator entry(applicationFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        // Only real folders with an all-digit name count as jobs; symlink_status keeps a link
        // named like a job out.
        if (AllDigits(name) && entry->symlink_status(error).type() == std::filesystem::file_type::directory) {
            jobs.push_back(strtoull(name.c_str(), nullptr, 10));
        }
    }
    // Sorting through reverse iterators orders descending, so the newest job (highest id) comes
    // first.
    std::sort(jobs.rbegin(), jobs.rend());
    return jobs;
}

std::vector<std::string> ZTIndexStore::RegularFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        // Links, folders and special files are left out; names come back in byte order.
        if (IsPlainName(name) && entry->symlink_status(error).type() == std::filesystem::file_type::regular) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

CYqError ZTIndexStore::CopyOut(const std::string& source, const std::string& target)
{
    // A FIFO or device planted in the index is refused below as not a regular file; reads of a
    // regular file never block.
    // A file of the index is reached by a walk that follows no link below the root; a file
    // outside it (one that goes into the index) is opened without following a link at its place.
    auto_handle in(-1);
    // Sources below the root take the link-free walk; any other source is opened directly,
    // refusing only a link at its last part.
    if (IsInIndex(Instance().Root(), source)) {
        CYqError opened = OpenInIndex(Instance().Root(), source, in);
        if (opened.IsError()) {
            return opened;
        }
    } else {
        in.reset(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.get() < 0) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open index file [%s]", source.c_str());
        }
    }
    struct stat st;
    // fstat on the opened descriptor checks the very file that will be read, so a swap after the
    // open cannot change what is copied; a FIFO or device answers file not found.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_FILE_NOT_FOUND, "Index file [%s] is not a regular file", source.c_str());
    }
    std::string folder, name;
    // The target is checked only after the source opened, so a missing source is reported first.
    CYqError result = SplitTarget(target, folder, name);
    if (result.IsError()) {
        return result;
    }
    // The target's folder is reached by the private walk: a link or a folder that another user
    // may write on the way is refused, never written through. A folder of the index is made as
    // needed, under a root that no other user may write.
    auto_handle folderFd(-1);
    const std::string root = Instance().Root();
    // Targets in the index may have their folders made; a folder outside it must already exist,
    // since create is false.
    result = folder == root || IsInIndex(root, folder) ? Instance().OpenForWriting(folder, folderFd)
                                                       : OpenWritableFolder(folder, false, folderFd);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // in stays alive until ReplaceIn returns, so the descriptor the lambda reads from stays open
    // throughout the copy.
    int from = in.get();
    return ReplaceIn(folderFd.get(), folder, name, [from, &source](int fd, const std::string& written) {
        return CopyFrom(from, source, fd, written);
    });
}
