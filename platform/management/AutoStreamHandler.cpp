/*
 * Reports a subclient's maximum data-stream count by reading the maxStreams field of its
 * ZTManagementStore record, after the call point has passed.
 */
#include "platform/management/AutoStreamHandler.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTManagementStore.h"

int AutoStreamHandler::GetMaxNumberOfStreams(Subclient* subclient, int& count, bool, int, unsigned long,
                                             AutoStreamHandler*)
{
    // The detail is built before the null check, so the call point sees a null subclient too, and
    // a scripted failure wins over the 87 answer.
    std::string detail = subclient ? FXFormat("app=%lu", subclient->getAppId()) : std::string("app=null");
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("AutoStreamHandler::GetMaxNumberOfStreams", detail);
    if (failure) {
        return failure->ResultCode(1);
    }
    if (subclient == nullptr) {
        return 87;
    }
    // The store fills count and chooses the answer code. The selector only names the optional
    // field, returning a reference into the record.
    return ZTManagementStore::Instance().ReadSubclientProperty(
        subclient->getAppId(),
        [](const ZTSubclientRecord& record) -> const boost::optional<int>& { return record.maxStreams; }, count);
}
