// A replication set of the management database, opened by its id: the backup set through which
// a subclient's content is replicated (DDR). Owned by whoever opens it; it reads its record on
// every call.
//
// What holds:
//   - getReplicationOptionFlags answers 0 and writes the set's option flags (bit 0x800000: the
//     replication does not use the software snapshot provider; the other bits are opaque to the
//     engine); ZTMGMT_NOT_FOUND for a set that is not known, flags untouched; an injected
//     failure answers its code (1 for 0), flags untouched;
//   - SetReplicationOptionFlags is the stand-in's entry point for tests and the job runner: it
//     adds or replaces the set of that id. A reset of the call points forgets every set.
// Call point: "FileReplicationBackupSet::getReplicationOptionFlags" (detail: the id).
#pragma once

#include "platform/management/BackupSet.h"

class FileReplicationBackupSet : public BackupSet {
public:
    explicit FileReplicationBackupSet(unsigned long repSetId);
    ~FileReplicationBackupSet() override;

    int getReplicationOptionFlags(unsigned long& flags, void* db);

    static void SetReplicationOptionFlags(unsigned long repSetId, unsigned long flags);
};
