/*
 * Keeps replication option flags per replication-set id in one process-wide map guarded by a
 * mutex. SetReplicationOptionFlags fills the map, and getReplicationOptionFlags reads the entry
 * for the id its BackupSet base answers.
 */
#include "platform/management/FileReplicationBackupSet.h"

#include <map>
#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

namespace {
struct ReplicationSets {
    std::mutex mutex;
    std::map<unsigned long, unsigned long> flags;
};

ReplicationSets& Sets()
{
    static ReplicationSets* sets = new ReplicationSets;  // never destroyed: callers may run at exit
    return *sets;
}
}  // namespace

ZT_REGISTER_RESET("FileReplicationBackupSet", {
    std::lock_guard<std::mutex> guard(Sets().mutex);
    Sets().flags.clear();
})

FileReplicationBackupSet::FileReplicationBackupSet(unsigned long repSetId) : BackupSet(repSetId) {}

FileReplicationBackupSet::~FileReplicationBackupSet() {}

void FileReplicationBackupSet::SetReplicationOptionFlags(unsigned long repSetId, unsigned long flags)
{
    std::lock_guard<std::mutex> guard(Sets().mutex);
    // Adds or overwrites, so the last flags set for an id are the ones read.
    Sets().flags[repSetId] = flags;
}

int FileReplicationBackupSet::getReplicationOptionFlags(unsigned long& flags, void*)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
        "FileReplicationBackupSet::getReplicationOptionFlags", FXFormat("id=%lu", getBackupSetId()));
    if (failure) {
        // A scripted failure answers before the map is read, leaving flags untouched; a scripted
        // code 0 becomes 1.
        return failure->ResultCode(1);
    }
    std::lock_guard<std::mutex> guard(Sets().mutex);
    auto found = Sets().flags.find(getBackupSetId());
    if (found == Sets().flags.end()) {
        return ZTMGMT_NOT_FOUND;
    }
    flags = found->second;
    return 0;
}
