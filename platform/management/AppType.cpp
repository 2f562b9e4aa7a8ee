/*
 * Answers an application type's id and name, each through its own call point; the name comes from
 * the type's ZTManagementStore record, fetched afresh on each call.
 */
#include "platform/management/AppType.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

AppType::AppType(long long appTypeId) : m_AppTypeId(appTypeId) {}

AppType::~AppType() {}

long long AppType::getAppTypeId()
{
    // A scripted failure makes the id read as 0 and its code and message are dropped, since this
    // getter has no error channel.
    if (CallPoints::Instance().Enter("AppType::getAppTypeId", FXFormat("%lld", m_AppTypeId))) {
        return 0;
    }
    return m_AppTypeId;
}

int AppType::getName(std::string& name, void*)
{
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("AppType::getName", FXFormat("%lld", m_AppTypeId));
    if (failure) {
        return failure->ResultCode(1);
    }
    boost::optional<ZTAppTypeRecord> record = ZTManagementStore::Instance().GetAppType(m_AppTypeId);
    if (!record) {
        return ZTMGMT_NOT_FOUND;
    }
    name = record->name;
    return 0;
}
