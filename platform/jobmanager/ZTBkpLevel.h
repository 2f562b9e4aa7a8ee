// Backup levels as the job manager and the snapshot manager name them.
#pragma once

enum ZTBkpLevel : int {
    ZT_BKP_LEVEL_NONE = 0,
    ZT_BKP_LEVEL_FULL = 1,
    ZT_BKP_LEVEL_INCREMENTAL = 2,
    ZT_BKP_LEVEL_DIFFERENTIAL = 4,
    ZT_BKP_LEVEL_SYNTHETIC_FULL = 0x40,
};
