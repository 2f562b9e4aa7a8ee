// The base of the platform's timing counters: a name, the job it counts for, and the interval
// at which a running counter writes its statistics to the log.
//
// What holds: SetName and EnableLogging replace what was set before; a new counter has no name,
// job 0 and logging off (interval 0). Call points: "CCounterBase::SetName" (detail: the name),
// "CCounterBase::EnableLogging"; a failure returns false and changes nothing.
#pragma once

#include <string>

class EvDebug;

class CCounterBase {
public:
    // The debug object may be null; the counters then write through the process logger only.
    explicit CCounterBase(EvDebug* debug);
    virtual ~CCounterBase();
    CCounterBase(const CCounterBase&) = delete;
    CCounterBase& operator=(const CCounterBase&) = delete;

    bool EnableLogging(long long intervalSeconds);
    bool SetName(const char* name, long long jobId);

    const std::string& Name() const { return m_Name; }
    long long JobId() const { return m_JobId; }
    long long LoggingInterval() const { return m_IntervalSeconds; }

protected:
    EvDebug* m_pDebug;
    std::string m_Name;
    long long m_JobId;
    long long m_IntervalSeconds;
};
