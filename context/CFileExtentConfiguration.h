// The file-extent backup settings of a subclient: whether large files are backed up as a
// series of extents, and the sizes that govern it.
//
// What holds: a new configuration and one after Reset are disabled, not ACL-only, with empty
// text and both sizes 0; Reset leaves the last two members alone. Copies are member-wise.
#pragma once

#include <string>

namespace FILEASEXTENTSAPI {

class CFileExtentConfiguration {
public:
    CFileExtentConfiguration();

    void Reset();

    bool operator==(const CFileExtentConfiguration& other) const;
    bool operator!=(const CFileExtentConfiguration& other) const { return !(*this == other); }

    bool m_bEnabled;
    bool m_bACLOnly;                        // only access-control information is backed up
    std::string m_Text;                     // carried into the subclient properties file
    unsigned long long m_ThresholdFileSize; // bytes: files of at least this size go as extents
    unsigned long long m_ExtentSize;        // bytes
    int m_nReserved;                        // 3; nothing reads it
    bool m_bReserved;                       // false; nothing reads it
};

}  // namespace FILEASEXTENTSAPI
