/*
 * Gives the volume record a default with its fifteen numeric members set to 0, and an equality
 * that compares the 23 values Fields gathers through the getters.
 */
#include "platform/snapmanager/SMVolumeInfo.h"

#include <tuple>

SMVolumeInfo::SMVolumeInfo()
    : m_SMVolumeId(0),
      m_VolumeFlags(0),
      m_VolumeFlagsEx(0),
      m_ArchFileId(0),
      m_CopyId(0),
      m_GroupId(0),
      m_JobId(0),
      m_TarnholdId(0),
      m_AppId(0),
      m_AppTypeId(0),
      m_SourceClientId(0),
      m_OriginClientId(0),
      m_MountHostId(0),
      m_MountStatus(0),
      m_PruneFlags(0)
{
}

namespace {
// make_tuple copies each value, strings included, so each == builds two full tuples. A member not
// listed here is ignored by ==.
auto Fields(const SMVolumeInfo& v)
{
    return std::make_tuple(v.getSMVolumeId(), v.getSourcePath(), v.getSourceDevice(), v.getSourceGUID(),
                           v.getOriginalSourcePath(), v.getRepBasePath(), v.getRepRelativePath(),
                           v.getMountOptions(), v.getReserveFieldStr(), v.getVolumeFlags(), v.getVolumeFlagsEx(),
                           v.getArchFileId(), v.getCopyId(), v.getGroupId(), v.getJobId(), v.getTarnholdId(),
                           v.getAppId(), v.getAppTypeId(), v.getSourceClientId(), v.getOriginClientId(),
                           v.getMountHostId(), v.getMountStatus(), v.getPruneFlags());
}
}  // namespace

bool SMVolumeInfo::operator==(const SMVolumeInfo& other) const
{
    return Fields(*this) == Fields(other);
}
