/*
 * Fills a filter-query result by copying each added text into its own shared const string,
 * appended at the end.
 */
#include "platform/management/BackupContent.h"

BackupContent::BackupContent() {}

BackupContent::~BackupContent() {}

void BackupContent::add(const std::string& text)
{
    m_List.push_back(boost::shared_ptr<const std::string>(new std::string(text)));
}

void BackupContent::clear() { m_List.clear(); }
