/*
 * Answers the indexing-v2 flag of an application by asking ZTManagementStore for the indexingV2
 * property of its subclient record, scoped to the management-domain id.
 */
#include "platform/management/shouldUseIndexingV2.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

int shouldUseIndexingV2(unsigned long tarnholdId, int appId, bool& useV2)
{
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("shouldUseIndexingV2", FXFormat("%lu:%d", tarnholdId, appId));
    if (failure) {
        return failure->ResultCode(1);
    }
    // The application id is widened from its unsigned int form, so with a 32-bit unsigned int, -1
    // becomes 4294967295.
    return ZTManagementStore::Instance().ReadSubclientProperty(
        static_cast<unsigned long>(static_cast<unsigned int>(appId)),
        [](const ZTSubclientRecord& record) -> const boost::optional<bool>& { return record.indexingV2; }, useV2,
        tarnholdId);
}
