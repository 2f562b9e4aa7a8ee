// File helpers; CFileData examines one file, once, with lstat.
#pragma once

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/core/CYqError.h"

class FXFile {
public:
    // A UNC volume path: two leading slashes or two leading backslashes, then a server name.
    static bool IsVolumeUnc(const std::string& path);

    // Copies the regular file `source` onto `destination`, which is created for the owner only
    // or emptied first (`flags` is 0: an existing file is replaced). Neither path is followed
    // when it is a symbolic link; a source that is not a regular file fails with code 22 and
    // changes nothing; a failure while writing leaves no partial destination behind. Errors
    // carry the errno. Call point "FXFile::ZTCopyFile" (detail: both paths).
    static CYqError ZTCopyFile(const std::string& source, const std::string& destination, unsigned int flags);

    class CFileData {
    public:
        enum FileNameMode { Directory = 0, FullPath = 1 };

        // Mode 1: the text is a full path, split into directory and name ("/" gives the name "/"
        // and an empty directory); a given stat record is taken as the examination. Mode 0: the
        // text is a directory, and the directory itself is what getFileInfo examines.
        CFileData(const std::string& text, FileNameMode mode, struct stat* st = nullptr);
        ~CFileData() {}

        // Examines the file at most once; a failure is not retried.
        void getFileInfo() const;
        bool isDirectory() const;
        bool isRegularFile() const;
        const struct stat* getRawData() const;

        const std::string& name() const { return m_Name; }
        const std::string& directory() const { return m_Directory; }
        int infoState() const { return m_InfoState; }
        int error() const { return m_Errno; }
        std::string path() const;

    private:
        std::string m_Name;
        std::string m_Directory;
        mutable int m_InfoState;
        mutable struct stat m_Stat;
        mutable int m_Errno;
        FileNameMode m_NameMode;
    };
};
