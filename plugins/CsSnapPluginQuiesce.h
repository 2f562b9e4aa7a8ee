// The plugin kind of type CSSNAP_PLUGIN_TYPE_QUIESCE. It has the full plugin interface but never takes part in a job:
// IsEnabled always answers "not enabled" (integer code 2), and its events do no work. Quiescing is the snapshot engine's work,
// not this plugin's; the sequencer still creates one per job, logs that it is skipped and
// releases it.
#pragma once

#include "plugins/CsSnapPlugin.h"

class CsSnapPluginQuiesce : public CsSnapPlugin {
public:
    CsSnapPluginQuiesce();
    explicit CsSnapPluginQuiesce(CsJobBagPtr ptrJobBag);
    ~CsSnapPluginQuiesce() override;

    void Init();

    CYqError IsEnabled() override;
    CYqError Initialize() override;
    CYqError PreSnap() override;
    CYqError PostSnap() override;
    CYqError Finalize() override;
};
