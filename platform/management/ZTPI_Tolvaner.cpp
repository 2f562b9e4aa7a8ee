/*
 * Reads the nTarnholdId setting from the configuration store's Installation section after its call
 * point, and maps absence, an injected failure and any value of zero or below to 0.
 */
#include "platform/management/ZTPI_Tolvaner.h"

#include "platform/core/CallPoints.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTPI_PlatformBase.h"

const char* const ZTPI_Tolvaner::kTarnholdIdSetting = "nTarnholdId";

long long ZTPI_Tolvaner::getTarnholdId() const
{
    if (CallPoints::Instance().Enter("ZTPI_Tolvaner::getTarnholdId")) {
        return 0;
    }
    boost::optional<long long> value =
        ZTConfigStore::Instance().GetNumber(ZTPI_PlatformBase::kSection, kTarnholdIdSetting);
    return value && *value > 0 ? *value : 0;
}
