// The snapshot manager's record of one snapshot operation: the request parameters, the volumes,
// the snapshots and the volume-to-snapshot map. The caller fills the parameters and volumes and
// hands the record to the snapshot manager client, which reads it and fills in snapshots, map,
// statuses and the control host.
//
// What holds:
//   - a plain value: copies are independent (deep), == compares everything;
//   - a default-constructed record is empty: no volumes, snapshots or map entries, every number
//     0, op mode SMOPMODE_NONE, empty error text;
//   - the three lists keep insertion order; their iterators are mutable (callers change
//     elements in place) and stay valid when other elements are added or deleted;
//   - SM volume ids are unique within a record when volumes are added with assignId true: a
//     volume whose id is 0 or already taken gets the next free id (largest + 1); one whose id is
//     free keeps it (a copy from another record keeps its name). Adding N volumes in a row costs
//     time in proportion to N: the record counts its ids, and counts them again at the next
//     addVolume after any mutable access to its volumes (non-const iterators, findVolume,
//     deleteVolume). An id changed later through a reference kept from before that addVolume
//     is not seen;
//   - deleteVolume removes every volume with the id and the map entries that name it; snapshots
//     stay (one snapshot may cover several volumes);
//   - reset(SMRESET_ALL) gives back the default-constructed record; reset(SMRESET_KEEP_PARAMETERS)
//     drops lists, statuses and control host but keeps the request parameters.
// A record, not a service: no call points; not thread-safe.
#pragma once

#include <boost/shared_ptr.hpp>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/snapmanager/SMSnapInfo.h"
#include "platform/snapmanager/SMVolSnapMapInfo.h"
#include "platform/snapmanager/SMVolumeInfo.h"

// How the snapshot manager is to run the next operation on the record. Callers set 1 before a
// prepare and 3 before a create or a delete (the direct engine also before its prepare).
enum SMOpMode : int {
    SMOPMODE_NONE = 0,
    SMOPMODE_PREPARE = 1,
    SMOPMODE_EXECUTE = 3,
};

// Arguments of reset().
enum {
    SMRESET_ALL = 0,
    SMRESET_KEEP_PARAMETERS = 1,
};

// Extended snap action flags (getSnapActionFlagsEx), 64-bit: the operation may end with some
// snapshots failed; the per-snapshot statuses then tell which.
const unsigned long long VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP = 0x400000000ULL;

// Overall status of a create that ended with some snapshots created and some failed.
const int SMVOLSNAP_STATUS_PARTIAL_SUCCESS = 60501;

class SMVolSnapInfo {
public:
    typedef std::list<SMVolumeInfo> SMVolumeList;
    typedef std::list<SMSnapInfo> SMSnapList;
    typedef std::list<SMVolSnapMapInfo> SMVolSnapMapList;

    SMVolSnapInfo();

    // Volumes. Returns the SM volume id the volume has in this record.
    int addVolume(const SMVolumeInfo& volume, bool assignId);
    // Removes every volume with this id and its map entries; true when a volume was removed.
    bool deleteVolume(const int& volumeId);
    SMVolumeList::iterator volumeListBegin()
    {
        m_bIdsCounted = false;
        return m_Volumes.begin();
    }
    SMVolumeList::iterator volumeListEnd()
    {
        m_bIdsCounted = false;
        return m_Volumes.end();
    }
    SMVolumeList::const_iterator volumeListBegin() const { return m_Volumes.begin(); }
    SMVolumeList::const_iterator volumeListEnd() const { return m_Volumes.end(); }
    size_t numOfVolumes() const { return m_Volumes.size(); }
    // The first volume with the id, or null.
    SMVolumeInfo* findVolume(int volumeId);

    // Snapshots, as the snapshot manager reports them.
    void addSnap(const SMSnapInfo& snap);
    SMSnapList::iterator snapListBegin() { return m_Snaps.begin(); }
    SMSnapList::iterator snapListEnd() { return m_Snaps.end(); }
    SMSnapList::const_iterator snapListBegin() const { return m_Snaps.begin(); }
    SMSnapList::const_iterator snapListEnd() const { return m_Snaps.end(); }
    size_t numOfSnap() const { return m_Snaps.size(); }
    SMSnapInfo* findSnap(int snapId);

    // Volume-to-snapshot map.
    void addVolSnapMap(const SMVolSnapMapInfo& entry);
    SMVolSnapMapList::iterator volSnapMapListBegin() { return m_Map.begin(); }
    SMVolSnapMapList::iterator volSnapMapListEnd() { return m_Map.end(); }
    SMVolSnapMapList::const_iterator volSnapMapListBegin() const { return m_Map.begin(); }
    SMVolSnapMapList::const_iterator volSnapMapListEnd() const { return m_Map.end(); }
    size_t numOfVolSnapMap() const { return m_Map.size(); }

    void reset(int how);

    // Outcome of the last operation: 0 done, SMVOLSNAP_STATUS_PARTIAL_SUCCESS, or an error code
    // with its text.
    int getStatus() const { return m_Status; }
    void setStatus(int status) { m_Status = status; }
    const std::string& getErrorText() const { return m_ErrorText; }
    void setErrorText(const std::string& text) { m_ErrorText = text; }
    // The array control host that holds the snapshots.
    int getControlHostId() const { return m_ControlHostId; }
    void setControlHostId(int id) { m_ControlHostId = id; }

    // Request parameters.
    long long getJobId() const { return m_JobId; }
    void setJobId(long long id) { m_JobId = id; }
    long long getSnapJobId() const { return m_SnapJobId; }
    void setSnapJobId(long long id) { m_SnapJobId = id; }
    long long getSourceClientId() const { return m_SourceClientId; }
    void setSourceClientId(long long id) { m_SourceClientId = id; }
    long long getAppTypeId() const { return m_AppTypeId; }
    void setAppTypeId(long long id) { m_AppTypeId = id; }
    int getSnapShotEngineId() const { return m_SnapShotEngineId; }
    void setSnapShotEngineId(int id) { m_SnapShotEngineId = id; }
    int getCopyParamType() const { return m_CopyParamType; }
    void setCopyParamType(int type) { m_CopyParamType = type; }
    long long getCopyParam() const { return m_CopyParam; }
    void setCopyParam(long long value) { m_CopyParam = value; }
    int getReserveField1() const { return m_ReserveField1; }
    void setReserveField1(int value) { m_ReserveField1 = value; }
    SMOpMode getOpMode() const { return m_OpMode; }
    void setOpMode(SMOpMode mode) { m_OpMode = mode; }
    int getSnapActionFlags() const { return m_SnapActionFlags; }
    void setSnapActionFlags(int flags) { m_SnapActionFlags = flags; }
    unsigned long long getSnapActionFlagsEx() const { return m_SnapActionFlagsEx; }
    void setSnapActionFlagsEx(unsigned long long flags) { m_SnapActionFlagsEx = flags; }
    int getRetrieveValidFlags() const { return m_RetrieveValidFlags; }
    void setRetrieveValidFlags(int flags) { m_RetrieveValidFlags = flags; }

    bool operator==(const SMVolSnapInfo& other) const;
    bool operator!=(const SMVolSnapInfo& other) const { return !(*this == other); }

private:
    void ResetParameters();
    void ResetOutcome();
    void CountIds();

    SMVolumeList m_Volumes;
    SMSnapList m_Snaps;
    SMVolSnapMapList m_Map;
    int m_Status;
    std::string m_ErrorText;
    int m_ControlHostId;
    long long m_JobId;
    long long m_SnapJobId;
    long long m_SourceClientId;
    long long m_AppTypeId;
    int m_SnapShotEngineId;
    int m_CopyParamType;
    long long m_CopyParam;
    int m_ReserveField1;
    SMOpMode m_OpMode;
    int m_SnapActionFlags;
    unsigned long long m_SnapActionFlagsEx;
    int m_RetrieveValidFlags;

    // The ids of m_Volumes, how many volumes have each, and the largest (at least 0); valid while
    // m_bIdsCounted.
    std::unordered_map<int, unsigned int> m_IdCounts;
    int m_nLargestId = 0;
    bool m_bIdsCounted = true;
};

typedef boost::shared_ptr<SMVolSnapInfo> SMVolSnapInfoPtr;
