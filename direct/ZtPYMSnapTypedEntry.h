// A second C entry for hosts that know their job's kind: it builds the class a backup type mask
// selects, without reading the job's command line. It is there for the classes the detection
// never selects from a command line: the simple backup (mask 0x13, as the factory builds it from
// a mask) and the direct backup (mask 0x1000000), and the EPIC and RAW kinds, which the factory
// never builds at all. The job runner's worlds and the fault sweep run them through it.
//
// What holds:
//   - the mask 0x4000 alone (the EPIC type bit) builds CsFileSystemEPICSnapshotBackup, whose
//     type value stays the simple one (0x2000); the mask 0x800 alone (the RAW type bit) builds
//     CsFileSystemRAWSnapshotBackup (type value 0x800). Only these exact masks do: a mask with
//     more bits is built as the factory builds it from a mask, so for every other mask the two
//     entries agree;
//   - the object gets no content from the factory, so a mask of the UNIX family gives an object
//     that reads its content itself; the product's host uses ZtPYMSnapGetSnapshotBackup;
//   - the caller owns the object; null when none was built (the log says why).
#pragma once

class CsFileSystemSnapshotBackup;

#define ZTPYMSNAP_GET_SNAPSHOT_BACKUP_OF_TYPE "ZtPYMSnapGetSnapshotBackupOfType"

extern "C" {
typedef CsFileSystemSnapshotBackup* (*ZtPYMSnapGetSnapshotBackupOfType_t)(unsigned int mask);
__attribute__((visibility("default"))) CsFileSystemSnapshotBackup* ZtPYMSnapGetSnapshotBackupOfType(unsigned int mask);
}
