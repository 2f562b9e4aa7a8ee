/*
 * Compares paths purely as text. Normalize rewrites a path into a canonical component form,
 * IsSameOrBelow tests a prefix that ends at a component boundary, and Check consults its call
 * point and then combines the two on normalised input. Parent strips the last component of an
 * already normalised path.
 */
#include "platform/os/ComparePath.h"

#include "platform/core/CallPoints.h"

std::string ComparePath::Normalize(const std::string& path)
{
    if (path.empty()) {
        return path;
    }
    std::string out;
    out.reserve(path.size());
    const bool absolute = path[0] == '/';
    size_t pos = 0;
    // Splits at each "/" and keeps non-empty components other than "."; for example, "//a/./b/"
    // yields the parts "", "", "a", ".", "b" and the result "/a/b".
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) {
            next = path.size();
        }
        std::string part = path.substr(pos, next - pos);
        if (!part.empty() && part != ".") {
            if (!out.empty() || absolute) {
                out += '/';
            }
            out += part;
        }
        pos = next + 1;
    }
    // Only separators and "." parts were seen: "///" gives "/" and "./." gives ".".
    if (out.empty()) {
        out = absolute ? "/" : ".";
    }
    return out;
}

bool ComparePath::IsSameOrBelow(const std::string& path, const std::string& parent)
{
    if (parent.empty() || path.size() < parent.size() || path.compare(0, parent.size(), parent) != 0) {
        return false;
    }
    if (path.size() == parent.size()) {
        return true;
    }
    // The prefix must end at a component: "/data2" against "/data" gives false because path[5] is
    // '2'; a parent of "/" already ends in a slash.
    return parent == "/" || path[parent.size()] == '/';
}

std::string ComparePath::Parent(const std::string& path)
{
    if (path.empty() || path == "/") {
        return std::string();
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int ComparePath::Check(const char* parent, const char* path)
{
    std::string detail = std::string(parent ? parent : "(null)") + " " + (path ? path : "(null)");
    if (CallPoints::Instance().Enter("ComparePath::Check", detail)) {
        return COMPARE_PATH_ERROR;
    }
    if (parent == nullptr || path == nullptr) {
        return COMPARE_PATH_ERROR;
    }
    std::string a = Normalize(parent);
    std::string b = Normalize(path);
    if (a.empty() || b.empty()) {
        return COMPARE_PATH_UNRELATED;
    }
    if (a == b) {
        return COMPARE_PATH_SAME;
    }
    // When b lies below a, the path is the child; in the reverse case the parent lies below the
    // path.
    if (IsSameOrBelow(b, a)) {
        return COMPARE_PATH_CHILD;
    }
    if (IsSameOrBelow(a, b)) {
        return COMPARE_PATH_PARENT;
    }
    return COMPARE_PATH_UNRELATED;
}
