/*
 * Reports the installed-role mask from the configuration store, answering 0 when the setting is
 * absent.
 */
#include "platform/management/ZTPI_Base.h"

#include "platform/core/CallPoints.h"
#include "platform/core/ZTConfigStore.h"

const char* const ZTPI_Base::kPlatformType = "nPlatformType";

ZTPI_Base::ZTPI_Base() {}

ZTPI_Base::~ZTPI_Base() {}

unsigned long ZTPI_Base::getPlatformType() const
{
    // Any scripted failure, whatever its code, answers 0, meaning no role is known.
    if (CallPoints::Instance().Enter("ZTPI_Base::getPlatformType")) {
        return 0;
    }
    boost::optional<long long> value = ZTConfigStore::Instance().GetNumber(kSection, kPlatformType);
    return value ? static_cast<unsigned long>(*value) : 0UL;
}
