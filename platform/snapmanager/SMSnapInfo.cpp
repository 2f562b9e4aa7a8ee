/*
 * Gives the snapshot record a default of id, statuses, code and time all 0, and field-by-field
 * equality.
 */
#include "platform/snapmanager/SMSnapInfo.h"

#include <tuple>

SMSnapInfo::SMSnapInfo() : m_SMSnapId(0), m_SnapStatus(0), m_Status(0), m_ErrorCode(0), m_CreationTime(0) {}

bool SMSnapInfo::operator==(const SMSnapInfo& other) const
{
    // Both tie lists must name the same nine members in the same order; a member left out is
    // ignored by ==.
    return std::tie(m_SMSnapId, m_SnapStatus, m_Status, m_ErrorCode, m_ErrorText, m_UniqueIdentifier,
                    m_SnapSourceDevice, m_MountPath, m_CreationTime) ==
           std::tie(other.m_SMSnapId, other.m_SnapStatus, other.m_Status, other.m_ErrorCode, other.m_ErrorText,
                    other.m_UniqueIdentifier, other.m_SnapSourceDevice, other.m_MountPath, other.m_CreationTime);
}
