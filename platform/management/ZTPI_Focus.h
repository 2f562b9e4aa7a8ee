// The instance of the installation that the whole process works for.
//
// What holds:
//   - one focus name per process; "Instance001" until setFocus changes it, and again after a
//     reset of the call points;
//   - setFocus with a null or empty name, or an injected failure, leaves the focus unchanged and
//     returns non-zero; 0 is success;
//   - getFocus returns the name by value, so a later setFocus never changes a name already read;
//   - getFocusClientName gives the name of the client machine the focused instance serves
//     (ZTInstallationRecord::clientName in ZTManagementStore), "" when the instance or its client
//     is not known. The flag is accepted as callers pass it (true).
// Call points: "ZTPI_Focus::setFocus" (detail: the name), "ZTPI_Focus::getFocus",
// "ZTPI_Focus::getFocusClientName" (a failure answers "").
#pragma once

#include <string>

class ZTPI_Focus {
public:
    static int setFocus(const char* name);
    static std::string getFocus();
    static std::string getFocusClientName(bool shortName);
};
