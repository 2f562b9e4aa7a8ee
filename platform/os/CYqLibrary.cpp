#include "platform/os/CYqLibrary.h"

#include <cerrno>
#include <dlfcn.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CYqLibrary::CYqLibrary(bool unloadOnDestroy) : m_bUnloadOnDestroy(unloadOnDestroy), m_pHandle(nullptr) {}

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
    dlerror();
    void* handle = dlopen(path.c_str(), (bindNow ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", reason ? reason : "dlopen failed");
    }
    m_pHandle = handle;
    m_sPath = path;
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
        dlclose(m_pHandle);
    }
    m_pHandle = nullptr;
    m_sPath.clear();
    return CYqError::Success();
}

std::string CYqLibrary::GetLibraryNameForName(const std::string& name) { return "lib" + name + ".so"; }
