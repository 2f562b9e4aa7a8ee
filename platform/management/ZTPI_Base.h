// The installation's main platform object: its directories (ZTPI_PlatformBase), its focus for
// events (ZTPI_EventManager) and the roles installed on this machine.
//
// What holds:
//   - getPlatformType returns the bit mask of the installed roles: the setting "nPlatformType" of
//     section "Installation" in the configuration store, 0 when absent. Bit 0x2 means the
//     Spoolward (media role) is installed; the other bits are opaque to the engine.
//   - an injected failure of getPlatformType returns 0 (no role known).
//   - both bases have a setFocus of their own; callers name the one they mean.
// Call point: "ZTPI_Base::getPlatformType". The setting lives in the configuration store, which a
// reset of the call points empties.
#pragma once

#include "platform/management/ZTPI_EventManager.h"
#include "platform/management/ZTPI_PlatformBase.h"

class ZTPI_Base : public ZTPI_PlatformBase, public ZTPI_EventManager {
public:
    ZTPI_Base();
    ~ZTPI_Base() override;

    unsigned long getPlatformType() const;

    static const char* const kPlatformType;  // "nPlatformType", in section "Installation"
};
