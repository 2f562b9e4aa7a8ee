// The status of one path as lstat gave it: the path text and its whole stat record. A plain value:
// copies carry both; no call points.
#pragma once

#include <string>
#include <sys/stat.h>

class CFileStat {
public:
    CFileStat() : m_stat() {}
    explicit CFileStat(const std::string& path) : m_path(path), m_stat() {}

    std::string m_path;
    struct stat m_stat;
};
