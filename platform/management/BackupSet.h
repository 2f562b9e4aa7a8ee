// A backup set: the group of subclients of one application on a client. Made by
// ApplicationId::getBackupSet, owned by the ApplicationId; it reads its record in
// ZTManagementStore on every call.
//
// What holds, for every query (the void* is a database handle; callers pass null): 0 with the
// output written; ZTMGMT_NOT_FOUND when the store no longer has the set and
// ZTMGMT_PROPERTY_NOT_SET when its record does not say, both leaving the output untouched; an
// injected failure returns its code (1 for 0), output untouched.
// Call points: "BackupSet::isDefaultBackupSet", "BackupSet::getName" (detail: the id).
#pragma once

#include <string>

class BackupSet {
public:
    explicit BackupSet(unsigned long backupSetId);
    virtual ~BackupSet();
    BackupSet(const BackupSet&) = delete;
    BackupSet& operator=(const BackupSet&) = delete;

    unsigned long getBackupSetId() const { return m_BackupSetId; }
    int isDefaultBackupSet(bool& isDefault, void* db);
    int getName(std::string& name, void* db);

private:
    unsigned long m_BackupSetId;
};
