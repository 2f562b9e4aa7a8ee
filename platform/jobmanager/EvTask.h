// The task of a job as the job manager holds it: the options the job was started with, by
// option id. The object reads ZTManagementStore's task options of its job on every call.
//
// What holds (the void* is a database handle; callers pass null):
//   - getOptionBool answers 0 and writes whether the option is non-zero;
//   - ZTMGMT_NOT_FOUND when the job has no task, ZTMGMT_PROPERTY_NOT_SET when the task does not
//     hold the option, both leaving the output untouched;
//   - an injected failure returns its code (1 for 0), output untouched.
// Call point: "EvTask::getOptionBool" (detail: job id and option id).
#pragma once

// Task option: follow the mount points below the content.
const unsigned long long EVTASK_OPTION_FOLLOW_MOUNT_POINTS = 0x6c58a94c;

class EvTask {
public:
    explicit EvTask(unsigned long long jobId);
    virtual ~EvTask();
    EvTask(const EvTask&) = delete;
    EvTask& operator=(const EvTask&) = delete;

    int getOptionBool(unsigned long long optionId, bool& value, void* db);

    unsigned long long getJobId() const { return m_JobId; }

private:
    unsigned long long m_JobId;
};
