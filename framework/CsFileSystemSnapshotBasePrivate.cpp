/*
 * Constructs and destroys the empty private part; Init performs no work.
 */
#include "CsFileSystemSnapshotBasePrivate.h"

#include "platform/core/CLogWriterInterface.h"

CsFileSystemSnapshotBasePrivate::CsFileSystemSnapshotBasePrivate()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsFileSystemSnapshotBasePrivate::~CsFileSystemSnapshotBasePrivate() {}

void CsFileSystemSnapshotBasePrivate::Init() {}
