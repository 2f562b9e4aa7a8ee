// The line collector: the callback that the subclient-configuration loader (FSSubclientConf)
// fills with a subclient's content or nodirs lines, in the order it delivers them.
//
// What holds:
//   - putLine keeps a copy of every non-empty line; a null or empty line answers -1 and is not
//     kept. With an echo stream the line is also written to it ("%s\n") and putLine answers what
//     that write answers; without one it answers 0;
//   - the echo stream belongs to the caller: the collector never closes it;
//   - GetLines gives the lines themselves, in arrival order, for callers that copy them into a
//     content list.
// Single-threaded, like the loader that drives it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/management/FSCallback.h"

class CsFileSystemSnapShotFilterFile : public FSCallback {
public:
    explicit CsFileSystemSnapShotFilterFile(FILE* echo);
    ~CsFileSystemSnapShotFilterFile() override;

    int putLine(const char* line) override;

    int getNumLines() const { return static_cast<int>(m_Lines.size()); }
    void ClearVector() { m_Lines.clear(); }
    std::vector<std::string>& GetLines() { return m_Lines; }
    const std::vector<std::string>& GetLines() const { return m_Lines; }

private:
    FILE* m_pEcho;
    std::vector<std::string> m_Lines;
};
