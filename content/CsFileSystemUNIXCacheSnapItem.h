// One part of an InterSystems Cache installation, given as a description line of three tokens
// separated by "|", each a key, "=" and a value:
//     CATEGORY=DB|NAME=USER|DIRECTORY=/cache/mgr/user
// Keys are matched without case at the start of a token and may come in any order; a value is
// the text after the key's "=" up to the next "=", trimmed of white space. The item then is the
// UNIX item of the directory: its content form is the mount point that holds it. Type stays 7.
#pragma once

#include "CsFileSystemUNIXSnapItem.h"

class CsFileSystemUNIXCacheSnapItem : public CsFileSystemUNIXSnapItem {
public:
    CsFileSystemUNIXCacheSnapItem();

    // A malformed line fails the item here, with the raw form set.
    CYqError DiscoverType(const std::string& line, int& type) override;
    CYqError NormalizeItem(std::string& text) override;

    // Fails with code 1 "Failed to split Item [%s]" unless the line has exactly three tokens,
    // and with "Failed to split option [%s] in arguments [%s]" for a recognised key without a
    // value. Empty tokens and unknown keys are passed over; a key the line lacks leaves its
    // output unchanged; a key given twice keeps its last value.
    CYqError ParseUNIXCacheSnapItem(const std::string& line, std::string& category, std::string& name,
                                    std::string& directory);

    const std::string& GetCategory() const { return m_strCategory; }
    const std::string& GetName() const { return m_strName; }

private:
    std::string m_strCategory;
    std::string m_strName;
};
