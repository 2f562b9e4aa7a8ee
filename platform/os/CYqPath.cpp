/*
 * Appends a name to a directory as a string, and asks whether a path is a directory; IsDirectory
 * consults its call point first, then uses stat, which follows links.
 */
#include "platform/os/CYqPath.h"

#include <sys/stat.h>

#include "platform/core/CallPoints.h"

CYqPath::CYqPath(const char* path) : m_Path(path ? path : "") {}

std::string CYqPath::Append(const char* directory, const char* name)
{
    std::string path = directory ? directory : "";
    std::string tail = name ? name : "";
    if (path.empty()) {
        return tail;
    }
    // Leading slashes of the name are dropped so that the join has one separator: ("/data", "//x")
    // gives "/data/x".
    size_t first = tail.find_first_not_of('/');
    tail = first == std::string::npos ? std::string() : tail.substr(first);
    if (path[path.size() - 1] != '/') {
        path += '/';
    }
    return path + tail;
}

bool CYqPath::IsDirectory() const
{
    if (CallPoints::Instance().Enter("CYqPath::IsDirectory", m_Path)) {
        return false;
    }
    struct stat st;
    return !m_Path.empty() && stat(m_Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
