// A second C entry for hosts that know their job's kind: it builds the class a backup type mask
// selects, as the factory's construction from a mask does, without reading the job's command
// line. It is there for the classes the detection never selects from a command line (the simple
// backup, mask 0x13, and the direct backup, mask 0x1000000): the job runner's worlds and the
// fault sweep run them through it. The object gets no content from the factory, so a mask of the
// UNIX family gives an object that reads its content itself; the product's host uses
// ZtPYMSnapGetSnapshotBackup. The caller owns the object; null when none was built (the log says
// why).
#pragma once

class CsFileSystemSnapshotBackup;

#define ZTPYMSNAP_GET_SNAPSHOT_BACKUP_OF_TYPE "ZtPYMSnapGetSnapshotBackupOfType"

extern "C" {
typedef CsFileSystemSnapshotBackup* (*ZtPYMSnapGetSnapshotBackupOfType_t)(unsigned int mask);
__attribute__((visibility("default"))) CsFileSystemSnapshotBackup* ZtPYMSnapGetSnapshotBackupOfType(unsigned int mask);
}
