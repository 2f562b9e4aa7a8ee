// The C entry through which a host that loads the library with dlopen gets the backup object of a
// job: it runs the backup factory on the job's command line and hands over the object (the caller
// owns it and deletes it), or null when the factory built none (the log says why).
#pragma once

class CsFileSystemSnapshotBackup;

#define ZTPYMSNAP_GET_SNAPSHOT_BACKUP "ZtPYMSnapGetSnapshotBackup"

extern "C" {
typedef CsFileSystemSnapshotBackup* (*ZtPYMSnapGetSnapshotBackup_t)(int argc, char** argv);
__attribute__((visibility("default"))) CsFileSystemSnapshotBackup* ZtPYMSnapGetSnapshotBackup(int argc, char** argv);
}
