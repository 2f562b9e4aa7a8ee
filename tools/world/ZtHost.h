// The host's side of one job, as the product's job process drives it: the backup object from the
// library's entry, then Initialize, Run and SetComplete(true); when Initialize or Run fails,
// Abort with every step and SetComplete(false). When SetComplete(true) itself fails (the outcome
// could not be handed over), Abort releases what the job holds but for the post-snapshot task,
// which Run already ran. The outcome is read back from the stand-ins.
#pragma once

#include "engine/ZtPYMSnapEntry.h"
#include "tools/world/JobReport.h"

// Runs the job of run.world (already applied to the stand-ins) and fills the rest of `run`.
void RunHostJob(ZtPYMSnapGetSnapshotBackup_t entry, JobRun& run);
