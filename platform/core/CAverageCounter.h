// A timing counter: accumulates the durations between Start and Stop and reports their count,
// total, average, shortest and longest.
//
// What holds:
//   - Start begins a sample (a second Start restarts it); Stop ends it and adds its duration;
//     Stop without a running sample answers false and adds nothing;
//   - with logging enabled, a Stop writes the statistics line at level 1 when at least the
//     interval has passed since the counter's last statistics line;
//   - PrintStatistics writes one line at level 0, "Counter [<name>] JobId [<job>]: samples [n]
//     total [s] average [s] min [s] max [s]" (seconds with microseconds); Reset drops the samples
//     and any running one, and keeps name, job and interval.
// Call points: "CAverageCounter::Start", "CAverageCounter::Stop", "CAverageCounter::Reset",
// "CAverageCounter::PrintStatistics"; a failure returns false and changes nothing.
// Not thread-safe per object.
#pragma once

#include <chrono>

#include "platform/core/CCounterBase.h"

class CAverageCounter : public CCounterBase {
public:
    explicit CAverageCounter(EvDebug* debug);
    ~CAverageCounter() override;

    bool Start();
    bool Stop();
    bool Reset();
    bool PrintStatistics();

    unsigned long long Count() const { return m_Count; }
    long long TotalMicroseconds() const { return m_Total.count(); }
    long long MinMicroseconds() const { return m_Count ? m_Min.count() : 0; }
    long long MaxMicroseconds() const { return m_Count ? m_Max.count() : 0; }
    bool IsRunning() const { return m_bRunning; }

private:
    typedef std::chrono::steady_clock Clock;
    void WriteStatistics(int level);

    bool m_bRunning;
    Clock::time_point m_Started;
    Clock::time_point m_LastLogged;
    unsigned long long m_Count;
    std::chrono::microseconds m_Total;
    std::chrono::microseconds m_Min;
    std::chrono::microseconds m_Max;
};
