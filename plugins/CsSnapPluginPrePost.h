// The plugin that runs the subclient's pre-snapshot and post-snapshot tasks through the snapshot
// manager. It takes part in every job (IsEnabled always succeeds) and is first in the
// sequencer's list.
//
// What holds:
//   - Initialize reads "nPreSnapTasksBeforeCreate" of section "FileSystemAgent": exactly 1 runs
//     the pre-snapshot task in MidSnap (after the snapshots are prepared, right before they are
//     created); absent or any other value runs it in PreSnap. The choice is kept in the job bag
//     ("JobOptionPreSnapTasksBeforeCreate") for the rest of the job;
//   - PostSnap always runs the post-snapshot task;
//   - a task that returns non-zero fails the event with that value as integer code and
//     "runPrePostSnapTask returned failure, phase [%d].";
//   - a successful pre-snapshot task is recorded in the job bag (SetPreSnapScriptExecuted), so
//     that a job stopped after it still runs the post-snapshot task when it is aborted;
//   - ids reach the snapshot manager at their full 64-bit width.
#pragma once

#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "plugins/CsSnapPlugin.h"

class CsSnapPluginPrePost : public CsSnapPlugin {
public:
    CsSnapPluginPrePost();
    explicit CsSnapPluginPrePost(CsJobBagPtr ptrJobBag);
    ~CsSnapPluginPrePost() override;

    void Init();

    CYqError IsEnabled() override;
    CYqError Initialize() override;
    CYqError PreSnap() override;
    CYqError MidSnap() override;
    CYqError PostSnap() override;
    CYqError Finalize() override;

    // Runs the subclient's pre- (1) or post-snapshot (2) task of the job the bag describes through
    // the snapshot manager. A pre-snapshot task that ran is recorded in the bag, since an abort
    // runs the post-snapshot task only then. The engine's own task step uses it too.
    static CYqError RunTaskOfJob(CsJobBag& bag, ZTPrePostSnapCmdPhase phase);

private:
    CYqError RunTask(ZTPrePostSnapCmdPhase phase);
};
