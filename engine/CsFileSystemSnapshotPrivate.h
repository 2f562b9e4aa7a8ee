// The private part of the phase-driven snapshot layer; it holds nothing yet.
#pragma once

#include "platform/core/CLogWriterInterface.h"

class CsFileSystemSnapshotPrivate {
public:
    CsFileSystemSnapshotPrivate() { ZTLOG_TRACE_IN(); }
};
