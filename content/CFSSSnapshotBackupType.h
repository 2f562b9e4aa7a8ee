// The backup type mask that the backup factory builds, an unsigned 32-bit bit mask. It lives in
// the content layer because the content factory takes some of its bits as content codes; the
// engine's factory builds the mask from the same names.
#pragma once

enum CFSS_SNAPSHOT_BACKUP_TYPE : unsigned int {
    CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM = 0x10,
    CFSS_SNAPSHOT_BACKUP_TYPE_MEDITECH = 0x1000,
    CFSS_SNAPSHOT_BACKUP_TYPE_ACTIVE_DIRECTORY = 0x40000,
    CFSS_SNAPSHOT_BACKUP_TYPE_DEDUPE_DB = 0x200000,
    CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB = 0x400000,
    CFSS_SNAPSHOT_BACKUP_TYPE_NAS_SHARE = 0x800000,
};
