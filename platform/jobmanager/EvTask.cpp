/*
 * Answers a task's boolean options by reading ZTManagementStore on each call: first the call
 * point, then whether the task exists, then the option.
 */
#include "platform/jobmanager/EvTask.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

EvTask::EvTask(unsigned long long jobId) : m_JobId(jobId) {}

EvTask::~EvTask() {}

int EvTask::getOptionBool(unsigned long long optionId, bool& value, void*)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
        "EvTask::getOptionBool", FXFormat("job=%llu option=0x%llx", m_JobId, optionId));
    if (failure) {
        return failure->ResultCode(1);
    }
    // The management store is keyed by signed job ids.
    long long jobId = static_cast<long long>(m_JobId);
    if (!ZTManagementStore::Instance().HasTask(jobId)) {
        return ZTMGMT_NOT_FOUND;
    }
    boost::optional<long long> option = ZTManagementStore::Instance().GetTaskOption(jobId, optionId);
    if (!option) {
        return ZTMGMT_PROPERTY_NOT_SET;
    }
    // Any non-zero stored value reads as true: 2 gives true, 0 gives false.
    value = *option != 0;
    return 0;
}
