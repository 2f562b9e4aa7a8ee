// The raw snapshot backup: the simple creation sequence with every volume of the request marked
// raw before the prepare, and the job driver's abort. Construction switches the job's
// incremental-image mode and skip-catalog option off (the command line may set skip-catalog
// again).
//
// What holds: the raw flag replaces a volume's flags (they are not read first); the creation
// sequence runs once per job, as the simple kind's does (see CsFileSystemSimpleSnapshotBackup.h).
#pragma once

#include "engine/CsFileSystemSnapshotBackup.h"

class CsFileSystemRAWSnapshotBackup : public CsFileSystemSnapshotBackup {
public:
    // The volume flag that marks a raw volume.
    static constexpr int kRawVolumeFlag = 0x1000000;

    CsFileSystemRAWSnapshotBackup();
    explicit CsFileSystemRAWSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemRAWSnapshotBackup() override;

    CYqError CreateShadow(CFSSCreateSnapshotPhases phases) override;
    CYqError Abort(CFSSAbortSnapPhases phases) override;

private:
    void Init();
};
