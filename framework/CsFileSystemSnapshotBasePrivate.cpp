#include "CsFileSystemSnapshotBasePrivate.h"

#include "platform/CLogWriterInterface.h"

CsFileSystemSnapshotBasePrivate::CsFileSystemSnapshotBasePrivate()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsFileSystemSnapshotBasePrivate::~CsFileSystemSnapshotBasePrivate() {}

void CsFileSystemSnapshotBasePrivate::Init() {}
