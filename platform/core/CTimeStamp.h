// A signed 64-bit count of 100-ns intervals since 1601-01-01 UTC. 0 is clear (no time); the
// largest signed 64-bit value is filled.
#pragma once

#include <string>

class CTimeStamp {
public:
    static const long long kClear = 0;
    static const long long kFilled = 9223372036854775807LL;
    static const long long kUnixEpochTicks = 116444736000000000LL;
    static const long long kTicksPerSecond = 10000000LL;

    explicit CTimeStamp(long long ticks = 0) : m_Ticks(ticks) {}
    ~CTimeStamp() {}

    // 0 gives a clear stamp; otherwise t * 10^7 + the epoch offset. Times beyond what 64 bits
    // hold saturate: above the range gives the filled value, below it the smallest value, so
    // the arithmetic never overflows (that would be undefined behaviour).
    static CTimeStamp FromUnixTime(long long t);
    // Clear gives 0, filled the largest value; otherwise the division truncates toward zero.
    long long AsUnixTime() const;
    bool IsClear() const { return m_Ticks == kClear; }
    bool IsFilled() const { return m_Ticks == kFilled; }
    long long Ticks() const { return m_Ticks; }
    std::string AsString() const;

private:
    long long m_Ticks;
};
