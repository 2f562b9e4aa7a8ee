// One row of a step table. Every fixed sequence of steps in the engine (Initialize and Run of the
// job driver, CreateShadow of the snapshot layer) is a table of these rows run by
// CsFileSystemSnapshot::RunSteps; a backup class that runs steps of its own in a fixed order
// writes them the same way, so that one table read is every table read.
//
// How to read a table: the rows run top to bottom, and each row says
//   - what runs: a lambda that calls one step on `this` (through the virtual table where the step
//     is virtual), with the arguments the step takes;
//   - its pending cause: queued on the job bag for the job manager when the step fails (0: none);
//   - its message: pushed with the step's error (empty: the error gets the caller's frame alone);
//   - its phase bit, only in a table run under a phase mask: the row runs when the mask has that
//     bit (0, the default: always).
// The first failing step ends the table; its error comes back pushed once, at the location the
// caller of RunSteps passed, so it names the phase that ran the table. The table states whether
// the quit flag is polled after every step that ran or never; a poll that finds a stop request
// ends the table like a failing step, with no pending cause and no message.
//
//     const CsSnapStep steps[] = {
//         {[this] { return RetrieveJobOptions(); }, CFSS_PENDING_EVENT_JOB_OPTIONS_FAILED, ""},
//         {[this] { return InitializeSnap(phases); }, 0, "Snap initialization phases [0x7]"},
//         {[this] { return PrepareSnap(); }, 0, "", CFSS_CREATE_SNAPSHOT_PREPARE},
//     };
//     return RunSteps(FXLOC, steps, CsSnapStepPoll::AfterEachStep);
#pragma once

#include <functional>
#include <string>

#include "platform/core/CYqError.h"

struct CsSnapStep {
    std::function<CYqError()> run;
    int pendingCause;
    std::string message;
    unsigned int phase = 0;
};

// Whether a table polls the quit flag after each step that ran. A table whose callers poll
// before and after it as one phase (shadow creation, inside the resource ordering) polls never.
enum class CsSnapStepPoll { AfterEachStep, Never };
