// A subclient of the management database: the named set of content of one application.
// The object reads its record in ZTManagementStore on every call.
//
// What holds, for every getter (the void* is a database handle; callers pass null):
//   - 0: the property is set and was written to the output;
//   - ZTMGMT_PROPERTY_NOT_SET: the property is not set; the output is untouched;
//   - ZTMGMT_NOT_FOUND: the store has no record for this subclient; the output is untouched;
//   - an injected failure returns its code (1 when that code is 0); the output is untouched.
// Call points: "Subclient::<getter name>", detail the application id.
#pragma once

class Subclient {
public:
    Subclient(unsigned long tarnholdId, unsigned long appId);
    virtual ~Subclient();

    unsigned long getTarnholdId() const { return m_TarnholdId; }
    unsigned long getAppId() const { return m_AppId; }

    // File-extent backup properties.
    int IsFileExtentBackupDisabled(bool& disabled, void* db);
    int getBackupFilesAsExtents(bool& enabled, void* db);
    int getBigFileSize(long& sizeMB, void* db);
    int getExtentSize(int& sizeMB, void* db);

private:
    unsigned long m_TarnholdId;
    unsigned long m_AppId;
};
