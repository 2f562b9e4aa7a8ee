/*
 * Builds a backup task on EvTask's job id; the flags and the handle are ignored.
 */
#include "platform/jobmanager/EvBkpTask.h"

EvBkpTask::EvBkpTask(unsigned long long jobId, int, void*) : EvTask(jobId) {}

EvBkpTask::~EvBkpTask() {}
