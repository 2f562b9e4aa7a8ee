// Owns one POSIX file descriptor for a scope (-1 for none).
#pragma once

#include <unistd.h>

#include "platform/core/PlatformTypes.h"

class auto_handle {
public:
    auto_handle() : m_Handle(-1) {}
    explicit auto_handle(int fd) : m_Handle(fd) {}
    ~auto_handle() { reset(-1); }
    auto_handle(const auto_handle&) = delete;
    auto_handle& operator=(const auto_handle&) = delete;

    int get() const { return m_Handle; }
    // Closes the held descriptor and holds fd. Given the descriptor it already holds, it keeps
    // it open: closing it would leave the holder owning a closed (and reusable) number.
    void reset(int fd)
    {
        if (fd == m_Handle) {
            return;
        }
        if (_dac_is_valid_handle(m_Handle)) {
            ::close(m_Handle);
        }
        m_Handle = fd;
    }
    auto_handle& reset()
    {
        reset(-1);
        return *this;
    }
    // Holds fd without closing anything.
    void __set(int fd) { m_Handle = fd; }
    // Gives up ownership without closing.
    int release()
    {
        int fd = m_Handle;
        m_Handle = -1;
        return fd;
    }

private:
    int m_Handle;
};
