// The task of a backup job (see EvTask). The flags and the database handle are accepted as
// callers pass them (0, null); they select nothing.
#pragma once

#include "platform/jobmanager/EvTask.h"

class EvBkpTask : public EvTask {
public:
    EvBkpTask(unsigned long long jobId, int flags, void* db);
    ~EvBkpTask() override;
};
