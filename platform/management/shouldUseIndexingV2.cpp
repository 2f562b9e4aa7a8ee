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
    int result = ZTMGMT_NOT_FOUND;
    ZTManagementStore::Instance().ReadSubclient(
        static_cast<unsigned long>(static_cast<unsigned int>(appId)),
        [tarnholdId, &useV2, &result](const ZTSubclientRecord& record) {
            if (record.tarnholdId != 0 && record.tarnholdId != tarnholdId) {
                return;
            }
            if (!record.indexingV2) {
                result = ZTMGMT_PROPERTY_NOT_SET;
                return;
            }
            useV2 = *record.indexingV2;
            result = 0;
        });
    return result;
}
