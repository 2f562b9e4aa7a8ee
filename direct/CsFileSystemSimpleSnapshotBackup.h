// The simple snapshot backup: the job driver and the snapshot layer with one short creation
// sequence of its own against the snapshot manager (the pre-snapshot phases, prepare, create).
// It freezes nothing, runs no mid-snapshot step and updates no snapshot tables after the create.
// The base of the EPIC kind and of the direct backup.
//
// What holds:
//   - the creation sequence runs once per job: on the call whose phase mask names the
//     pre-snapshot phases (0x7ff of the vertical order, 0xc of the horizontal one); a call that
//     names none of them (0xa0, the horizontal order's post-snapshot call) runs the engine's own
//     steps for its bits, so the job's request is never prepared and created twice;
//   - the quit flag is polled before the sequence and after each of its three steps (never in
//     offline mode); snapshots made before a stop stay for the host's abort;
//   - a refusal of the snapshot manager keeps its status and text beneath the step's message;
//   - Abort is the job driver's: it runs every step its mask names and returns the first failure.
#pragma once

#include "content/CFSSSnapshotBackupType.h"
#include "engine/CsFileSystemSnapshotBackup.h"

class CsFileSystemSimpleSnapshotBackup : public CsFileSystemSnapshotBackup {
public:
    CsFileSystemSimpleSnapshotBackup();
    explicit CsFileSystemSimpleSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemSimpleSnapshotBackup() override;

    CYqError CreateShadow(CFSSCreateSnapshotPhases phases) override;
    CYqError Abort(CFSSAbortSnapPhases phases) override;

protected:
    // Whether a CreateShadow call is the one that runs the family's sequence (see above).
    static bool RunsCreationSequence(CFSSCreateSnapshotPhases phases);

private:
    void Init();
};
