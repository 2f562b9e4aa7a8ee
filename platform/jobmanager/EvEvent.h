// An event sender of the job manager's event service. The backup object holds one of its own;
// the backup-job client (ZTBkpJobClient) is one as well.
//
// What holds:
//   - arguments added with addArgument or operator<< belong to the next event (or pending cause,
//     on a job client) sent from this same object, in the order added; sending consumes them,
//     whether the send succeeds or fails; other objects never see them;
//   - a successful send is recorded in ZTJobManagerStore as an Event record with this object's
//     label, its job id, the kind, the code, the arguments and the two values after the code;
//   - each object has a label "<class>#<n>" (ObjectId), n counting objects since the last reset.
// Call points: "EvEvent::addArgument" (detail: the text), "EvEvent::setJobId",
// "EvEvent::InfoEvent", "EvEvent::MinorEvent", "EvEvent::MajorEvent", "EvEvent::CriticalEvent"
// (detail: code and arguments). A failed send returns false and records nothing; a failed
// addArgument drops that argument. Not thread-safe per object.
#pragma once

#include <string>
#include <vector>

// Argument type of a text argument.
const int EV_ARG_TYPE_TEXT = 0xb;

class EvEvent {
public:
    EvEvent();
    virtual ~EvEvent();
    EvEvent(const EvEvent&) = delete;
    EvEvent& operator=(const EvEvent&) = delete;

    // A text argument for the next event sent from this object.
    EvEvent& operator<<(const char* text);
    bool addArgument(const char* text, int type);

    void setJobId(long long jobId);
    long long getJobId() const { return m_JobId; }

    bool InfoEvent(int code, long long value, int flags);
    bool MinorEvent(int code, long long value, int flags);
    bool MajorEvent(int code, long long value, int flags);
    bool CriticalEvent(int code, long long value, int flags);

    const std::string& ObjectId() const { return m_ObjectId; }
    // The arguments waiting for the next send.
    const std::vector<std::string>& PendingArguments() const { return m_Arguments; }

protected:
    explicit EvEvent(const char* className);

    // Hands the waiting arguments to the caller and forgets them.
    std::vector<std::string> TakeArguments();
    // "code=0x.. args=[a|b]": the journal detail of a send.
    static std::string Describe(int code, const std::vector<std::string>& args);

private:
    bool Send(const char* point, int kind, int code, long long value, int flags);

    std::string m_ObjectId;
    long long m_JobId;
    std::vector<std::string> m_Arguments;
};
