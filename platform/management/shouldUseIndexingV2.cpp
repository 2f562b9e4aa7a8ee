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
    boost::optional<ZTSubclientRecord> record =
        ZTManagementStore::Instance().GetSubclient(static_cast<unsigned long>(static_cast<unsigned int>(appId)));
    if (!record || (record->tarnholdId != 0 && record->tarnholdId != tarnholdId)) {
        return ZTMGMT_NOT_FOUND;
    }
    if (!record->indexingV2) {
        return ZTMGMT_PROPERTY_NOT_SET;
    }
    useV2 = *record->indexingV2;
    return 0;
}
