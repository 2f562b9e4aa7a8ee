/*
 * Implements reset, volume-id bookkeeping and equality. m_IdCounts and m_nLargestId form a cache
 * that addVolume keeps current. Any mutable access to m_Volumes marks the cache stale through
 * m_bIdsCounted, and the next addVolume counts again before it assigns an id.
 */
#include "platform/snapmanager/SMVolSnapInfo.h"

#include <algorithm>
#include <tuple>

SMVolSnapInfo::SMVolSnapInfo()
{
    ResetParameters();
    ResetOutcome();
}

void SMVolSnapInfo::ResetParameters()
{
    m_JobId = 0;
    m_SnapJobId = 0;
    m_SourceClientId = 0;
    m_AppTypeId = 0;
    m_SnapShotEngineId = 0;
    m_CopyParamType = 0;
    m_CopyParam = 0;
    m_ReserveField1 = 0;
    m_OpMode = SMOPMODE_NONE;
    m_SnapActionFlags = 0;
    m_SnapActionFlagsEx = 0;
    m_RetrieveValidFlags = 0;
}

void SMVolSnapInfo::ResetOutcome()
{
    m_Volumes.clear();
    m_IdCounts.clear();
    m_nLargestId = 0;
    // An empty list has nothing to count, so the cache is valid at once.
    m_bIdsCounted = true;
    m_Snaps.clear();
    m_Map.clear();
    m_Status = 0;
    m_ErrorText.clear();
    m_ControlHostId = 0;
}

void SMVolSnapInfo::reset(int how)
{
    ResetOutcome();
    // Any value other than SMRESET_KEEP_PARAMETERS also clears the parameters, not only
    // SMRESET_ALL.
    if (how != SMRESET_KEEP_PARAMETERS) {
        ResetParameters();
    }
}

void SMVolSnapInfo::CountIds()
{
    m_IdCounts.clear();
    m_nLargestId = 0;
    // Duplicates added with assignId false give a count above 1. Because the largest starts at 0,
    // negative ids never raise it.
    for (const SMVolumeInfo& existing : m_Volumes) {
        ++m_IdCounts[existing.getSMVolumeId()];
        m_nLargestId = std::max(m_nLargestId, existing.getSMVolumeId());
    }
    m_bIdsCounted = true;
}

int SMVolSnapInfo::addVolume(const SMVolumeInfo& volume, bool assignId)
{
    if (!m_bIdsCounted) {
        CountIds();
    }
    SMVolumeInfo added(volume);
    if (assignId) {
        // Example: with ids 1, 2 and 5 present, a volume with id 3 keeps 3, while one with 2, 0 or
        // -4 gets 6.
        const bool taken = m_IdCounts.count(volume.getSMVolumeId()) != 0;
        if (volume.getSMVolumeId() <= 0 || taken) {
            added.setSMVolumeId(m_nLargestId + 1);
        }
    }
    m_Volumes.push_back(added);
    // Updating the cache here keeps it valid, so adding volumes in a row needs no recount.
    ++m_IdCounts[added.getSMVolumeId()];
    m_nLargestId = std::max(m_nLargestId, added.getSMVolumeId());
    return added.getSMVolumeId();
}

bool SMVolSnapInfo::deleteVolume(const int& volumeId)
{
    // The id is copied first: the caller may pass a reference into the list itself.
    const int id = volumeId;
    // The cache is marked stale rather than adjusted. The next addVolume counts the remaining
    // volumes, so the largest id can drop.
    m_bIdsCounted = false;
    size_t before = m_Volumes.size();
    m_Volumes.remove_if([id](const SMVolumeInfo& v) { return v.getSMVolumeId() == id; });
    // Map entries naming the id are removed even when no volume had it, and false is still
    // returned.
    m_Map.remove_if([id](const SMVolSnapMapInfo& m) { return m.getSMVolumeId() == id; });
    return m_Volumes.size() != before;
}

SMVolumeInfo* SMVolSnapInfo::findVolume(int volumeId)
{
    // The cache is marked stale because the returned pointer lets the caller change the volume's
    // id.
    m_bIdsCounted = false;
    for (SMVolumeInfo& volume : m_Volumes) {
        if (volume.getSMVolumeId() == volumeId) {
            return &volume;
        }
    }
    return nullptr;
}

void SMVolSnapInfo::addSnap(const SMSnapInfo& snap) { m_Snaps.push_back(snap); }

SMSnapInfo* SMVolSnapInfo::findSnap(int snapId)
{
    for (SMSnapInfo& snap : m_Snaps) {
        if (snap.getSMSnapId() == snapId) {
            return &snap;
        }
    }
    return nullptr;
}

void SMVolSnapInfo::addVolSnapMap(const SMVolSnapMapInfo& entry) { m_Map.push_back(entry); }

// The id cache is left out, so records with the same contents compare equal whatever the state of
// their caches. The lists compare in order.
bool SMVolSnapInfo::operator==(const SMVolSnapInfo& o) const
{
    return std::tie(m_Volumes, m_Snaps, m_Map, m_Status, m_ErrorText, m_ControlHostId, m_JobId, m_SnapJobId,
                    m_SourceClientId, m_AppTypeId, m_SnapShotEngineId, m_CopyParamType, m_CopyParam,
                    m_ReserveField1, m_OpMode, m_SnapActionFlags, m_SnapActionFlagsEx, m_RetrieveValidFlags) ==
           std::tie(o.m_Volumes, o.m_Snaps, o.m_Map, o.m_Status, o.m_ErrorText, o.m_ControlHostId, o.m_JobId,
                    o.m_SnapJobId, o.m_SourceClientId, o.m_AppTypeId, o.m_SnapShotEngineId, o.m_CopyParamType,
                    o.m_CopyParam, o.m_ReserveField1, o.m_OpMode, o.m_SnapActionFlags, o.m_SnapActionFlagsEx,
                    o.m_RetrieveValidFlags);
}
