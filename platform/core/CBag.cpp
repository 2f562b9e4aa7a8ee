/*
 * Stores one tagged value per key and converts between numeric and flag kinds on read. Every Write
 * funnels through Store and every Read through Find, so each passes its call point, keyed by the
 * key alone, before touching the map. Contains and KindOf read the map without a call point.
 */
#include "platform/core/CBag.h"

#include <limits>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CBag::CBag() {}

CBag::~CBag() {}

CYqError CBag::Store(const std::string& key, const Value& value)
{
    // The failure's code is returned as is, and the map is untouched.
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CBag::Write", key)) {
        return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    // Assignment replaces the whole value, whatever kind it had before.
    m_Values[key] = value;
    return CYqError::Success();
}

CYqError CBag::Write(const std::string& key, long long value) { return Store(key, Value(value)); }
CYqError CBag::Write(const std::string& key, unsigned long long value) { return Store(key, Value(value)); }
// An int stays an int in the variant; NumberReader widens it on read.
CYqError CBag::Write(const std::string& key, int value) { return Store(key, Value(value)); }
CYqError CBag::Write(const std::string& key, bool value) { return Store(key, Value(value)); }

CYqError CBag::Write(const std::string& key, const char* value)
{
    // A null text is refused before the call point and stores nothing.
    if (value == nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Null text for bag item [%s]", key.c_str());
    }
    return Store(key, Value(std::string(value)));
}

CYqError CBag::Write(const std::string& key, const std::string& value) { return Store(key, Value(value)); }

const CBag::Value* CBag::Find(const std::string& key, CYqError& result) const
{
    // On any failure the error goes to result, and the calling Read returns it, leaving its output
    // untouched.
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("CBag::Read", key)) {
        result = FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
        return nullptr;
    }
    auto found = m_Values.find(key);
    if (found == m_Values.end()) {
        result = FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Item not found [%s]", key.c_str());
        return nullptr;
    }
    // The pointer points into the map and is used at once by the Read that asked for it.
    return &found->second;
}

namespace {
// Answers whether the stored value reads as a long long, and writes it to m_Out only when it does.
struct NumberReader : boost::static_visitor<bool> {
    explicit NumberReader(long long& out) : m_Out(out) {}
    bool operator()(long long v) const { m_Out = v; return true; }
    bool operator()(int v) const { m_Out = v; return true; }
    bool operator()(unsigned long long v) const
    {
        // Values above the signed maximum fail rather than wrap: 2^63 is refused, 2^63 - 1 passes.
        if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            return false;
        }
        m_Out = static_cast<long long>(v);
        return true;
    }
    // Flags read as 1 or 0.
    bool operator()(bool v) const { m_Out = v ? 1 : 0; return true; }
    bool operator()(const std::string&) const { return false; }
    long long& m_Out;
};
}  // namespace

CYqError CBag::Read(const std::string& key, long long& value) const
{
    CYqError result;
    const Value* stored = Find(key, result);
    if (stored == nullptr) {
        return result;
    }
    long long number = 0;
    // The number goes to a local first, so a failed read leaves value as it was.
    if (!boost::apply_visitor(NumberReader(number), *stored)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Bag item [%s] is not a number", key.c_str());
    }
    value = number;
    return CYqError::Success();
}

CYqError CBag::Read(const std::string& key, bool& value) const
{
    CYqError result;
    const Value* stored = Find(key, result);
    if (stored == nullptr) {
        return result;
    }
    if (boost::get<std::string>(stored) != nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Bag item [%s] is not a flag", key.c_str());
    }
    // A number too large to read as a signed one is still a non-zero one.
    if (const unsigned long long* wide = boost::get<unsigned long long>(stored)) {
        value = *wide != 0;
        return CYqError::Success();
    }
    long long number = 0;
    if (!boost::apply_visitor(NumberReader(number), *stored)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Bag item [%s] is not a flag", key.c_str());
    }
    // Any non-zero number is true, so a stored -1 reads as true.
    value = number != 0;
    return CYqError::Success();
}

CYqError CBag::Read(const std::string& key, std::string& value) const
{
    CYqError result;
    const Value* stored = Find(key, result);
    if (stored == nullptr) {
        return result;
    }
    // Only text reads as text; a number is never formatted into one.
    const std::string* text = boost::get<std::string>(stored);
    if (text == nullptr) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Bag item [%s] is not a text", key.c_str());
    }
    value = *text;
    return CYqError::Success();
}

bool CBag::Contains(const std::string& key) const
{
    return m_Values.count(key) != 0;
}

CBag::ValueKind CBag::KindOf(const std::string& key) const
{
    auto found = m_Values.find(key);
    if (found == m_Values.end()) {
        return KindAbsent;
    }
    // int, long long and unsigned long long values all report KindNumber.
    if (boost::get<bool>(&found->second) != nullptr) {
        return KindFlag;
    }
    if (boost::get<std::string>(&found->second) != nullptr) {
        return KindText;
    }
    return KindNumber;
}
