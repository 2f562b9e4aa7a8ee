/*
 * Wraps a boost recursive interprocess mutex so that no mutex exception leaves the class. The
 * owner id is set after each lock that succeeds and cleared before each unlock.
 */
#include "platform/core/FXCriticalSection.h"

#include <boost/interprocess/exceptions.hpp>

bool FXCriticalSection::LockAndReport()
{
    try {
        m_Mutex.lock();
    } catch (const boost::interprocess::interprocess_exception&) {
        return false;
    }
    SetLockOwner();
    return true;
}

void FXCriticalSection::Lock()
{
    LockAndReport();
}

bool FXCriticalSection::TryLock()
{
    try {
        if (!m_Mutex.try_lock()) {
            return false;
        }
    } catch (const boost::interprocess::interprocess_exception&) {
        return false;
    }
    SetLockOwner();
    return true;
}

void FXCriticalSection::Unlock()
{
    ClearLockOwner();
    m_Mutex.unlock();
}
