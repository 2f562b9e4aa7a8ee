// Path helpers of the platform's utility headers. Paths are UNIX paths with "/" as delimiter.
#pragma once

#include <string>

#include "CYqError.h"

class FXPath {
public:
    // Removes every trailing "/"; always success ("/" becomes empty).
    static CYqError RemoveTrailingDelimiter(std::string& path);
    // Adds `name` as one more component: exactly one "/" between the two parts. An empty path
    // becomes the name itself.
    static CYqError Append(std::string& path, const std::string& name, unsigned int flags = 0);
    // "/a/b/c" gives "/a/b" and "c"; "/a" gives "/" and "a"; a text without "/" gives an empty
    // parent and the text. Trailing delimiters are ignored.
    static CYqError SplitParentPath(const std::string& path, std::string& parent, std::string& name);
    static bool DoesPathExist(const std::string& path);
};
