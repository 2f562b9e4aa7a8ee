// The management server's configuration as this process sees it: one record per subclient,
// keyed by its application id. The platform objects of the management database (Subclient,
// ApplicationId) read it on every call, so a change made by a test is seen at once.
//
// What holds:
//   - PutSubclient adds or replaces the record of its application id; GetSubclient gives a copy,
//     none when there is no record;
//   - a property that is not set (none) answers ZTMGMT_PROPERTY_NOT_SET from its getter and
//     leaves the caller's variable alone; a subclient without a record answers
//     ZTMGMT_NOT_FOUND;
//   - the record grows by sections (file-extent properties now; client, names, engines, content
//     and filters later): each section is a struct of optional properties, absent by default.
// Reset of the call points empties the store. Thread-safe. Tests set what they need; nothing
// is loaded from a file.
#pragma once

#include <boost/optional.hpp>
#include <functional>
#include <map>
#include <mutex>

// Answer codes of the management objects' getters.
const int ZTMGMT_PROPERTY_NOT_SET = 0x80001;
const int ZTMGMT_NOT_FOUND = 0x80002;

// File-extent backup properties of a subclient.
struct ZTFileExtentProperties {
    boost::optional<bool> disabled;              // the file-extent feature switched off
    boost::optional<bool> backupFilesAsExtents;  // large files are backed up as extents
    boost::optional<long> bigFileSizeMB;         // threshold file size, megabytes
    boost::optional<int> extentSizeMB;           // extent size, megabytes
};

struct ZTSubclientRecord {
    unsigned long tarnholdId = 0;
    unsigned long appId = 0;  // the key
    ZTFileExtentProperties fileExtent;
};

class ZTManagementStore {
public:
    static ZTManagementStore& Instance();

    void PutSubclient(const ZTSubclientRecord& record);
    boost::optional<ZTSubclientRecord> GetSubclient(unsigned long appId) const;
    // Changes the record in place; false when there is none.
    bool UpdateSubclient(unsigned long appId, const std::function<void(ZTSubclientRecord&)>& change);
    bool RemoveSubclient(unsigned long appId);
    void Clear();

private:
    ZTManagementStore() = default;

    mutable std::mutex m_Mutex;
    std::map<unsigned long, ZTSubclientRecord> m_Subclients;
};
