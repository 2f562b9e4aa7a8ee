// Holds a lock for a scope. It releases only what it took: when the resource reports that the
// lock could not be taken, the holder stays unlocked and its Unlock does nothing.
#pragma once

#include "platform/core/FXLockableResource.h"

class auto_lock {
public:
    auto_lock(FXLockableResource* resource, bool lock) : m_pResource(resource), m_bLocked(false)
    {
        if (lock) {
            Lock();
        }
    }
    ~auto_lock() { Unlock(); }
    auto_lock(const auto_lock&) = delete;
    auto_lock& operator=(const auto_lock&) = delete;

    void Lock()
    {
        if (m_pResource != nullptr && !m_bLocked) {
            m_bLocked = m_pResource->LockAndReport();
        }
    }
    void Unlock()
    {
        if (m_pResource != nullptr && m_bLocked) {
            m_pResource->Unlock();
            m_bLocked = false;
        }
    }
    bool IsLocked() const { return m_bLocked; }

private:
    FXLockableResource* m_pResource;
    bool m_bLocked;
};
