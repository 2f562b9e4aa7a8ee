#include "platform/os/CYqLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"
#include "platform/core/PrivateFile.h"

namespace {

// The loader knows a library loaded through a descriptor by the name "/proc/self/fd/N", and
// answers a later dlopen of that very name with the library already mapped, without opening
// anything. Were N closed while the library stays mapped, the next file opened as N would be
// "loaded" as the old library. So each file keeps one descriptor for as long as it may be
// mapped, every load of that file goes through it, and no other file can be opened as N.
struct HeldFile {
    dev_t device;
    ino_t inode;
    int fd;
    unsigned int unloading;  // loads that will close the library again
};

std::mutex g_HeldMutex;
std::vector<HeldFile>& Held()
{
    static std::vector<HeldFile>* held = new std::vector<HeldFile>;  // libraries stay mapped at exit
    return *held;
}

std::string LoaderName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::vector<HeldFile>::iterator FindHeld(dev_t device, ino_t inode)
{
    return std::find_if(Held().begin(), Held().end(),
                        [&](const HeldFile& held) { return held.device == device && held.inode == inode; });
}

// Closes the descriptor of a file no load of ours will close and the loader no longer maps.
void ReleaseIfUnmapped(std::vector<HeldFile>::iterator held)
{
    if (held->unloading != 0) {
        return;
    }
    void* still = dlopen(LoaderName(held->fd).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
        return;
    }
    close(held->fd);
    Held().erase(held);
}

std::string Mode(mode_t mode) { return FXFormat("mode %04o", static_cast<unsigned int>(mode & 07777)); }

// Opens the library file for loading. The folder is reached by the private walk from "/" (no
// link, every folder of root or of this user, none that others may write but for a sticky one),
// the library's own folder may not be written by others even with the sticky bit, and the file
// is opened without following a link and must be a regular file of root or of this user that
// neither group nor others may write: otherwise another user could choose the code that runs.
CYqError OpenChecked(const std::string& path, int& fd, struct stat& st)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Refusing to load library [%s]: the path names no file",
                                       path.c_str());
    }
    int folderFd = -1;
    if (int error = PrivateFile::OpenFolder(folder, false, folderFd)) {
        std::string why = error == ENOENT || error == EACCES ? "" : PrivateFile::ExplainRefusal(folder);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Refusing to load library [%s]: %s", path.c_str(),
                                       why.empty() ? strerror(error) : why.c_str());
    }
    struct stat folderSt;
    if (fstat(folderFd, &folderSt) != 0) {
        int error = errno;
        close(folderFd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Refusing to load library [%s]: cannot look at its folder",
                                       path.c_str());
    }
    if ((folderSt.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(folderFd);
        return FXErrorUtil::ErrorErrNo(FXLOC, EPERM, "Refusing to load library [%s]: its folder [%s] may be written by others (%s)",
                                       path.c_str(), folder.c_str(), Mode(folderSt.st_mode).c_str());
    }
    int opened = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int error = opened < 0 ? errno : 0;
    close(folderFd);
    if (opened < 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Refusing to load library [%s]: %s", path.c_str(),
                                       error == ELOOP ? "it is a symbolic link" : strerror(error));
    }
    std::string why;
    if (fstat(opened, &st) != 0) {
        error = errno;
        why = strerror(error);
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        why = "it is not a regular file";
    } else if (st.st_uid != 0 && st.st_uid != geteuid()) {
        error = EPERM;
        why = FXFormat("it belongs to user %u, not to user %u or root", static_cast<unsigned int>(st.st_uid),
                       static_cast<unsigned int>(geteuid()));
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = EPERM;
        why = "it may be written by others (" + Mode(st.st_mode) + ")";
    }
    if (error != 0) {
        close(opened);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Refusing to load library [%s]: %s", path.c_str(), why.c_str());
    }
    fd = opened;
    return CYqError::Success();
}

}  // namespace

CYqLibrary::CYqLibrary(bool unloadOnDestroy)
    : m_bUnloadOnDestroy(unloadOnDestroy), m_pHandle(nullptr), m_Device(0), m_Inode(0)
{
}

CYqLibrary::~CYqLibrary() { Unload(); }

CYqError CYqLibrary::Load(const std::string& path, bool bindNow)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CYqLibrary::Load", path)) {
        return FXErrorUtil::ErrorInt(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (path.empty() || path[0] != '/') {
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Refusing to load library [%s]: not a full path",
                                       path.c_str());
    }
    Unload();
    int fd = -1;
    struct stat st;
    CYqError checked = OpenChecked(path, fd, st);
    if (checked.IsError()) {
        return checked;
    }
    std::lock_guard<std::mutex> guard(g_HeldMutex);
    auto held = FindHeld(st.st_dev, st.st_ino);
    if (held != Held().end()) {
        // The file checked is the file held: the descriptor keeps its inode alive, so no other
        // file has this identity.
        close(fd);
    } else {
        Held().push_back(HeldFile{st.st_dev, st.st_ino, fd, 0});
        held = Held().end() - 1;
    }
    dlerror();
    void* handle = dlopen(LoaderName(held->fd).c_str(), (bindNow ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        std::string text = reason ? reason : "dlopen failed";
        ReleaseIfUnmapped(held);
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Cannot load library [%s]: %s", path.c_str(),
                                     text.c_str());
    }
    if (m_bUnloadOnDestroy) {
        ++held->unloading;
    }
    m_pHandle = handle;
    m_sPath = path;
    m_Device = st.st_dev;
    m_Inode = st.st_ino;
    return CYqError::Success();
}

CYqError CYqLibrary::GetAddress(const std::string& symbol, void*& address) const
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CYqLibrary::GetAddress", symbol)) {
        return FXErrorUtil::ErrorInt(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (m_pHandle == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "No library loaded to look up [%s] in",
                                     symbol.c_str());
    }
    dlerror();
    void* found = dlsym(m_pHandle, symbol.c_str());
    const char* reason = dlerror();
    if (found == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Symbol [%s] not found in [%s]: %s", symbol.c_str(),
                                     m_sPath.c_str(), reason ? reason : "null address");
    }
    address = found;
    return CYqError::Success();
}

CYqError CYqLibrary::Unload()
{
    if (m_pHandle != nullptr && m_bUnloadOnDestroy) {
        std::lock_guard<std::mutex> guard(g_HeldMutex);
        dlclose(m_pHandle);
        auto held = FindHeld(m_Device, m_Inode);
        if (held != Held().end()) {
            --held->unloading;
            ReleaseIfUnmapped(held);
        }
    }
    m_pHandle = nullptr;
    m_sPath.clear();
    return CYqError::Success();
}

std::string CYqLibrary::GetLibraryNameForName(const std::string& name) { return "lib" + name + ".so"; }
