// The private part of the job driver: what the driver must remember between the host's calls.
#pragma once

#include <cstddef>

class CsFileSystemSnapshotBackupPrivate {
public:
    CsFileSystemSnapshotBackupPrivate() : m_nEventsSent(0) {}

    // How many of the job bag's queued events already went to the job manager. The queue itself
    // is kept whole (later steps and tests read it); a second completion sends only what was
    // queued after the first, so the job manager never receives an event twice.
    size_t m_nEventsSent;
};
