// The plugin of jobs whose snapshots are replicated at the storage-policy level. It takes part
// only when the diagnostic switch "EnableAdvancedPlugins" is on, the job's snapshot engine is 3
// and the media manager reports replication of type 1 for the job's application; its events do
// no further work.
//
// What holds:
//   - any of the three tests failing answers "not enabled" (integer code 2, no text);
//   - a failed replication query answers integer code 1 with the media manager's error text;
//   - without the switch, no media-manager client is built;
//   - the application id reaches the media manager at its full 64-bit width.
#pragma once

#include "plugins/CsSnapPlugin.h"

class CsSnapPluginLREP : public CsSnapPlugin {
public:
    CsSnapPluginLREP();
    explicit CsSnapPluginLREP(CsJobBagPtr ptrJobBag);
    ~CsSnapPluginLREP() override;

    void Init();

    CYqError IsEnabled() override;
    CYqError Initialize() override;
    CYqError PreSnap() override;
    CYqError PostSnap() override;
    CYqError Finalize() override;
};
