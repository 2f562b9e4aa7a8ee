#include "platform/os/FXFile.h"

#include <cerrno>

#include "platform/os/FXPath.h"
#include "platform/os/TempFsUTF.h"

FXFile::CFileData::CFileData(const std::string& text, FileNameMode mode, struct stat* st)
    : m_InfoState(0), m_Errno(0), m_NameMode(mode), m_Flag(false)
{
    memset(&m_Stat, 0, sizeof(m_Stat));
    if (mode == Directory) {
        m_Directory = text;
    } else if (mode == FullPath) {
        if (text == "/") {
            m_Name = "/";
        } else {
            FXPath::SplitParentPath(text, m_Directory, m_Name);
        }
        if (st != nullptr) {
            m_Stat = *st;
            m_InfoState = 1;
        }
    }
}

std::string FXFile::CFileData::path() const
{
    if (m_NameMode == Directory) {
        return m_Directory;
    }
    std::string full = m_Directory;
    FXPath::Append(full, m_Name, 0);
    return full;
}

void FXFile::CFileData::getFileInfo() const
{
    if (m_InfoState != 0) {
        return;
    }
    std::string examined = path();
    if (lstat_utf(examined.c_str(), &m_Stat) == 0) {
        m_Errno = 0;
        m_InfoState = 1;
    } else {
        m_Errno = errno;
        memset(&m_Stat, 0, sizeof(m_Stat));
        m_InfoState = -1;
    }
}

bool FXFile::CFileData::isDirectory() const
{
    getFileInfo();
    return (m_Stat.st_mode & S_IFMT) == S_IFDIR;
}

bool FXFile::CFileData::isRegularFile() const
{
    getFileInfo();
    return (m_Stat.st_mode & S_IFMT) == S_IFREG;
}

const struct stat* FXFile::CFileData::getRawData() const
{
    getFileInfo();
    return &m_Stat;
}

bool FXFile::IsVolumeUnc(const std::string& path)
{
    if (path.size() < 3) {
        return false;
    }
    const bool slashes = path[0] == '/' && path[1] == '/';
    const bool backslashes = path[0] == '\\' && path[1] == '\\';
    return (slashes || backslashes) && path[2] != '/' && path[2] != '\\';
}
