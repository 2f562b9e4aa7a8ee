/*
 * Answers a backup set's queries from its ZTManagementStore record, which the Find helper fetches
 * afresh on each call after entering that query's call point.
 */
#include "platform/management/BackupSet.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

namespace {
// Enters the given call point, then copies the set's record into record. record is written only
// when 0 is answered, so callers read it only then.
int Find(const char* point, unsigned long backupSetId, ZTBackupSetRecord& record)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, FXFormat("%lu", backupSetId));
    if (failure) {
        return failure->ResultCode(1);
    }
    boost::optional<ZTBackupSetRecord> found = ZTManagementStore::Instance().GetBackupSet(backupSetId);
    if (!found) {
        return ZTMGMT_NOT_FOUND;
    }
    record = *found;
    return 0;
}
}  // namespace

BackupSet::BackupSet(unsigned long backupSetId) : m_BackupSetId(backupSetId) {}

BackupSet::~BackupSet() {}

int BackupSet::isDefaultBackupSet(bool& isDefault, void*)
{
    ZTBackupSetRecord record;
    int result = Find("BackupSet::isDefaultBackupSet", m_BackupSetId, record);
    if (result != 0) {
        return result;
    }
    // isDefault is optional in the record. An unset value is reported as not set instead of being
    // taken as false.
    if (!record.isDefault) {
        return ZTMGMT_PROPERTY_NOT_SET;
    }
    isDefault = *record.isDefault;
    return 0;
}

int BackupSet::getName(std::string& name, void*)
{
    ZTBackupSetRecord record;
    int result = Find("BackupSet::getName", m_BackupSetId, record);
    // The name is written only on success, keeping the output untouched for every error.
    if (result == 0) {
        name = record.name;
    }
    return result;
}
