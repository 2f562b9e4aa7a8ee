// One backup path of a job as the browse index records it: the content item's raw, intermediate
// and content texts, optionally the status of its mount path after the snapshot, and whether the
// path belongs to content migrated into the index (taken as it stands, with no mount path looked
// up for it; false unless set). A plain value; the index senders take a list of them.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "platform/index/CFileStat.h"

class CBackupPathInfo {
public:
    CBackupPathInfo(const std::string& raw, const std::string& intermediate, const std::string& content)
        : m_Raw(raw), m_Intermediate(intermediate), m_Content(content), m_HasStat(false), m_MigrationContent(false)
    {
    }
    CBackupPathInfo(const std::string& raw, const std::string& intermediate, const std::string& content,
                    const CFileStat& postSnapStat)
        : m_Raw(raw),
          m_Intermediate(intermediate),
          m_Content(content),
          m_HasStat(true),
          m_Stat(postSnapStat),
          m_MigrationContent(false)
    {
    }

    const std::string& GetRawPath() const { return m_Raw; }
    const std::string& GetIntermediatePath() const { return m_Intermediate; }
    const std::string& GetContentPath() const { return m_Content; }
    bool HasStat() const { return m_HasStat; }
    const CFileStat& GetStat() const { return m_Stat; }
    void SetMigrationContent(bool migration) { m_MigrationContent = migration; }
    bool IsMigrationContent() const { return m_MigrationContent; }

private:
    std::string m_Raw;
    std::string m_Intermediate;
    std::string m_Content;
    bool m_HasStat;
    CFileStat m_Stat;
    bool m_MigrationContent;
};

typedef std::vector<boost::shared_ptr<CBackupPathInfo>> CBackupPathInfoArray;
