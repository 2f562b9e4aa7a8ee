// The InterSystems Cache instance manager, as far as the content of a subclient meets it: the
// test that tells a Cache database moniker from a path.
//
// A moniker is a content string that, after any leading "/", is "%CACHEDB%" (all instances of
// the machine) or "%CACHEDB%:" followed by one instance name; the keyword's letter case does not
// count, the instance name's does. Pure text tests: no call points.
#pragma once

#include <string>

class CacheDBMgr {
public:
    static bool IsCacheDBMoniker(const std::string& text);
    // The instance the moniker names; empty for all instances, and for a text that is no moniker.
    static std::string GetCacheDBMonikerInstanceName(const std::string& text);
};
