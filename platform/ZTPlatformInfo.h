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

    int getNumber(const char* section, const char* key, unsigned long* value);
    // The 32-bit reader: the low 32 bits of the value when found, else *value as it was.
    int getNumber(const char* section, const char* key, unsigned int* value);
    int getRegInt(const char* section, const char* key, int* value);
    int getString(const char* section, const char* key, std::string& value);
    int getMultiString(const char* section, const char* key, std::vector<std::string>& value);

    static void FromMultiSZStringToSet(const std::vector<std::string>& values, std::set<std::string>& out);
};
