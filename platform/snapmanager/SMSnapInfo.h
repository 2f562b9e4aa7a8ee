// One snapshot of a snapshot manager request (SMVolSnapInfo), as the snapshot manager reports it.
//
// What holds:
//   - a plain value: copies are independent, == compares every field; setters replace values;
//   - a default-constructed snapshot has id 0, every status and code 0 and empty texts;
//   - getSnapStatus is the snapshot's own state (SMSNAP_STATUS_CREATED once it exists);
//     getStatus, getErrorCode and getErrorText say why an operation on it failed;
//   - the unique identifier is the caller's name for the snapshot, kept as given.
// A record, not a service: no call points; not thread-safe.
#pragma once

#include <string>

// Snapshot state: the snapshot was created.
const int SMSNAP_STATUS_CREATED = 5;
// Error codes of a failed snapshot: the volume is offline, or read-only.
const int SMSNAP_ERROR_VOLUME_OFFLINE = 60531;
const int SMSNAP_ERROR_VOLUME_READ_ONLY = 60532;

class SMSnapInfo {
public:
    SMSnapInfo();

    int getSMSnapId() const { return m_SMSnapId; }
    void setSMSnapId(int id) { m_SMSnapId = id; }
    int getSnapStatus() const { return m_SnapStatus; }
    void setSnapStatus(int status) { m_SnapStatus = status; }
    int getStatus() const { return m_Status; }
    void setStatus(int status) { m_Status = status; }
    int getErrorCode() const { return m_ErrorCode; }
    void setErrorCode(int code) { m_ErrorCode = code; }
    const std::string& getErrorText() const { return m_ErrorText; }
    void setErrorText(const std::string& text) { m_ErrorText = text; }
    const std::string& getUniqueIdentifier() const { return m_UniqueIdentifier; }
    void setUniqueIdentifier(std::string identifier) { m_UniqueIdentifier = std::move(identifier); }
    // The device through which the snapshot is reached (for a ZFS snapshot, pool/fs@name).
    const std::string& getSnapSourceDevice() const { return m_SnapSourceDevice; }
    void setSnapSourceDevice(const std::string& device) { m_SnapSourceDevice = device; }
    // Where the snapshot is mounted; empty while it is not.
    const std::string& getMountPath() const { return m_MountPath; }
    void setMountPath(const std::string& path) { m_MountPath = path; }
    // Unix seconds; 0 until created.
    long long getCreationTime() const { return m_CreationTime; }
    void setCreationTime(long long seconds) { m_CreationTime = seconds; }

    bool operator==(const SMSnapInfo& other) const;
    bool operator!=(const SMSnapInfo& other) const { return !(*this == other); }

private:
    int m_SMSnapId;
    int m_SnapStatus;
    int m_Status;
    int m_ErrorCode;
    std::string m_ErrorText;
    std::string m_UniqueIdentifier;
    std::string m_SnapSourceDevice;
    std::string m_MountPath;
    long long m_CreationTime;
};
