// The plugin of block-level backups of UNIX file systems. It hands the job's snapshot volumes to
// the block device configuration handler of the block-level library (libZtBlkLvl.so): once just
// before the snapshots are created (MidSnap) and once after they exist (PostSnap).
//
// What holds:
//   - it takes part only when the job bag marks the job as a block-level backup;
//   - Initialize reads the extent size ("nExtentSizeForBlockFilterDriver", 4 MB by default),
//     detects content on ZFS mount points, switches file-level metadata collection off for such
//     jobs, loads the library and creates and configures the handler;
//   - the library is loaded only by its full path under the installation's base directory; an
//     empty or relative base directory is refused, never resolved through the library search path;
//   - the handler belongs to the library, which may hand the same handler to every caller: the
//     plugin never deletes it, and never unloads the library, which stays loaded for the life of
//     the process; a plugin asks the library for a handler at most once;
//   - the extent-size setting is read with the focus of the process's instance;
//   - every volume gets a record of its own, filled from that volume alone (nothing is carried
//     over from the volume before); a ZFS volume adds one more record per snapshot of it;
//   - a task error with errno 16 (a volume in more than one subclient) becomes Win32-style 774
//     when the software provider is in use; other errors come back as the handler gave them.
#pragma once

#include <vector>

#include "platform/snapmanager/SMVolBlock.h"
#include "platform/blocklevel/ZtDeviceConfigHandler.h"
#include "plugins/CsSnapPlugin.h"

class CsSnapPluginUNIXBlockLevel : public CsSnapPlugin {
public:
    CsSnapPluginUNIXBlockLevel();
    explicit CsSnapPluginUNIXBlockLevel(CsJobBagPtr ptrJobBag);
    ~CsSnapPluginUNIXBlockLevel() override;

    void Init();

    CYqError IsEnabled() override;
    CYqError Initialize() override;
    CYqError MidSnap() override;
    CYqError PostSnap() override;

    CYqError ProcessBackupContent();
    CYqError LoadDeviceConfigHandler();
    CYqError HandleBlockLevelConfig(bool bPostSnap);
    bool GetFullRanInCurrCycle();

    // What Initialize settled, for the engine's logs and for tests.
    bool IsZFSContent() const { return m_bZFSContent; }
    bool IsMetadataCollection() const { return m_bMetadataCollection; }
    unsigned long long GetExtentSizeMB() const { return m_nExtentSizeMB; }
    bool HasDeviceConfigHandler() const { return m_pDeviceConfigHandler != nullptr; }

private:
    long long JobId() const;
    // Loads the library and asks it for the handler (LoadDeviceConfigHandler's first steps).
    CYqError CreateDeviceConfigHandler();

    ZtDeviceConfigHandler* m_pDeviceConfigHandler = nullptr;  // the library's, not the plugin's
    bool m_bMetadataCollection = false;
    bool m_bZFSContent = false;
    unsigned long long m_nExtentSizeMB = 4;  // the default when the setting is absent or 0
};
