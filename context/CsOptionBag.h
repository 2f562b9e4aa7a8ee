// The typed key/value store under the job and snap bags.
//
// Setters report failures as CYqError; getters never fail towards the caller: they log at
// level -1 and return the fallback (0, "" or false). Diagnostic switches are read once per bag
// and cached, unless the caller asks for a refresh.
//
// Secret values (the job token) never appear in an error text or a log line: they are shown
// masked.
#pragma once

#include <map>
#include <string>

#include "platform/core/CBag.h"
#include "platform/core/PlatformTypes.h"

class CsOptionBag : public CBag {
public:
    CsOptionBag();
    ~CsOptionBag() override;

    CYqError SetValue(const char* key, longlong_t value);
    CYqError SetString(const char* key, const std::string& value);
    CYqError SetBool(const char* key, bool value);

    longlong_t GetValue(const char* key);
    std::string GetString(const char* key);
    bool GetBool(const char* key);

    // True when the setting "Diag:<name>" of "~FileSystemAgent" is non-zero (negative counts as
    // on). The answer is cached per bag; refresh reads the store again.
    bool IsDiagEnabled(const std::string& name, bool refresh);

    // Keys whose values are secrets, and the text to show in their place.
    static bool IsSecretKey(const char* key);
    static const char* MaskedValue() { return "********"; }

private:
    void Init();
    template <typename T, typename Shown>
    CYqError WriteItem(const char* key, const T& value, Shown shown);
    template <typename T>
    T ReadOrFallback(const char* key, T fallback);

    std::map<std::string, bool> m_DiagCache;
};
