/*
 * Times spans between Start and Stop in microseconds, folding each into a count, total, minimum
 * and maximum. It writes them as one log line on request, or, once logging is on, on a Stop after
 * the interval has passed.
 */
#include "platform/core/CAverageCounter.h"

#include <algorithm>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"

CAverageCounter::CAverageCounter(EvDebug* debug)
    : CCounterBase(debug),
      m_bRunning(false),
      m_LastLogged(Clock::now()),
      m_Count(0),
      m_Total(0),
      m_Min(0),
      m_Max(0)
{
}

CAverageCounter::~CAverageCounter() {}

bool CAverageCounter::Start()
{
    // A scripted failure refuses the call before any state changes.
    if (CallPoints::Instance().Enter("CAverageCounter::Start", m_Name)) {
        return false;
    }
    m_bRunning = true;
    // A second Start only moves the start time, dropping the first span.
    m_Started = Clock::now();
    return true;
}

bool CAverageCounter::Stop()
{
    if (CallPoints::Instance().Enter("CAverageCounter::Stop", m_Name) || !m_bRunning) {
        return false;
    }
    Clock::time_point now = Clock::now();
    // Truncated to whole microseconds.
    auto sample = std::chrono::duration_cast<std::chrono::microseconds>(now - m_Started);
    m_bRunning = false;
    // The first sample sets both extremes, since the zeroed minimum would otherwise stay 0.
    m_Min = m_Count == 0 ? sample : std::min(m_Min, sample);
    m_Max = m_Count == 0 ? sample : std::max(m_Max, sample);
    m_Total += sample;
    ++m_Count;
    // The clock runs from construction, Reset or the last statistics line. With interval 60, a
    // Stop 61 s after construction writes a line and restarts that clock.
    if (m_IntervalSeconds > 0 && now - m_LastLogged >= std::chrono::seconds(m_IntervalSeconds)) {
        WriteStatistics(LOG_VERBOSE);
    }
    return true;
}

bool CAverageCounter::Reset()
{
    if (CallPoints::Instance().Enter("CAverageCounter::Reset", m_Name)) {
        return false;
    }
    m_bRunning = false;
    m_Count = 0;
    m_Total = m_Min = m_Max = std::chrono::microseconds(0);
    m_LastLogged = Clock::now();
    return true;
}

bool CAverageCounter::PrintStatistics()
{
    if (CallPoints::Instance().Enter("CAverageCounter::PrintStatistics", m_Name)) {
        return false;
    }
    WriteStatistics(LOG_INFO);
    return true;
}

void CAverageCounter::WriteStatistics(int level)
{
    m_LastLogged = Clock::now();
    // The average stays in microseconds until printed: 3 samples totalling 1500 µs give 500,
    // printed as 0.000500 s.
    double average = m_Count ? static_cast<double>(m_Total.count()) / static_cast<double>(m_Count) : 0.0;
    ZTLOG(level, "Counter [%s] JobId [%lld]: samples [%llu] total [%.6f s] average [%.6f s] min [%.6f s] max [%.6f s]",
          m_Name.c_str(), m_JobId, m_Count, static_cast<double>(m_Total.count()) / 1e6, average / 1e6,
          static_cast<double>(MinMicroseconds()) / 1e6, static_cast<double>(MaxMicroseconds()) / 1e6);
}
