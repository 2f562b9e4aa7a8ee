/*
 * Sends pending causes for a job in three variants, all passed through Record. Record takes the
 * waiting EvEvent arguments, passes the named call point with the code and arguments, and appends
 * a PendingCause record whose kind is the variant and whose numbers are the remaining parameters
 * in call order.
 */
#include "platform/jobmanager/ZTJobClient.h"

#include "platform/core/CallPoints.h"
#include "platform/jobmanager/ZTJobManagerStore.h"

ZTJobClient::ZTJobClient() : EvEvent("ZTJobClient") {}

ZTJobClient::ZTJobClient(const char* className) : EvEvent(className) {}

ZTJobClient::~ZTJobClient() {}

bool ZTJobClient::Record(const char* point, int variant, int code, const std::vector<long long>* ids,
                         const std::vector<long long>& numbers)
{
    // Taken before the call point, so a refused cause still consumes them.
    std::vector<std::string> args = TakeArguments();
    if (CallPoints::Instance().Enter(point, Describe(code, args))) {
        return false;
    }
    ZTJMRecord record;
    record.what = ZTJMRecord::PendingCause;
    record.object = ObjectId();
    record.jobId = getJobId();
    record.kind = variant;
    record.code = code;
    record.args = args;
    record.numbers = numbers;
    if (ids != nullptr) {
        for (size_t i = 0; i < ids->size(); ++i) {
            // The id list becomes blank-separated text: ids 5 and 7 give "5 7", and an empty list
            // adds no text.
            record.text += (i ? " " : "") + std::to_string((*ids)[i]);
        }
    }
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool ZTJobClient::setPendingCause(int code, const std::vector<long long>* ids, bool flag, EvMessageType messageType,
                                  int value1, int value2, int value3, bool flag2, JMGUIAlertColorLevel color,
                                  JMPendingCauseFlags causeFlags, unsigned int reserved1, unsigned int reserved2)
{
    // -1 marks a missing list, which keeps it apart from an empty list, recorded as 0.
    long long idCount = ids ? static_cast<long long>(ids->size()) : -1;
    // The bools enter the number list as 0 or 1.
    return Record("ZTJobClient::setPendingCause", 0, code, ids,
                  {idCount, flag, messageType, value1, value2, value3, flag2, color, causeFlags, reserved1, reserved2});
}

bool ZTJobClient::setPendingCauseAndCriticalEvent(int code, int value, bool flag, EvMessageType messageType,
                                                  bool flag2, JMGUIAlertColorLevel color,
                                                  JMPendingCauseFlags causeFlags, unsigned int reserved1,
                                                  unsigned int reserved2)
{
    // This variant takes no id list; the single value leads the numbers.
    return Record("ZTJobClient::setPendingCauseAndCriticalEvent", 1, code, nullptr,
                  {value, flag, messageType, flag2, color, causeFlags, reserved1, reserved2});
}

bool ZTJobClient::setPendingCauseAndEvent(int code, int severity, int value, bool flag, EvMessageType messageType,
                                          bool flag2, JMGUIAlertColorLevel color, JMPendingCauseFlags causeFlags,
                                          unsigned int reserved1, unsigned int reserved2)
{
    // The severity leads the numbers, ahead of the value.
    return Record("ZTJobClient::setPendingCauseAndEvent", 2, code, nullptr,
                  {severity, value, flag, messageType, flag2, color, causeFlags, reserved1, reserved2});
}
