// One entry of a request's volume-to-snapshot map: this snapshot was taken of this volume.
// A volume may have several snapshots and a snapshot may cover several volumes, so the map is a
// list of pairs, not a lookup table. A plain value; a record, not a service: no call points.
#pragma once

class SMVolSnapMapInfo {
public:
    SMVolSnapMapInfo() : m_SMVolumeId(0), m_SMSnapId(0) {}
    SMVolSnapMapInfo(int volumeId, int snapId) : m_SMVolumeId(volumeId), m_SMSnapId(snapId) {}

    int getSMVolumeId() const { return m_SMVolumeId; }
    void setSMVolumeId(int id) { m_SMVolumeId = id; }
    int getSMSnapId() const { return m_SMSnapId; }
    void setSMSnapId(int id) { m_SMSnapId = id; }

    bool operator==(const SMVolSnapMapInfo& other) const
    {
        return m_SMVolumeId == other.m_SMVolumeId && m_SMSnapId == other.m_SMSnapId;
    }
    bool operator!=(const SMVolSnapMapInfo& other) const { return !(*this == other); }

private:
    int m_SMVolumeId;
    int m_SMSnapId;
};
