// The private part of the job driver; it holds nothing yet.
#pragma once

class CsFileSystemSnapshotBackupPrivate {
public:
    CsFileSystemSnapshotBackupPrivate() {}
};
