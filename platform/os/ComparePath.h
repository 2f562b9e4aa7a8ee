// How two UNIX paths relate, compared by their components.
//
// What holds:
//   - paths are compared exactly (case counts) after lexical normalisation: repeated "/" are
//     one, "." components are dropped, a trailing "/" is ignored; ".." is kept as a name, since
//     resolving it without the file system could name another directory;
//   - a path lies below another only at a component boundary: "/data/a" lies below "/data",
//     "/data2" does not, and "/" holds every other absolute path;
//   - Check is a call point ("ComparePath::Check"); a scripted failure answers
//     COMPARE_PATH_ERROR, as does a null argument.
#pragma once

#include <string>

enum {
    COMPARE_PATH_ERROR = -1,
    COMPARE_PATH_UNRELATED = 0,
    COMPARE_PATH_SAME = 1,
    COMPARE_PATH_CHILD = 2,   // the path lies below the parent
    COMPARE_PATH_PARENT = 3,  // the parent lies below the path
};

class ComparePath {
public:
    static int Check(const char* parent, const char* path);

    // The lexical normal form used by every comparison above; "" stays "".
    static std::string Normalize(const std::string& path);
    // True when `path` is `parent` or lies below it, both already normalised. No call point: a
    // pure helper for stand-ins and indexes that compare many paths.
    static bool IsSameOrBelow(const std::string& path, const std::string& parent);
    // The normalised parent of a normalised path: "/a/b" gives "/a", "/a" gives "/", "a/b" gives
    // "a"; "/" and a single relative name give "".
    static std::string Parent(const std::string& path);
};
