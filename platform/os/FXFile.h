// File helpers; CFileData examines one file, once, with lstat.
#pragma once

#include <cstring>
#include <list>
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

    // Appends to `files` the full path of every regular file in the folder `folder` (an absolute
    // path; anything else fails with EINVAL) whose name matches `pattern`; with `recursive`, of
    // every folder below it too. "*" and "*.*" match every name, with or without a dot; any other
    // pattern is a shell pattern on the name (fnmatch, no flags). What holds:
    //   - the search is a walk of the real folders (CYqDirectory::Walk): names in name order, a
    //     subfolder's files before the names that follow the subfolder;
    //   - no link is followed or taken, whatever it points to; devices, pipes and sockets are no
    //     files; a folder given as a link fails with ELOOP;
    //   - a folder without matching files is success with nothing appended;
    //   - on failure (a missing folder: ENOENT, a file given as the folder: ENOTDIR, a folder that
    //     cannot be read) `files` is as it was. Errors carry the errno and name the folder.
    static CYqError GetMatchingFiles(const std::string& folder, const std::string& pattern,
                                     std::list<std::string>& files, bool recursive);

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
