/*
 * Does plain string work on "/"-separated paths; only DoesPathExist touches the file system.
 */
#include "FXPath.h"

#include <sys/stat.h>

#include "FXString.h"

CYqError FXPath::RemoveTrailingDelimiter(std::string& path)
{
    FXString::RemoveRight(path, "/");
    return CYqError::Success();
}

CYqError FXPath::Append(std::string& path, const std::string& name, unsigned int)
{
    if (path.empty()) {
        path = name;
        return CYqError::Success();
    }
    std::string tail = name;
    FXString::TrimLeft(tail, "/");
    if (path[path.size() - 1] != '/') {
        path += '/';
    }
    path += tail;
    return CYqError::Success();
}

CYqError FXPath::SplitParentPath(const std::string& path, std::string& parent, std::string& name)
{
    std::string text = path;
    // A lone "/" is kept as it is; longer paths lose their trailing delimiters, and a path made
    // only of them, such as "//", falls back to "/", which gives parent "/" and an empty name.
    if (text.size() > 1) {
        FXString::RemoveRight(text, "/");
        if (text.empty()) {
            text = "/";
        }
    }
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        parent.clear();
        name = text;
    } else if (slash == 0) {
        parent = "/";
        name = text.substr(1);
    } else {
        parent = text.substr(0, slash);
        name = text.substr(slash + 1);
    }
    return CYqError::Success();
}

bool FXPath::DoesPathExist(const std::string& path)
{
    struct stat st;
    // lstat does not follow a final symbolic link, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}
