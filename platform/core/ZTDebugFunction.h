// The scope tracer: writes an entry line when built and a leaving line when destroyed, at its
// own level. Callers create it only when the current level reaches that level.
#pragma once

#include <boost/shared_ptr.hpp>
#include <memory>
#include <string>

#include "platform/core/CLogWriterInterface.h"

class ZTDebugFunction {
public:
    ZTDebugFunction(boost::shared_ptr<CLogWriterInterface> writer, unsigned int kind, const char* function,
                    unsigned int line, int level, unsigned long long jobId, unsigned int mask,
                    const char* format, ...) ZT_PRINTF(9, 10);
    ~ZTDebugFunction();

private:
    boost::shared_ptr<CLogWriterInterface> m_Writer;
    std::string m_Function;
    unsigned int m_Line;
    int m_Level;
    unsigned long long m_JobId;
};

// Creates a tracer for the enclosing scope when the current level is at least `level`.
#define ZT_SCOPE_TRACER(level, jobId)                                                              \
    std::unique_ptr<ZTDebugFunction> zt_tracer_;                                                    \
    if (g_ptrLogWriter->GetLogLevel() >= (level)) {                                                 \
        zt_tracer_.reset(new ZTDebugFunction(g_ptrLogWriter, 2, __PRETTY_FUNCTION__, __LINE__, (level), \
                                             (jobId), 0xFFFFFFFF, nullptr));                        \
    }
