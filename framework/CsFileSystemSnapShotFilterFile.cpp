/*
 * Keeps each non-empty line the loader delivers and, when given an echo stream, also writes it
 * there and answers that write's result.
 */
#include "CsFileSystemSnapShotFilterFile.h"

CsFileSystemSnapShotFilterFile::CsFileSystemSnapShotFilterFile(FILE* echo) : m_pEcho(echo) {}

CsFileSystemSnapShotFilterFile::~CsFileSystemSnapShotFilterFile() {}

int CsFileSystemSnapShotFilterFile::putLine(const char* line)
{
    if (line == nullptr || *line == '\0') {
        return -1;
    }
    m_Lines.push_back(line);
    if (m_pEcho != nullptr) {
        return fprintf(m_pEcho, "%s\n", line);
    }
    return 0;
}
