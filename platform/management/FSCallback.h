// The callback through which the subclient-configuration loader (FSSubclientConf) hands its
// lines to the caller.
//
// What holds:
//   - the loader calls putLine once for each line it delivers, in the order of the subclient's
//     configuration, and goes on whatever putLine answers: the answer is the callee's own;
//   - debug writes one diagnostic line of the loader to the process log at the given level
//     (written only when the current level reaches it; -1 always). Call point
//     "FSCallback::debug" (detail: the level); a scripted failure drops the line.
#pragma once

#include "platform/core/PlatformTypes.h"

class FSCallback {
public:
    FSCallback();
    virtual ~FSCallback();
    FSCallback(const FSCallback&) = delete;
    FSCallback& operator=(const FSCallback&) = delete;

    virtual void debug(int level, const char* format, ...) ZT_PRINTF(3, 4);
    virtual int putLine(const char* line) = 0;
};
