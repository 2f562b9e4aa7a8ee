// One volume of a snapshot manager request (SMVolSnapInfo): what is snapped, for which job and
// archive file, and how the snapshot manager is to treat it.
//
// What holds:
//   - a plain value: copies are independent, == compares every field;
//   - a setter replaces the whole value (flags are not ORed: a caller that adds bits reads the
//     flags first);
//   - a default-constructed volume has empty texts and every number 0;
//   - the SM volume id names the volume inside its request; the request gives it out when the
//     volume is added (SMVolSnapInfo::addVolume) and map entries refer to it.
// A record, not a service: no call points; not thread-safe.
#pragma once

#include <string>

// Extended volume flags (getVolumeFlagsEx), 64-bit.
const unsigned long long ZTSM_VOLUMEFLAGS_NAS_NFS_EXPORT = 0x80000000ULL;
const unsigned long long ZTSM_VOLUMEFLAGS_USE_SNAP_FOLDER_FOR_MOUNT = 0x200000000ULL;

class SMVolumeInfo {
public:
    SMVolumeInfo();

    int getSMVolumeId() const { return m_SMVolumeId; }
    void setSMVolumeId(int id) { m_SMVolumeId = id; }

    // The mount point (or share path) that is snapped.
    const std::string& getSourcePath() const { return m_SourcePath; }
    void setSourcePath(const std::string& path) { m_SourcePath = path; }
    const std::string& getSourceDevice() const { return m_SourceDevice; }
    void setSourceDevice(const std::string& device) { m_SourceDevice = device; }
    const std::string& getSourceGUID() const { return m_SourceGUID; }
    void setSourceGUID(const std::string& guid) { m_SourceGUID = guid; }
    const std::string& getOriginalSourcePath() const { return m_OriginalSourcePath; }
    void setOriginalSourcePath(const std::string& path) { m_OriginalSourcePath = path; }
    const std::string& getRepBasePath() const { return m_RepBasePath; }
    void setRepBasePath(const std::string& path) { m_RepBasePath = path; }
    const std::string& getRepRelativePath() const { return m_RepRelativePath; }
    void setRepRelativePath(const std::string& path) { m_RepRelativePath = path; }
    // "<file system type>:<mount options>", as the volume is mounted.
    const std::string& getMountOptions() const { return m_MountOptions; }
    void setMountOptions(const std::string& options) { m_MountOptions = options; }
    // Free text the caller keeps with the volume (the NAS backup keeps the auto-mount directory).
    const std::string& getReserveFieldStr() const { return m_ReserveFieldStr; }
    void setReserveFieldStr(const std::string& text) { m_ReserveFieldStr = text; }

    int getVolumeFlags() const { return m_VolumeFlags; }
    void setVolumeFlags(int flags) { m_VolumeFlags = flags; }
    unsigned long long getVolumeFlagsEx() const { return m_VolumeFlagsEx; }
    void setVolumeFlagsEx(unsigned long long flags) { m_VolumeFlagsEx = flags; }

    long long getArchFileId() const { return m_ArchFileId; }
    void setArchFileId(long long id) { m_ArchFileId = id; }
    int getCopyId() const { return m_CopyId; }
    void setCopyId(int id) { m_CopyId = id; }
    int getGroupId() const { return m_GroupId; }
    void setGroupId(int id) { m_GroupId = id; }
    long long getJobId() const { return m_JobId; }
    void setJobId(long long id) { m_JobId = id; }
    long long getTarnholdId() const { return m_TarnholdId; }
    void setTarnholdId(long long id) { m_TarnholdId = id; }
    long long getAppId() const { return m_AppId; }
    void setAppId(long long id) { m_AppId = id; }
    long long getAppTypeId() const { return m_AppTypeId; }
    void setAppTypeId(long long id) { m_AppTypeId = id; }
    long long getSourceClientId() const { return m_SourceClientId; }
    void setSourceClientId(long long id) { m_SourceClientId = id; }
    long long getOriginClientId() const { return m_OriginClientId; }
    void setOriginClientId(long long id) { m_OriginClientId = id; }
    long long getMountHostId() const { return m_MountHostId; }
    void setMountHostId(long long id) { m_MountHostId = id; }
    int getMountStatus() const { return m_MountStatus; }
    void setMountStatus(int status) { m_MountStatus = status; }
    int getPruneFlags() const { return m_PruneFlags; }
    void setPruneFlags(int flags) { m_PruneFlags = flags; }

    bool operator==(const SMVolumeInfo& other) const;
    bool operator!=(const SMVolumeInfo& other) const { return !(*this == other); }

private:
    int m_SMVolumeId;
    std::string m_SourcePath;
    std::string m_SourceDevice;
    std::string m_SourceGUID;
    std::string m_OriginalSourcePath;
    std::string m_RepBasePath;
    std::string m_RepRelativePath;
    std::string m_MountOptions;
    std::string m_ReserveFieldStr;
    int m_VolumeFlags;
    unsigned long long m_VolumeFlagsEx;
    long long m_ArchFileId;
    int m_CopyId;
    int m_GroupId;
    long long m_JobId;
    long long m_TarnholdId;
    long long m_AppId;
    long long m_AppTypeId;
    long long m_SourceClientId;
    long long m_OriginClientId;
    long long m_MountHostId;
    int m_MountStatus;
    int m_PruneFlags;
};
