// The private part of the job driver: what the driver must remember between the host's calls.
#pragma once

#include <cstddef>

#include "platform/core/CYqError.h"

class CsFileSystemSnapshotBackupPrivate {
public:
    CsFileSystemSnapshotBackupPrivate() : m_nEventsSent(0), m_bOutcomeReported(false) {}

    // How many of the job bag's queued events already went to the job manager. The queue itself
    // is kept whole (later steps and tests read it), so the count is what keeps an event from
    // being sent twice.
    size_t m_nEventsSent;
    // The outcome is reported once: after the first SetComplete, later calls return its result
    // and send nothing.
    bool m_bOutcomeReported;
    CYqError m_OutcomeResult;
};
