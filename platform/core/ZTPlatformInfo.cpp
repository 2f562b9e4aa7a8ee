/*
 * Answers the platform's configuration reads from the shared configuration store, each read first
 * passing through a named call point so an injected failure reads as absent. The number readers
 * share ReadNumber and differ only in how they narrow the value, while the string and list readers
 * query the store directly. A reader writes the caller's variable only when the value is found.
 */
#include "platform/core/ZTPlatformInfo.h"

#include "platform/core/CallPoints.h"
#include "platform/core/ZTConfigStore.h"

namespace {
bool Enter(const char* point, const char* section, const char* key)
{
    std::string detail = std::string(section ? section : "") + "/" + (key ? key : "");
    // CallPoints::Enter yields a failure when one is injected, so true here means the read may go
    // on; a null section or key shows as empty in the detail, as in "/key".
    return !CallPoints::Instance().Enter(point, detail);
}
}  // namespace

namespace {
// One numeric read: absent, unreadable or failed-by-script all read as absent.
boost::optional<long long> ReadNumber(const char* point, const char* section, const char* key)
{
    // The call point is entered before the null checks, so a read with a null section or key still
    // passes through it.
    if (!Enter(point, section, key) || section == nullptr || key == nullptr) {
        return boost::none;
    }
    return ZTConfigStore::Instance().GetNumber(section, key);
}
}  // namespace

int ZTPlatformInfo::getNumber(const char* section, const char* key, unsigned long* value)
{
    boost::optional<long long> number = ReadNumber("ZTPlatformInfo::getNumber", section, key);
    if (number && value != nullptr) {
        *value = static_cast<unsigned long>(*number);
    }
    return number ? 1 : 0;
}

int ZTPlatformInfo::getNumber(const char* section, const char* key, unsigned int* value)
{
    unsigned long wide = 0;
    // Goes through the unsigned long reader, so it uses the "ZTPlatformInfo::getNumber" call
    // point; a stored 0x100000005 gives 5.
    int found = getNumber(section, key, &wide);
    if (found != 0 && value != nullptr) {
        *value = static_cast<unsigned int>(wide & 0xFFFFFFFFUL);
    }
    return found;
}

int ZTPlatformInfo::getRegInt(const char* section, const char* key, int* value)
{
    boost::optional<long long> number = ReadNumber("ZTPlatformInfo::getRegInt", section, key);
    if (number && value != nullptr) {
        *value = static_cast<int>(*number);
    }
    return number ? 1 : 0;
}

int ZTPlatformInfo::getRegInt(const char* section, const char* key, long long* value)
{
    boost::optional<long long> number = ReadNumber("ZTPlatformInfo::getRegInt", section, key);
    if (number && value != nullptr) {
        *value = *number;
    }
    return number ? 1 : 0;
}

int ZTPlatformInfo::getString(const char* section, const char* key, std::string& value)
{
    if (!Enter("ZTPlatformInfo::getString", section, key) || section == nullptr || key == nullptr) {
        return 0;
    }
    boost::optional<std::string> text = ZTConfigStore::Instance().GetString(section, key);
    if (!text) {
        return 0;
    }
    value = *text;
    return 1;
}

int ZTPlatformInfo::getMultiString(const char* section, const char* key, std::vector<std::string>& value)
{
    if (!Enter("ZTPlatformInfo::getMultiString", section, key) || section == nullptr || key == nullptr) {
        return 0;
    }
    boost::optional<ZTConfigStore::List> list = ZTConfigStore::Instance().GetList(section, key);
    if (!list) {
        return 0;
    }
    value = *list;
    return 1;
}

int ZTPlatformInfo::setFocus(const char* focus)
{
    // Here a set result is the injected failure, which returns 1 and leaves the focus unchanged.
    if (CallPoints::Instance().Enter("ZTPlatformInfo::setFocus", focus ? focus : "")) {
        return 1;
    }
    if (focus == nullptr || *focus == '\0') {
        return 1;
    }
    m_Focus = focus;
    return 0;
}

void ZTPlatformInfo::FromMultiSZStringToSet(const std::vector<std::string>& values, std::set<std::string>& out)
{
    // Adds to whatever out already holds; empty items are dropped and duplicates collapse in the
    // set.
    for (const std::string& value : values) {
        if (!value.empty()) {
            out.insert(value);
        }
    }
}
