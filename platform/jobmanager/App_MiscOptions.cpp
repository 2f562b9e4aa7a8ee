/*
 * Stores one numbered option value for a job. Once the call point allows it, the text goes into
 * the job's state in ZTJobManagerStore, replacing any earlier value for that option, and a
 * MiscOption record is appended.
 */
#include "platform/jobmanager/App_MiscOptions.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobManagerStore.h"

int App_MiscOptions::setMiscOption(long long jobId, int option, int value1, int value2, const char* value,
                                   unsigned int tarnholdId, void*)
{
    // A null value is stored as an empty text, so the option still appears in the job's map.
    std::string text = value ? value : "";
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
        "App_MiscOptions::setMiscOption", FXFormat("job=%lld option=%d value=%s", jobId, option, text.c_str()));
    if (failure) {
        return failure->ResultCode(1);
    }
    m_Text = text;
    ZTJobManagerStore::Instance().Update(jobId, [&](ZTJMJobState& job) { job.miscOptions[option] = text; });
    ZTJMRecord record;
    record.what = ZTJMRecord::MiscOption;
    record.object = "App_MiscOptions";
    record.jobId = jobId;
    record.code = option;
    record.text = text;
    record.numbers = {value1, value2, tarnholdId};
    ZTJobManagerStore::Instance().Add(record);
    return 0;
}
