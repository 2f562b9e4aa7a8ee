#include "direct/ZtPYMSnapTypedEntry.h"

#include "engine/CsFileSystemSnapshotBackupFactory.h"

extern "C" CsFileSystemSnapshotBackup* ZtPYMSnapGetSnapshotBackupOfType(unsigned int mask)
{
    CsFileSystemSnapshotBackupFactory factory;
    return factory.GetSnapshotBackup(static_cast<SnapshotBackupType>(mask));
}
