// A path of the local file system, with the two questions the engine asks of one.
//
// What holds:
//   - Append joins a directory and an entry name with exactly one "/" between them; an empty
//     directory gives the name itself. Pure; no call point;
//   - IsDirectory is true when the path names an existing directory, following symbolic links
//     (a link to a directory counts). Call point "CYqPath::IsDirectory" (detail: the path); a
//     scripted failure answers false.
#pragma once

#include <string>

class CYqPath {
public:
    explicit CYqPath(const char* path);

    static std::string Append(const char* directory, const char* name);

    bool IsDirectory() const;
    const std::string& AsString() const { return m_Path; }

private:
    std::string m_Path;
};
