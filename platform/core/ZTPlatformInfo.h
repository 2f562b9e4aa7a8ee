// The platform's configuration object. Every reader leaves the caller's variable untouched when
// the value is absent and says so by its result (0: absent or unreadable, non-zero: found).
// Call points: "ZTPlatformInfo::getNumber", "ZTPlatformInfo::getRegInt",
// "ZTPlatformInfo::getString", "ZTPlatformInfo::getMultiString", detail "section/name".
// An injected failure reads as absent.
#pragma once

#include <set>
#include <string>
#include <vector>

class ZTPlatformInfo {
public:
    ZTPlatformInfo() {}
    virtual ~ZTPlatformInfo() {}

    // Names the instance whose settings this object reads. This machine has one configuration
    // store for every instance, so the focus is remembered (and journaled) but selects nothing.
    // 0 on success; a null or empty name, or an injected failure, is non-zero and keeps the focus.
    // Call point: "ZTPlatformInfo::setFocus".
    int setFocus(const char* focus);
    const std::string& getFocus() const { return m_Focus; }

    int getNumber(const char* section, const char* key, unsigned long* value);
    // The 32-bit reader: the low 32 bits of the value when found, else *value as it was.
    int getNumber(const char* section, const char* key, unsigned int* value);
    int getRegInt(const char* section, const char* key, int* value);
    // The full-width reader of the same call point: a switch set to 2^32 reads as on.
    int getRegInt(const char* section, const char* key, long long* value);
    int getString(const char* section, const char* key, std::string& value);
    int getMultiString(const char* section, const char* key, std::vector<std::string>& value);

    static void FromMultiSZStringToSet(const std::vector<std::string>& values, std::set<std::string>& out);

private:
    std::string m_Focus;
};
