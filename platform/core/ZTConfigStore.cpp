/*
 * Keeps configuration values in one process-wide store of sections, each mapping names to a
 * variant holding a number, a text, a flag or a list of texts. Setters, Erase and Clear change the
 * map under one mutex; getters take the same mutex, look the entry up with Find and convert the
 * alternative it holds into what they return. LoadFile reads a whole file and passes it to
 * LoadText, which parses every line first and merges the entries under the lock only afterwards.
 * The store is built on first use, loading the file named by ZTPYMSNAP_CONFIG when that variable
 * is set, and a registered reset empties it.
 */
#include "platform/core/ZTConfigStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <sstream>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/auto_handle.h"

// A call-point reset runs this block, which drops every section, including whatever the
// environment file loaded.
ZT_REGISTER_RESET("ZTConfigStore", { ZTConfigStore::Instance().Clear(); })

ZTConfigStore& ZTConfigStore::Instance()
{
    // Built on the first call and never deleted; static local initialization runs this
    // construction once even when threads race to it.
    static ZTConfigStore* instance = new ZTConfigStore;
    return *instance;
}

ZTConfigStore::ZTConfigStore()
{
    if (const char* path = getenv("ZTPYMSNAP_CONFIG")) {
        LoadFile(path);
    }
}

void ZTConfigStore::SetNumber(const std::string& section, const std::string& name, long long value)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // operator[] creates the section and the name when they are absent, and any existing value of
    // any kind is replaced, so a name holds one kind at a time.
    m_Sections[section][name] = value;
}

void ZTConfigStore::SetString(const std::string& section, const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Sections[section][name] = value;
}

void ZTConfigStore::SetFlag(const std::string& section, const std::string& name, bool value)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Sections[section][name] = value;
}

void ZTConfigStore::SetList(const std::string& section, const std::string& name, const List& value)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Sections[section][name] = value;
}

void ZTConfigStore::Erase(const std::string& section, const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Sections.find(section);
    if (found != m_Sections.end()) {
        found->second.erase(name);
    }
}

void ZTConfigStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Sections.clear();
}

// Takes no lock: each caller already holds m_Mutex, and the returned pointer stays meaningful only
// while that lock is held.
const ZTConfigStore::Value* ZTConfigStore::Find(const std::string& section, const std::string& name) const
{
    auto found = m_Sections.find(section);
    if (found == m_Sections.end()) {
        return nullptr;
    }
    auto value = found->second.find(name);
    return value == found->second.end() ? nullptr : &value->second;
}

namespace {
// The empty answers are made from a value: boost's optional of a trivially copyable type copies its
// storage whether it holds a value or not, so an empty one must not leave that storage unset.
boost::optional<long long> ParseNumber(const std::string& text)
{
    std::string trimmed = text;
    FXString::TrimWhiteSpace(trimmed);
    if (trimmed.empty()) {
        return boost::make_optional(false, 0LL);
    }
    // Decimal, or hex after "0x": a leading zero never makes a number octal ("010" is ten).
    size_t digits = trimmed[0] == '-' || trimmed[0] == '+' ? 1 : 0;
    // A prefix needs a digit after it: "0x" alone is parsed as decimal, stops at the x and is then
    // rejected, while "-0x1F" is parsed in base 16 as -31.
    bool hex = trimmed.size() > digits + 2 && trimmed[digits] == '0' &&
               (trimmed[digits + 1] == 'x' || trimmed[digits + 1] == 'X');
    // strtoll reports overflow only through errno, so it is cleared first; "99999999999999999999"
    // sets ERANGE and reads as absent.
    errno = 0;
    char* end = nullptr;
    long long number = strtoll(trimmed.c_str(), &end, hex ? 16 : 10);
    // Trailing text such as "12abc" leaves end on the 'a', so the value reads as absent rather
    // than as 12.
    if (errno != 0 || end == nullptr || *end != '\0') {
        return boost::make_optional(false, 0LL);
    }
    return number;
}
}  // namespace

boost::optional<long long> ZTConfigStore::GetNumber(const std::string& section, const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    const Value* value = Find(section, name);
    if (value == nullptr) {
        return boost::none;
    }
    if (const long long* number = std::get_if<long long>(value)) {
        return *number;
    }
    if (const bool* flag = std::get_if<bool>(value)) {
        return *flag ? 1LL : 0LL;
    }
    if (const std::string* text = std::get_if<std::string>(value)) {
        return ParseNumber(*text);
    }
    return boost::none;
}

boost::optional<std::string> ZTConfigStore::GetString(const std::string& section, const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    const Value* value = Find(section, name);
    if (value == nullptr) {
        return boost::none;
    }
    if (const std::string* text = std::get_if<std::string>(value)) {
        return *text;
    }
    if (const long long* number = std::get_if<long long>(value)) {
        return std::to_string(*number);
    }
    if (const bool* flag = std::get_if<bool>(value)) {
        return std::string(*flag ? "1" : "0");
    }
    return boost::none;
}

boost::optional<ZTConfigStore::List> ZTConfigStore::GetList(const std::string& section,
                                                             const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    const Value* value = Find(section, name);
    if (value == nullptr) {
        return boost::none;
    }
    if (const List* list = std::get_if<List>(value)) {
        return *list;
    }
    if (const std::string* text = std::get_if<std::string>(value)) {
        // A single text reads as a one-item list; numbers and flags have no list reading.
        return List(1, *text);
    }
    return boost::none;
}

CYqError ZTConfigStore::LoadFile(const std::string& path)
{
    // Never blocking and regular files only: a FIFO there would hang the process as the library
    // loads.
    int fd = -1;
    if (int error = PrivateFile::OpenRegular(path, O_RDONLY, 0, fd)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open configuration file [%s]", path.c_str());
    }
    auto_handle file(fd);
    std::string text;
    char buffer[4096];
    for (;;) {
        // Reads in 4096-byte chunks until end of file; a read interrupted by a signal is retried
        // instead of failing.
        ssize_t got = read(file.get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to read configuration file [%s]", path.c_str());
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return LoadText(text).Push(FXLOC, "In configuration file [%s]", path.c_str());
}

CYqError ZTConfigStore::LoadText(const std::string& text)
{
    struct Entry {
        std::string section;
        std::string name;
        std::string value;
        bool listItem;
    };
    // Every line is parsed before anything is stored, so a malformed text changes nothing.
    std::vector<Entry> entries;
    std::istringstream in(text);
    std::string line;
    std::string section;
    // Counts every line read, blank and comment lines included, so an error names the line as it
    // stands in the file.
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        FXString::TrimWhiteSpace(line);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            // A section needs at least one character between the brackets: "[]" is rejected, "[A]"
            // names section A.
            if (line.back() != ']' || line.size() < 3) {
                return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Malformed section at line %d", number);
            }
            section = line.substr(1, line.size() - 2);
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos || section.empty()) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Malformed value at line %d", number);
        }
        std::string name = line.substr(0, equals);
        // Only the first '=' splits the line, so "url = a=b" stores the value "a=b".
        std::string value = line.substr(equals + 1);
        FXString::TrimWhiteSpace(name);
        FXString::TrimWhiteSpace(value);
        if (name.empty()) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Malformed value at line %d", number);
        }
        // The name must be longer than the suffix: "list[]" appends to "list", while a bare "[]"
        // stays a plain name.
        bool listItem = name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0;
        if (listItem) {
            name.resize(name.size() - 2);
        }
        entries.push_back(Entry{section, name, value, listItem});
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (const Entry& entry : entries) {
        Value& slot = m_Sections[entry.section][entry.name];
        if (!entry.listItem) {
            slot = entry.value;
            continue;
        }
        // A new slot holds the number 0 and a name may hold a scalar, so both become an empty
        // list; an existing list is kept and extended, so loading the same text twice repeats its
        // items.
        if (std::get_if<List>(&slot) == nullptr) {
            slot = List();
        }
        std::get<List>(slot).push_back(entry.value);
    }
    return CYqError::Success();
}
