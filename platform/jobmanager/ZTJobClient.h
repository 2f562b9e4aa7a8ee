// The job-manager side of a job: pending causes, with or without an event. Base of the
// backup-job client (ZTBkpJobClient); an event sender itself (EvEvent), so arguments added with
// operator<< belong to the next pending cause or event sent from the same object.
//
// What holds:
//   - each pending-cause call consumes the waiting arguments and, when it succeeds, is recorded
//     in ZTJobManagerStore as a PendingCause record: the variant (0 setPendingCause,
//     1 setPendingCauseAndCriticalEvent, 2 setPendingCauseAndEvent), the code, the arguments and
//     every other parameter in call order;
//   - true means the job manager took the cause.
// Call points: "ZTJobClient::setPendingCause", "ZTJobClient::setPendingCauseAndCriticalEvent",
// "ZTJobClient::setPendingCauseAndEvent" (detail: code and arguments); a failure returns false
// and records nothing.
#pragma once

#include <vector>

#include "platform/jobmanager/EvEvent.h"

typedef int EvMessageType;
typedef int ZTS_PLATFORMTYPE;
typedef int JMGUIAlertColorLevel;
typedef int JMPendingCauseFlags;

// The message type every caller passes.
const EvMessageType EV_MSG_TYPE_JOB = 300;

class ZTJobClient : public EvEvent {
public:
    ZTJobClient();
    ~ZTJobClient() override;

    bool setPendingCause(int code, const std::vector<long long>* ids, bool flag, EvMessageType messageType,
                         int value1, int value2, int value3, bool flag2, JMGUIAlertColorLevel color,
                         JMPendingCauseFlags causeFlags, unsigned int reserved1, unsigned int reserved2);
    bool setPendingCauseAndCriticalEvent(int code, int value, bool flag, EvMessageType messageType, bool flag2,
                                         JMGUIAlertColorLevel color, JMPendingCauseFlags causeFlags,
                                         unsigned int reserved1, unsigned int reserved2);
    bool setPendingCauseAndEvent(int code, int severity, int value, bool flag, EvMessageType messageType,
                                 bool flag2, JMGUIAlertColorLevel color, JMPendingCauseFlags causeFlags,
                                 unsigned int reserved1, unsigned int reserved2);

protected:
    explicit ZTJobClient(const char* className);

private:
    bool Record(const char* point, int variant, int code, const std::vector<long long>* ids,
                const std::vector<long long>& numbers);
};
