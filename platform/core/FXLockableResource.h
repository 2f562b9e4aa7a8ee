// The abstract lock. m_OwnerThreadId is informational only: nothing decides on it.
#pragma once

#include <cstdint>

#include "platform/core/CTimeInterval.h"
#include "platform/core/PlatformTypes.h"

class FXLockableResource {
public:
    FXLockableResource() : m_OwnerThreadId(0) {}
    virtual ~FXLockableResource() {}

    virtual bool TryLock() = 0;
    // Never waits: the interval is ignored.
    virtual bool TryLock(CTimeInterval interval) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // Lock() cannot say that it failed; holders use this instead, so that a lock that could not
    // be taken is never released by them. The default trusts Lock().
    virtual bool LockAndReport()
    {
        Lock();
        return true;
    }

    void SetLockOwner() { m_OwnerThreadId = GetCurrentThreadId(); }
    void ClearLockOwner() { m_OwnerThreadId = 0; }
    uint32_t LockOwner() const { return m_OwnerThreadId; }

protected:
    uint32_t m_OwnerThreadId;
};

inline bool FXLockableResource::TryLock(CTimeInterval)
{
    return TryLock();
}
