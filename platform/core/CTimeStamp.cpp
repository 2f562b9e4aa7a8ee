#include "platform/core/CTimeStamp.h"

#include <ctime>
#include <limits>

#include "platform/core/FXString.h"

CTimeStamp CTimeStamp::FromUnixTime(long long t)
{
    if (t == 0) {
        return CTimeStamp(kClear);
    }
    // The epoch is a whole second, so the ticks are one product: (t + epoch seconds) * ticks per
    // second. The bounds are those of that product; each part of it may fit where the whole
    // does not.
    const long long epochSeconds = kUnixEpochTicks / kTicksPerSecond;
    const long long maxT = (std::numeric_limits<long long>::max() - kUnixEpochTicks) / kTicksPerSecond;
    const long long minT = std::numeric_limits<long long>::min() / kTicksPerSecond - epochSeconds;
    if (t > maxT) {
        return CTimeStamp(kFilled);
    }
    if (t < minT) {
        return CTimeStamp(std::numeric_limits<long long>::min());
    }
    return CTimeStamp((t + epochSeconds) * kTicksPerSecond);
}

long long CTimeStamp::AsUnixTime() const
{
    if (IsClear()) {
        return 0;
    }
    if (IsFilled()) {
        return kFilled;
    }
    // Written as a division of the difference would overflow for values near the minimum; the
    // two quotients and the remainders give the same truncated result without it.
    long long q = m_Ticks / kTicksPerSecond - kUnixEpochTicks / kTicksPerSecond;
    long long r = m_Ticks % kTicksPerSecond;  // same sign as m_Ticks; the epoch is a whole second
    if (q < 0 && r > 0) {
        ++q;
    } else if (q > 0 && r < 0) {
        --q;
    }
    return q;
}

std::string CTimeStamp::AsString() const
{
    if (IsClear()) {
        return "clear";
    }
    if (IsFilled()) {
        return "filled";
    }
    time_t t = static_cast<time_t>(AsUnixTime());
    struct tm parts;
    if (gmtime_r(&t, &parts) == nullptr) {
        return FXString::Format("%lld", m_Ticks);
    }
    char text[64];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}
