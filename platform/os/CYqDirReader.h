// Reads the entries of one directory, one at a time, for a caller that acts on each entry by
// descriptor (fstatat, openat, unlinkat with Fd()).
//
// What holds:
//   - Open opens the directory without following a symbolic link: a link given as the directory
//     fails with ELOOP, anything but a directory with ENOTDIR;
//   - Next gives the next name; "." and ".." are never given. At the end of the listing it sets
//     `end` and returns success. A failed read returns its error (errno-style) and leaves `end`
//     false: the reader cannot say where it stands, so the caller stops there; no name is given
//     again;
//   - a reader that is not open answers every Next with EBADF.
// Call points: "CYqDirReader::Open" (detail: the path; an injected failure opens nothing),
// "CYqDirReader::Next" (detail: the path; an injected failure is a failed read).
#pragma once

#include <dirent.h>
#include <string>

#include "platform/core/CYqError.h"

class CYqDirReader {
public:
    CYqDirReader() {}
    ~CYqDirReader();

    CYqDirReader(const CYqDirReader&) = delete;
    CYqDirReader& operator=(const CYqDirReader&) = delete;

    CYqError Open(const std::string& path);
    CYqError Next(std::string& name, bool& end);
    void Close();

    // The open directory's descriptor, -1 when not open. It stays owned by the reader.
    int Fd() const;

private:
    std::string m_Path;
    DIR* m_Dir = nullptr;
};
