#include "direct/CsFileSystemEPICSnapshotBackup.h"

// The kind keeps the simple type value: nothing reads it to tell the two apart.
CsFileSystemEPICSnapshotBackup::CsFileSystemEPICSnapshotBackup()
    : CsFileSystemEPICSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE_SIMPLE)
{
}

CsFileSystemEPICSnapshotBackup::CsFileSystemEPICSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type)
    : CsFileSystemSimpleSnapshotBackup(type)
{
}

CsFileSystemEPICSnapshotBackup::~CsFileSystemEPICSnapshotBackup() {}

CYqError CsFileSystemEPICSnapshotBackup::QuiesceResources(bool)
{
    return CYqError::Success();
}

CYqError CsFileSystemEPICSnapshotBackup::UnquiesceResources(bool)
{
    return CYqError::Success();
}
