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

    // For a value that decides work, where a getter's fallback would quietly choose the way that
    // skips it: the read's own error, logged at level -1, and pushed with what the value is
    // ("Failed to read the <what> [<key>]"). The output is set only on success.
    CYqError ReadDeciding(const char* key, longlong_t& value, const char* what) const;
    CYqError ReadDeciding(const char* key, bool& value, const char* what) const;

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
    template <typename T>
    CYqError ReadDecidingItem(const char* key, T& value, const char* what) const;

    std::map<std::string, bool> m_DiagCache;
};
