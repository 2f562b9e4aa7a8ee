// The EPIC kind of the simple snapshot backup: the simple creation sequence and abort, with a
// resource quiesce and release of its own that hold nothing (the abort's release included).
#pragma once

#include "direct/CsFileSystemSimpleSnapshotBackup.h"

class CsFileSystemEPICSnapshotBackup : public CsFileSystemSimpleSnapshotBackup {
public:
    CsFileSystemEPICSnapshotBackup();
    explicit CsFileSystemEPICSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemEPICSnapshotBackup() override;

    using CsFileSystemSnapshot::QuiesceResources;
    using CsFileSystemSnapshot::UnquiesceResources;
    CYqError QuiesceResources(bool abort) override;
    CYqError UnquiesceResources(bool abort) override;
};
