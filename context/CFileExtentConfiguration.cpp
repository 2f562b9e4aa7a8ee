/*
 * Builds, resets and compares a file-extent configuration. Equality checks all seven members,
 * including the two that Reset leaves alone, so configurations differing only there compare
 * unequal.
 */
#include "CFileExtentConfiguration.h"

#include <tuple>

namespace FILEASEXTENTSAPI {

CFileExtentConfiguration::CFileExtentConfiguration()
    : m_bEnabled(false), m_bACLOnly(false), m_ThresholdFileSize(0), m_ExtentSize(0), m_nReserved(3), m_bReserved(false)
{
}

void CFileExtentConfiguration::Reset()
{
    m_bEnabled = false;
    m_bACLOnly = false;
    m_Text.clear();
    m_ThresholdFileSize = 0;
    m_ExtentSize = 0;
}

bool CFileExtentConfiguration::operator==(const CFileExtentConfiguration& o) const
{
    return std::tie(m_bEnabled, m_bACLOnly, m_Text, m_ThresholdFileSize, m_ExtentSize, m_nReserved, m_bReserved) ==
           std::tie(o.m_bEnabled, o.m_bACLOnly, o.m_Text, o.m_ThresholdFileSize, o.m_ExtentSize, o.m_nReserved,
                    o.m_bReserved);
}

}  // namespace FILEASEXTENTSAPI
