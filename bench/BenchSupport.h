// What every benchmark shares: the stand-ins emptied and the log silenced for the run, so that
// only the work under test is timed.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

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
