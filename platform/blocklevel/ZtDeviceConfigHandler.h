// The block device configuration handler of the block-level library libZtBlkLvl.so, as the
// engine sees it. The library exports the C entry "GetBlockDeviceConfigHandler" (type
// GetBlockDeviceConfigHandler_t), which takes the address of the job's command-line arguments
// (the host's arguments after the program name) and returns a handler, or null when it cannot
// make one.
//
// What callers may rely on, and must keep to:
//   - the handler belongs to the library, which may hand the same handler to every caller in the
//     process. No caller deletes it (the destructor is not public), and the library is never
//     unloaded once it has handed out a handler: the handler stays valid for the rest of the
//     process;
//   - WriteConfig and ExecutePrePostSnapTask report success or an error. An error of
//     ExecutePrePostSnapTask that carries errno 16 (EBUSY) means that a volume of the list is
//     configured in more than one subclient;
//   - ExecutePrePostSnapTask may change the records of the list it is given.
#pragma once

#include <string>
#include <vector>

#include "platform/core/CYqError.h"
#include "platform/snapmanager/SMVolBlock.h"

class ZtDeviceConfigHandler {
public:
    // Writes the block-level configuration: whether file-level metadata is collected, and whether
    // the configuration is written at once.
    virtual CYqError WriteConfig(bool bCollectMetadata, bool bWriteNow) = 0;

    // Hands the volumes to the block-level driver before (bPostSnap false) or after the snapshots.
    virtual CYqError ExecutePrePostSnapTask(std::vector<SMVolBlock>& volumes, unsigned long long extentSizeMB,
                                            unsigned int backupType, int snapEngineType, bool bPostSnap) = 0;

    void SetFullRanInCurrCycle(bool fullRan) { m_bFullRanInCurrCycle = fullRan; }
    bool GetFullRanInCurrCycle() const { return m_bFullRanInCurrCycle; }

protected:
    ZtDeviceConfigHandler() : m_bFullRanInCurrCycle(false) {}
    virtual ~ZtDeviceConfigHandler() {}

private:
    bool m_bFullRanInCurrCycle;
};

extern "C" {
typedef ZtDeviceConfigHandler* (*GetBlockDeviceConfigHandler_t)(std::vector<std::string>* commandLineArgs);
}

#define ZT_BLKLVL_LIBRARY_NAME "libZtBlkLvl.so"
#define ZT_BLKLVL_ENTRY_SYMBOL "GetBlockDeviceConfigHandler"
