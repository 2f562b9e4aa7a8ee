#pragma once

#include <mutex>

// The platform's own lock handle.
class ZtCriticalSectionH {
public:
    std::recursive_mutex m_Mutex;
};

// Holds a platform lock handle; the handle is created with a throwing new.
class ZtCriticalSection {
public:
    ZtCriticalSection() : m_pHandle(new ZtCriticalSectionH) {}
    ~ZtCriticalSection()
    {
        delete m_pHandle;
        m_pHandle = nullptr;
    }
    ZtCriticalSection(const ZtCriticalSection&) = delete;
    ZtCriticalSection& operator=(const ZtCriticalSection&) = delete;
    ZtCriticalSectionH* Handle() const { return m_pHandle; }

private:
    ZtCriticalSectionH* m_pHandle;
};
