#pragma once

#include <csignal>
#include <sys/resource.h>

// Limits the size of any file this process writes, for as long as it lives; a write beyond the
// limit fails with EFBIG instead of raising its signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_Saved);
        m_SavedHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_Saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Saved);
        signal(SIGXFSZ, m_SavedHandler);
    }

private:
    struct rlimit m_Saved;
    void (*m_SavedHandler)(int);
};
