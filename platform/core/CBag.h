// The platform's typed key/value store, under the option, job and snap bags.
//
// What holds:
//   - every key holds exactly the value of its last successful Write, of whatever kind;
//   - an error from Write means nothing was stored;
//   - Read fills the output and succeeds, or fails and leaves the output as it was;
//   - numbers stored as int, long long or unsigned long long all read back as long long (an
//     unsigned value above the signed range fails the read rather than wrap); text stored as
//     char const* or std::string reads back as std::string; a flag reads as a number (1 or 0)
//     and a number as a flag (non-zero, at any width), since some keys are read in another kind than their
//     default was stored in; text never converts.
// Call points: "CBag::Write" and "CBag::Read", with the key as detail (never the value).
#pragma once

#include <boost/variant.hpp>
#include <map>
#include <string>

#include "platform/core/CYqError.h"

class CBag {
public:
    CBag();
    virtual ~CBag();

    CYqError Write(const std::string& key, long long value);
    CYqError Write(const std::string& key, unsigned long long value);
    CYqError Write(const std::string& key, int value);
    CYqError Write(const std::string& key, bool value);
    CYqError Write(const std::string& key, const char* value);
    CYqError Write(const std::string& key, const std::string& value);
    // Other integer widths, so that a caller's plain long or unsigned is never ambiguous.
    CYqError Write(const std::string& key, long value) { return Write(key, static_cast<long long>(value)); }
    CYqError Write(const std::string& key, unsigned long value)
    {
        return Write(key, static_cast<unsigned long long>(value));
    }
    CYqError Write(const std::string& key, unsigned int value) { return Write(key, static_cast<long long>(value)); }

    CYqError Read(const std::string& key, long long& value) const;
    CYqError Read(const std::string& key, bool& value) const;
    CYqError Read(const std::string& key, std::string& value) const;

    bool Contains(const std::string& key) const;

    // The kind a key was last written as, for tests and diagnostics.
    enum ValueKind { KindAbsent, KindNumber, KindFlag, KindText };
    ValueKind KindOf(const std::string& key) const;

private:
    typedef boost::variant<long long, unsigned long long, int, bool, std::string> Value;

    CYqError Store(const std::string& key, const Value& value);
    const Value* Find(const std::string& key, CYqError& result) const;

    std::map<std::string, Value> m_Values;
};
