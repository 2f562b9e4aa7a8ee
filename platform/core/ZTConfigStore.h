// The configuration store behind ZTPlatformInfo: sections of named values.
//
// A value is a number, a text, a flag or a list of texts. Readers convert where it is plain:
// a text that is a whole number (decimal, or hex with 0x) reads as a number; a number or flag
// reads as its decimal text; a flag reads as 1 or 0. Anything else is "absent" for that reader.
//
// The file form, readable and editable by a person:
//     # comment
//     [FileSystemAgent]
//     nSnapEngine = 48
//     sSNAPPART = /opt/snap
//     mszExcludeTypes[] = nfs        (each "name[] = item" line appends to a list)
// At process start the store loads the file named by ZTPYMSNAP_CONFIG, when set. Reset of the
// call points empties it (tests start from nothing and set what they need). Thread-safe.
#pragma once

#include <boost/optional.hpp>
#include <variant>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/CYqError.h"

class ZTConfigStore {
public:
    typedef std::vector<std::string> List;

    static ZTConfigStore& Instance();

    void SetNumber(const std::string& section, const std::string& name, long long value);
    void SetString(const std::string& section, const std::string& name, const std::string& value);
    void SetFlag(const std::string& section, const std::string& name, bool value);
    void SetList(const std::string& section, const std::string& name, const List& value);
    void Erase(const std::string& section, const std::string& name);
    void Clear();

    boost::optional<long long> GetNumber(const std::string& section, const std::string& name) const;
    boost::optional<std::string> GetString(const std::string& section, const std::string& name) const;
    boost::optional<List> GetList(const std::string& section, const std::string& name) const;

    // Adds the file's values to the store; a malformed line is an error naming its number, and
    // then nothing of the text is stored.
    CYqError LoadFile(const std::string& path);
    CYqError LoadText(const std::string& text);

private:
    ZTConfigStore();
    typedef std::variant<long long, std::string, bool, List> Value;
    const Value* Find(const std::string& section, const std::string& name) const;

    mutable std::mutex m_Mutex;
    std::map<std::string, std::map<std::string, Value>> m_Sections;
};
