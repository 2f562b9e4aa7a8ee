#pragma once

// A time interval; only passed by value to FXLockableResource::TryLock, which ignores it.
class CTimeInterval {
public:
    explicit CTimeInterval(long long milliseconds = 0) : m_Milliseconds(milliseconds) {}
    ~CTimeInterval() {}
    long long Milliseconds() const { return m_Milliseconds; }

private:
    long long m_Milliseconds;
};
