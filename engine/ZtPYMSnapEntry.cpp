// The C entry a host finds with dlsym: one factory per job, dropped once the object is built (the
// object does not depend on it).
#include "engine/ZtPYMSnapEntry.h"

#include "engine/CsFileSystemSnapshotBackupFactory.h"

extern "C" CsFileSystemSnapshotBackup* ZtPYMSnapGetSnapshotBackup(int argc, char** argv)
{
    CsFileSystemSnapshotBackupFactory factory;
    return factory.GetSnapshotBackup(argc, argv);
}
