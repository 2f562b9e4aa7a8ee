// The private part of a backup object. It holds nothing yet; it is where state that the derived
// classes must not see goes, without changing the layout they build on.
#pragma once

class CsFileSystemSnapshotBasePrivate {
public:
    CsFileSystemSnapshotBasePrivate();
    ~CsFileSystemSnapshotBasePrivate();

private:
    void Init();
};
