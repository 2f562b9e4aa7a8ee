/*
 * Expands a NAS content share into the paths registered for it, after checking the share text and
 * each registered path with ValidateSharePath. Registrations live in one process-wide table keyed
 * by exact share text and guarded by a mutex. SetExpansion and SetExpansionError replace an entry,
 * and a call-point reset empties the table. ExpandContent copies the entry out under the lock and
 * works on the copy.
 */
#include "platform/management/NASShareContentExpansion.h"

#include <map>
#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"

namespace {
struct Expansion {
    std::vector<std::string> paths;
    bool expanded = false;
    int errorCode = 0;
    std::string errorText;
};

struct ExpansionTable {
    std::mutex mutex;
    std::map<std::string, Expansion> shares;
};

ExpansionTable& Table()
{
    static ExpansionTable table;
    return table;
}
}  // namespace

ZT_REGISTER_RESET("NASShareContentExpansion", {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().shares.clear();
})

NASShareContentExpansion::NASShareContentExpansion(unsigned long long tarnholdId)
    : m_TarnholdId(tarnholdId), m_ClientId(0), m_bExpanded(false)
{
}

CYqError NASShareContentExpansion::ValidateSharePath(const std::string& share)
{
    for (const char c : share) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Any byte below 0x20, or 0x7f, refuses the share wherever it stands.
        if (u < 0x20 || u == 0x7f) {
            return FXErrorUtil::ErrorInt(FXLOC, 87, "NAS share [%s] holds a control character", share.c_str());
        }
    }
    // Examined as the share item will hold it: a leading "+" only asks the item to keep the rest
    // as it is, so "+-o/vol" is the share "-o/vol".
    const std::string::size_type from = !share.empty() && share[0] == '+' ? 1 : 0;
    const std::string::size_type start = share.find_first_not_of('/', from);
    // Only slashes follow the optional "+": "", "/" and "+//" all name no host.
    if (start == std::string::npos) {
        return FXErrorUtil::ErrorInt(FXLOC, 87, "NAS share [%s] names no host", share.c_str());
    }
    const std::string::size_type slash = share.find('/', start);
    const std::string host = share.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // More than one leading slash leaves an empty host part: for "//h/x", from is 0 and start is
    // 2.
    if (start > from + 1) {
        return FXErrorUtil::ErrorInt(FXLOC, 87, "NAS share [%s] has an empty host part", share.c_str());
    }
    // With the "+" skipped, "+-o/vol" yields the host "-o" and is refused here.
    if (host[0] == '-') {
        return FXErrorUtil::ErrorInt(FXLOC, 87, "NAS share [%s] has a host part starting with \"-\"", share.c_str());
    }
    // The host becomes "<host>:" of the mount source: a colon belongs only inside an IPv6
    // literal, which is written in brackets.
    const bool bracketed = host.size() > 2 && host[0] == '[' && host[host.size() - 1] == ']' &&
                           host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    // For "[fd00::1]", the first character after index 0 that is not a hex digit, ":" or "." is
    // the closing bracket at the last index, so the host counts as bracketed. "[fd00]x]" stops at
    // index 5, is not bracketed, and is refused for its brackets.
    if (!bracketed && host.find_first_of(":[]") != std::string::npos) {
        return FXErrorUtil::ErrorInt(FXLOC, 87, "NAS share [%s] has a host part that is neither a name nor a bracketed "
                                                "IPv6 address",
                                     share.c_str());
    }
    return CYqError::Success();
}

CYqError NASShareContentExpansion::ExpandContent(const std::string& path, std::list<std::string>& paths)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
        "NASShareContentExpansion::ExpandContent", FXFormat("client=%lu share=%s", m_ClientId, path.c_str()));
    if (failure) {
        return FXErrorUtil::ErrorInt(FXLOC, failure->ResultCode(1), "%s", failure->message.c_str());
    }
    CYqError valid = ValidateSharePath(path);
    if (valid.IsError()) {
        return valid.Push(FXLOC);
    }
    Expansion expansion;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        auto it = Table().shares.find(path);
        if (it == Table().shares.end()) {
            return CYqError::Success();
        }
        // Copied so the lock is released before validation, and a table change meanwhile does not
        // affect this call.
        expansion = it->second;
    }
    if (expansion.errorCode != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, expansion.errorCode, "Cannot expand NAS share [%s]: %s", path.c_str(),
                                     expansion.errorText.c_str());
    }
    // Every non-empty path is checked before any is appended, so a refused one leaves paths as
    // they were. Empty entries are not checked and are appended with the rest.
    for (const std::string& expanded : expansion.paths) {
        if (expanded.empty()) {
            continue;
        }
        CYqError validPath = ValidateSharePath(expanded);
        if (validPath.IsError()) {
            return validPath.Push(FXLOC);
        }
    }
    paths.insert(paths.end(), expansion.paths.begin(), expansion.paths.end());
    // Once set, the flag stays true for this object; later calls never clear it.
    if (expansion.expanded && !expansion.paths.empty()) {
        m_bExpanded = true;
    }
    (void)m_TarnholdId;
    return CYqError::Success();
}

void NASShareContentExpansion::SetExpansion(const std::string& share, const std::vector<std::string>& paths,
                                            bool expanded)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    Expansion& entry = Table().shares[share];
    // Resetting to a default entry first drops any error registered earlier for the share.
    entry = Expansion();
    entry.paths = paths;
    entry.expanded = expanded;
}

void NASShareContentExpansion::SetExpansionError(const std::string& share, int code, const std::string& text)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    Expansion& entry = Table().shares[share];
    entry = Expansion();
    // A code of 0 would read as no error, so it is stored as 1.
    entry.errorCode = code != 0 ? code : 1;
    entry.errorText = text;
}
