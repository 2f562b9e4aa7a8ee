// A recursive lock: the owning thread may lock again; each Lock needs its own Unlock. A mutex
// exception never escapes: Lock then returns without the lock, TryLock answers false.
#pragma once

#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>

#include "platform/core/FXLockableResource.h"

class FXCriticalSection : public FXLockableResource {
public:
    FXCriticalSection() {}
    ~FXCriticalSection() override {}

    bool TryLock() override;
    bool TryLock(CTimeInterval interval) override { return FXLockableResource::TryLock(interval); }
    void Lock() override;
    void Unlock() override;
    bool LockAndReport() override;

private:
    boost::interprocess::interprocess_recursive_mutex m_Mutex;
};
