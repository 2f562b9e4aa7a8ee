// What every benchmark shares: the stand-ins emptied and the log silenced for the run, so that
// only the work under test is timed; the CPU time of the calling thread; the floor a job over
// content paths is measured against.
#pragma once

#include <boost/shared_ptr.hpp>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"

class SilentLogWriter : public CLogWriterInterface {
public:
    int GetLogLevel() override { return LOG_ERROR; }

protected:
    void WriteLine(int, const char*, int, const std::string&) override {}
};

// For the life of the object: stand-ins reset, errors-only log that writes nothing.
class QuietStandIns {
public:
    QuietStandIns() : m_Saved(g_ptrLogWriter)
    {
        g_ptrLogWriter.reset(new SilentLogWriter);
        CallPoints::Instance().Reset();
    }
    ~QuietStandIns()
    {
        CallPoints::Instance().Reset();
        g_ptrLogWriter = m_Saved;
    }
    QuietStandIns(const QuietStandIns&) = delete;
    QuietStandIns& operator=(const QuietStandIns&) = delete;

private:
    boost::shared_ptr<CLogWriterInterface> m_Saved;
};

// CPU time of the calling thread, in seconds. A job runs in the caller's thread.
inline double ThreadCpuSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The least any job over these paths must do: one look at each path, its real path and its
// status. The CPU seconds it took; `failures` counts the paths either call refused.
inline double FloorSeconds(const std::vector<std::string>& paths, size_t& failures)
{
    failures = 0;
    const double start = ThreadCpuSeconds();
    char real[PATH_MAX];
    struct stat status;
    for (const std::string& path : paths) {
        if (realpath(path.c_str(), real) == nullptr || lstat(path.c_str(), &status) != 0) {
            ++failures;
        }
    }
    return ThreadCpuSeconds() - start;
}
