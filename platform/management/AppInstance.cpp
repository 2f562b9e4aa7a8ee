/*
 * Reads an application instance's name from its ZTManagementStore record, looked up by id on every
 * call once the call point has passed.
 */
#include "platform/management/AppInstance.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

AppInstance::AppInstance(unsigned long instanceId) : m_InstanceId(instanceId) {}

AppInstance::~AppInstance() {}

int AppInstance::getName(std::string& name, void*)
{
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("AppInstance::getName", FXFormat("%lu", m_InstanceId));
    if (failure) {
        return failure->ResultCode(1);
    }
    boost::optional<ZTAppInstanceRecord> record = ZTManagementStore::Instance().GetAppInstance(m_InstanceId);
    // The lookup is made again on each call, so an instance removed after the ApplicationId made
    // this object answers ZTMGMT_NOT_FOUND here.
    if (!record) {
        return ZTMGMT_NOT_FOUND;
    }
    name = record->name;
    return 0;
}
