#include "platform/index/ZTIndexStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/auto_handle.h"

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
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CYqError WriteAll(int fd, const char* data, size_t size, const std::string& path)
{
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

// Writes the bytes to a temporary file in the target's folder and renames it over the target;
// the temporary file never outlives a failure.
CYqError ReplaceWith(const std::string& target, const std::function<CYqError(int, const std::string&)>& fill)
{
    if (target.empty() || target[0] != '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Target path [%s] is not absolute", target.c_str());
    }
    std::string folder, name;
    FXPath::SplitParentPath(target, folder, name);
    if (name.empty() || target[target.size() - 1] == '/') {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Target path [%s] names no file", target.c_str());
    }
    std::string temporary = folder;
    FXPath::Append(temporary, ".ztindex.XXXXXX");
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    auto_handle out(mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to create a file in [%s]", folder.c_str());
    }
    temporary = pattern.data();
    CYqError result = fill(out.get(), temporary);
    if (!result.IsError() && ::close(out.release()) != 0) {
        int error = errno;
        result = FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to close [%s]", temporary.c_str());
    }
    if (!result.IsError() && ::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        result = FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to replace [%s]", target.c_str());
    }
    if (result.IsError()) {
        out.reset(-1);
        ::unlink(temporary.c_str());
    }
    return result;
}

// Opens a file of the index without following a link anywhere below the root: the walk holds
// each folder open and takes the next one from it, so a link planted in the tree (or swapped in
// meanwhile) is never read through. Non-blocking, so that a FIFO there cannot hang the open.
bool IsInIndex(const std::string& root, const std::string& path)
{
    return !root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           (path[root.size()] == '/' || root.back() == '/');
}

CYqError OpenInIndex(const std::string& root, const std::string& source, auto_handle& file)
{
    if (!IsInIndex(root, source)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Index file [%s] is not in the index", source.c_str());
    }
    auto_handle folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open the index [%s]", root.c_str());
    }
    std::vector<std::string> parts;
    size_t pos = root.size();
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
        if (!ZTIndexStore::IsPlainName(parts[i])) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Index file [%s] is not in the index", source.c_str());
        }
        bool last = i + 1 == parts.size();
        int flags = last ? (O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                         : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int next = ::openat(folder.get(), parts[i].c_str(), flags);
        if (next < 0) {
            int error = errno;
            struct stat st;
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
    static ZTIndexStore* instance = new ZTIndexStore;  // never destroyed: used at exit
    return *instance;
}

ZTIndexStore::ZTIndexStore()
{
    const char* root = getenv("ZTPYMSNAP_INDEX_ROOT");
    if (root != nullptr && root[0] == '/') {
        m_Root = root;
    }
}

CYqError ZTIndexStore::SetRoot(const std::string& root)
{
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
    std::string root = Root();
    if (root.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_FILE_NOT_FOUND, "No index is set up on this machine");
    }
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
    result = kind.empty() ? JobFolder(spoolward, tarnholdId, appId, jobId, folder)
                          : MetadataFolder(spoolward, tarnholdId, appId, jobId, kind, folder);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error.value(), "Failed to create index folder [%s]", folder.c_str());
    }
    std::string path = folder;
    FXPath::Append(path, name);
    return ReplaceWith(path, [&content](int fd, const std::string& written) {
        return WriteAll(fd, content.data(), content.size(), written);
    });
}

std::vector<unsigned long long> ZTIndexStore::JobsOfApplication(const std::string& applicationFolder) const
{
    std::vector<unsigned long long> jobs;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(applicationFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (AllDigits(name) && entry->symlink_status(error).type() == std::filesystem::file_type::directory) {
            jobs.push_back(strtoull(name.c_str(), nullptr, 10));
        }
    }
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
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_FILE_NOT_FOUND, "Index file [%s] is not a regular file", source.c_str());
    }
    int from = in.get();
    return ReplaceWith(target, [from, &source](int fd, const std::string& written) {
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
    });
}
