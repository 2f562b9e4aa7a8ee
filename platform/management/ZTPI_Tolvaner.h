// The management server of the installation, as far as this system asks it.
//
// What holds:
//   - getTarnholdId answers the management domain's id: the setting "nTarnholdId" of section
//     "Installation" in the configuration store, 0 when it is absent, not a number or negative
//     (0 is "not known"; callers that build names from it decide what 0 stands for);
//   - an injected failure answers 0 as well.
// Call point: "ZTPI_Tolvaner::getTarnholdId".
#pragma once

class ZTPI_Tolvaner {
public:
    ZTPI_Tolvaner() {}

    long long getTarnholdId() const;

    static const char* const kTarnholdIdSetting;  // "nTarnholdId" (section "Installation")
};
