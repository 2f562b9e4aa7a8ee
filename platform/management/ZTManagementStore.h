// The management server's configuration as this process sees it: the installation's instances,
// the client machines, the application types, instances and backup sets, one record per
// subclient (keyed by its application id) and the task options of each job. The platform objects
// of the management database (ZTClient, ClientProperties, ApplicationId, AppType, AppInstance,
// BackupSet, Subclient, EvBkpTask, shouldUseIndexingV2, ZTPI_Frellick) read it on every call, so
// a change made by a test is seen at once.
//
// What holds:
//   - Put* adds or replaces the record of its key; Get* gives a copy, none when there is none;
//   - a property that is not set (none) answers ZTMGMT_PROPERTY_NOT_SET from its getter and
//     leaves the caller's variable alone; an object without a record answers ZTMGMT_NOT_FOUND;
//   - records refer to each other by id (a subclient names its client, application type,
//     instance and backup set); a reference to a record that is not there reads as "none";
//   - each section is a struct of optional properties, absent by default, so a test sets only
//     what its case needs.
// Reset of the call points empties the store. Thread-safe. Tests fill it; the job runner fills it
// from a file.
#pragma once

#include <boost/optional.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Answer codes of the management objects' getters.
const int ZTMGMT_PROPERTY_NOT_SET = 0x80001;
const int ZTMGMT_NOT_FOUND = 0x80002;

// One instance of the installation on this machine, named by its focus ("Instance001").
struct ZTInstallationRecord {
    std::string instance;                          // the key
    boost::optional<std::string> clientName;       // the client machine this instance serves
    boost::optional<std::string> tolvaneHostName;  // the management server's host name
};

// A client machine of the management domain.
struct ZTClientRecord {
    std::string name;  // the key
    unsigned long clientId = 0;
    boost::optional<bool> virtualClient;               // a cluster's virtual client
    boost::optional<std::string> jobResultsDirectory;  // the base of the job results folders
    boost::optional<bool> nasClient;                   // a NAS filer registered as a client
    boost::optional<bool> nonNDMPClient;               // a NAS client backed up without NDMP
    boost::optional<std::string> networkHostName;      // the machine's host name on the network
    boost::optional<unsigned long> status;             // status bits (ZTCLIENT_STATUS_*)
};

// Status bits of a client record.
const unsigned long ZTCLIENT_STATUS_DECONFIGURED = 0x2;  // the client was deconfigured

struct ZTAppTypeRecord {
    long long appTypeId = 0;  // the key
    std::string name;
};

struct ZTAppInstanceRecord {
    unsigned long instanceId = 0;  // the key
    std::string name;
};

struct ZTBackupSetRecord {
    unsigned long backupSetId = 0;  // the key
    std::string name;
    boost::optional<bool> isDefault;  // the client's default backup set
};

// File-extent backup properties of a subclient.
struct ZTFileExtentProperties {
    boost::optional<bool> disabled;              // the file-extent feature switched off
    boost::optional<bool> backupFilesAsExtents;  // large files are backed up as extents
    boost::optional<long> bigFileSizeMB;         // threshold file size, megabytes
    boost::optional<int> extentSizeMB;           // extent size, megabytes
};

// Filter kinds of the subclient's filter query.
enum ZTSubclientFilterKind {
    ZTFILTER_YES_DIRS_NO_PRUNE = 2,
    ZTFILTER_NO_DIRS_PRUNE = 3,
    ZTFILTER_YES_FILES = 4,
    ZTFILTER_NO_FILES = 5,
};

struct ZTSubclientRecord {
    unsigned long tarnholdId = 0;
    unsigned long appId = 0;  // the key
    ZTFileExtentProperties fileExtent;

    // The objects of the application, by id.
    boost::optional<unsigned long> clientId;
    boost::optional<long long> appTypeId;
    boost::optional<unsigned long> instanceId;
    boost::optional<unsigned long> backupSetId;

    boost::optional<std::string> name;
    boost::optional<bool> isDefault;                // the default subclient of its backup set
    boost::optional<unsigned long> snapEngine;      // snapshot engine id
    boost::optional<unsigned long> snapProxyClientId;
    boost::optional<bool> useDCforBackup;           // the data classifier is used for backup
    boost::optional<bool> indexingV2;               // the application uses indexing version 2
    boost::optional<unsigned long> useBlockLevelBackup;   // block-level backup option (0 off)
    boost::optional<long> enableMetadataBackup;           // block level also collects metadata
    boost::optional<unsigned long> ddrRepSetId;           // the DDR replication set (0 none)
    boost::optional<std::string> meditechSystems;         // Meditech systems of the subclient
    boost::optional<std::string> nasShareMountOptions;    // NFS mount options of a NAS share subclient

    // What the content loader and the filter queries read.
    boost::optional<int> lastBackupStartTime;  // Unix seconds
    std::vector<std::string> content;          // content lines, in order
    std::vector<std::string> noDirs;           // nodirs lines, in order
    std::map<int, std::vector<std::string>> filters;  // by ZTSubclientFilterKind
    boost::optional<bool> readOnSameDisk;
    boost::optional<int> maxStreams;
};

class ZTManagementStore {
public:
    static ZTManagementStore& Instance();

    void PutInstallation(const ZTInstallationRecord& record);
    boost::optional<ZTInstallationRecord> GetInstallation(const std::string& instance) const;

    void PutClient(const ZTClientRecord& record);
    boost::optional<ZTClientRecord> GetClient(const std::string& name) const;
    boost::optional<ZTClientRecord> GetClientById(unsigned long clientId) const;

    void PutAppType(const ZTAppTypeRecord& record);
    boost::optional<ZTAppTypeRecord> GetAppType(long long appTypeId) const;
    void PutAppInstance(const ZTAppInstanceRecord& record);
    boost::optional<ZTAppInstanceRecord> GetAppInstance(unsigned long instanceId) const;
    void PutBackupSet(const ZTBackupSetRecord& record);
    boost::optional<ZTBackupSetRecord> GetBackupSet(unsigned long backupSetId) const;

    void PutSubclient(const ZTSubclientRecord& record);
    boost::optional<ZTSubclientRecord> GetSubclient(unsigned long appId) const;
    // Runs `read` on the record under the store's lock, without copying it (a record holds its
    // subclient's whole content, and a property read would copy it); false when there is none.
    // `read` must not call the store.
    bool ReadSubclient(unsigned long appId, const std::function<void(const ZTSubclientRecord&)>& read) const;
    // One optional property of a subclient's record (`field` gives it), read in place as the
    // management getters answer: 0 with `out` set, ZTMGMT_PROPERTY_NOT_SET with `out` untouched
    // when the record does not set it, ZTMGMT_NOT_FOUND when there is no record, or, with a
    // `domain`, only a record that names another management domain.
    template <typename T, typename Field>
    int ReadSubclientProperty(unsigned long appId, Field field, T& out,
                              boost::optional<unsigned long> domain = boost::none) const
    {
        int result = ZTMGMT_NOT_FOUND;
        ReadSubclient(appId, [&](const ZTSubclientRecord& record) {
            if (domain && record.tarnholdId != 0 && record.tarnholdId != *domain) {
                return;
            }
            const auto& value = field(record);
            if (!value) {
                result = ZTMGMT_PROPERTY_NOT_SET;
                return;
            }
            out = *value;
            result = 0;
        });
        return result;
    }
    // Changes the record in place; false when there is none.
    bool UpdateSubclient(unsigned long appId, const std::function<void(ZTSubclientRecord&)>& change);
    bool RemoveSubclient(unsigned long appId);
    // Every subclient record, in application-id order.
    std::vector<ZTSubclientRecord> Subclients() const;
    // The records `select` accepts, in application-id order; only those are copied (a record holds
    // its subclient's whole content).
    std::vector<ZTSubclientRecord> Subclients(const std::function<bool(const ZTSubclientRecord&)>& select) const;

    // Task options of a job, by option id. A job with no option set has no task.
    void SetTaskOption(long long jobId, unsigned long long optionId, long long value);
    bool HasTask(long long jobId) const;
    boost::optional<long long> GetTaskOption(long long jobId, unsigned long long optionId) const;

    void Clear();

private:
    ZTManagementStore() = default;

    mutable std::mutex m_Mutex;
    std::map<std::string, ZTInstallationRecord> m_Installations;
    std::map<std::string, ZTClientRecord> m_Clients;
    std::map<long long, ZTAppTypeRecord> m_AppTypes;
    std::map<unsigned long, ZTAppInstanceRecord> m_AppInstances;
    std::map<unsigned long, ZTBackupSetRecord> m_BackupSets;
    std::map<unsigned long, ZTSubclientRecord> m_Subclients;
    std::map<long long, std::map<unsigned long long, long long>> m_TaskOptions;
};
