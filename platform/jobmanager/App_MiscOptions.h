// Job-manager miscellaneous options of a job: numbered attributes that later phases read.
//
// What holds: setMiscOption returns 0 when the job manager stored the option; the option is
// then in ZTJobManagerStore's state of that job (Job(jobId).miscOptions, the value text, "" for
// none) and recorded as a MiscOption record. Setting an option again replaces its value.
// Call point: "App_MiscOptions::setMiscOption" (detail: job, option and value); a failure
// returns the failure's code (1 when that code is 0) and stores nothing.
#pragma once

#include <string>

class App_MiscOptions {
public:
    App_MiscOptions() {}
    virtual ~App_MiscOptions() {}

    int setMiscOption(long long jobId, int option, int value1, int value2, const char* value,
                      unsigned int tarnholdId, void* context);

private:
    std::string m_Text;
};
