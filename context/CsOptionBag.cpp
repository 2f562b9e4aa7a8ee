/*
 * Implements the typed store under the job and snap bags. Every setter goes through WriteItem,
 * which writes with CBag::Write and, on failure, pushes an error naming the key and the value,
 * with the job token masked. Getters go through ReadOrFallback, which logs a failed read and hands
 * back 0, "" or false. ReadDeciding returns the read's own error for values where a silent
 * fallback would skip work. IsDiagEnabled reads one diagnostic switch from the platform settings
 * and keeps the answer in m_DiagCache until a caller asks for a refresh.
 */
#include "CsOptionBag.h"

#include <cstring>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTPlatformInfo.h"

CsOptionBag::CsOptionBag()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsOptionBag::~CsOptionBag()
{
    m_DiagCache.clear();
}

void CsOptionBag::Init()
{
    ZTLOG_TRACE_IN();
}

bool CsOptionBag::IsSecretKey(const char* key)
{
    return key != nullptr && strcmp(key, "JobInfoJobToken") == 0;
}

// A failed write names the key and the value, a secret value masked.
template <typename T, typename Shown>
CYqError CsOptionBag::WriteItem(const char* key, const T& value, Shown shown)
{
    if (key == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid bag item input");
    }
    CYqError result = Write(std::string(key), value);
    if (result.IsError()) {
        // The value text comes from a callable, so it is built only when a write fails. For
        // "JobInfoJobToken" the callable is not run at all and the mask is shown instead.
        const std::string text = IsSecretKey(key) ? std::string(MaskedValue()) : shown();
        return result.Push(FXLOC, "Failed to write bag item [%s -> %s]", key, text.c_str());
    }
    return CYqError::Success();
}

CYqError CsOptionBag::SetValue(const char* key, longlong_t value)
{
    const long long number = static_cast<long long>(value);
    // The number is widened to long long before the write, so that type is what gets stored. A
    // failed SetValue("x", 5) pushes "Failed to write bag item [x -> 5]".
    return WriteItem(key, number, [number] { return std::to_string(number); });
}

CYqError CsOptionBag::SetString(const char* key, const std::string& value)
{
    return WriteItem(key, value, [&value] { return value; });
}

CYqError CsOptionBag::SetBool(const char* key, bool value)
{
    // A flag shows as "1" or "0" in the error text.
    return WriteItem(key, value, [value] { return std::string(value ? "1" : "0"); });
}

// Getters never fail towards the caller: a null key or a failed read is logged and the
// fallback comes back, so a caller cannot tell a stored 0 from a failed read.
template <typename T>
T CsOptionBag::ReadOrFallback(const char* key, T fallback)
{
    if (key == nullptr) {
        ZTLOG(LOG_ERROR, "Invalid bag item input");
        return fallback;
    }
    T value = fallback;
    if (Read(std::string(key), value).IsError()) {
        ZTLOG(LOG_ERROR, "Failed to read bag item [%s]", key);
    }
    return value;
}

template <typename T>
CYqError CsOptionBag::ReadDecidingItem(const char* key, T& value, const char* what) const
{
    CYqError read = Read(std::string(key), value);
    if (read.IsError()) {
        ZTLOG(LOG_ERROR, "Failed to read the %s [%s] [%s]", what, key, read.AsString().c_str());
        return read.Push(FXLOC, "Failed to read the %s [%s]", what, key);
    }
    return CYqError::Success();
}

CYqError CsOptionBag::ReadDeciding(const char* key, longlong_t& value, const char* what) const
{
    return ReadDecidingItem(key, value, what);
}

CYqError CsOptionBag::ReadDeciding(const char* key, bool& value, const char* what) const
{
    return ReadDecidingItem(key, value, what);
}

longlong_t CsOptionBag::GetValue(const char* key)
{
    return ReadOrFallback<long long>(key, 0);
}

std::string CsOptionBag::GetString(const char* key)
{
    return ReadOrFallback<std::string>(key, std::string());
}

bool CsOptionBag::GetBool(const char* key)
{
    return ReadOrFallback<bool>(key, false);
}

bool CsOptionBag::IsDiagEnabled(const std::string& name, bool refresh)
{
    ZTLOG_TRACE_IN();
    // With refresh set, the cache lookup is skipped and the setting is read again.
    if (!refresh) {
        auto cached = m_DiagCache.find(name);
        if (cached != m_DiagCache.end()) {
            return cached->second;
        }
    }
    // The value starts at 0, so when getRegInt does not set it the switch counts as off.
    long long value = 0;
    ZTPlatformInfo info;
    std::string key = "Diag:" + name;
    info.getRegInt("~FileSystemAgent", key.c_str(), &value);
    bool enabled = value != 0;
    // The cache is overwritten even on a refresh, so later calls without refresh get the new
    // answer.
    m_DiagCache[name] = enabled;
    return enabled;
}
