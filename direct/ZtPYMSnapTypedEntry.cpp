#include "direct/ZtPYMSnapTypedEntry.h"

#include <new>

#include "direct/CsFileSystemEPICSnapshotBackup.h"
#include "direct/CsFileSystemRAWSnapshotBackup.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "platform/core/CLogWriterInterface.h"

namespace {
// The kinds the factory never builds, each by its own type bit alone. The factory's construction
// from these masks would give the plain job class, which snapshots differently.
CsFileSystemSnapshotBackup* BuildKindOfItsOwn(unsigned int mask, const char*& name)
{
    switch (mask) {
    case CFSS_SNAPSHOT_BACKUP_TYPE_EPIC:
        name = "CsFileSystemEPICSnapshotBackup";
        return new (std::nothrow) CsFileSystemEPICSnapshotBackup();
    case CFSS_SNAPSHOT_BACKUP_TYPE_RAW:
        name = "CsFileSystemRAWSnapshotBackup";
        return new (std::nothrow) CsFileSystemRAWSnapshotBackup();
    default:
        name = nullptr;
        return nullptr;
    }
}
}  // namespace

extern "C" CsFileSystemSnapshotBackup* ZtPYMSnapGetSnapshotBackupOfType(unsigned int mask)
{
    const char* name = nullptr;
    CsFileSystemSnapshotBackup* backup = BuildKindOfItsOwn(mask, name);
    if (name != nullptr) {
        ZTLOG(LOG_INFO, "Instantiating snapshot backup class type [0x%x] [%s]", mask, name);
        if (backup == nullptr) {
            ZTLOG(LOG_ERROR, "Failed to allocate the backup object of class [%s].", name);
        }
        return backup;
    }
    CsFileSystemSnapshotBackupFactory factory;
    return factory.GetSnapshotBackup(static_cast<SnapshotBackupType>(mask));
}
