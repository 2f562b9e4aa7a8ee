/*
 * Recognises Cache database monikers by text alone. Rest strips leading slashes and matches the
 * keyword regardless of case, and both public tests build on its answer.
 */
#include "platform/management/CacheDBMgr.h"

#include "platform/core/FXString.h"

namespace {
const char kKeyword[] = "%CACHEDB%";

// The text after the keyword, when the text is a moniker.
bool Rest(const std::string& text, std::string& rest)
{
    std::string trimmed(text);
    FXString::TrimLeft(trimmed, "/");
    if (!FXString::MatchLeftNoCase(trimmed, kKeyword)) {
        return false;
    }
    rest = trimmed.substr(sizeof(kKeyword) - 1);
    // Requiring the end or a ":" right after the keyword rejects "%CACHEDB%X". For example,
    // "/%cachedb%:IN1" gives rest ":IN1" and the instance name "IN1".
    return rest.empty() || rest[0] == ':';
}
}  // namespace

bool CacheDBMgr::IsCacheDBMoniker(const std::string& text)
{
    std::string rest;
    return Rest(text, rest);
}

std::string CacheDBMgr::GetCacheDBMonikerInstanceName(const std::string& text)
{
    std::string rest;
    if (!Rest(text, rest) || rest.empty()) {
        return std::string();
    }
    return rest.substr(1);
}
