// The private part of the phase-driven snapshot layer; it holds nothing yet.
#pragma once

class CsFileSystemSnapshotPrivate {
public:
    CsFileSystemSnapshotPrivate() {}
};
