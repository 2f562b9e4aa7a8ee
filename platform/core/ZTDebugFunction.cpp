/*
 * Logs entry to and exit from a scope through a shared log writer: the constructor formats the
 * optional message and writes an "Entering" line, and the destructor writes a "Leaving" line with
 * the same function, line, level and job id. The kind and mask arguments go unused.
 */
#include "platform/core/ZTDebugFunction.h"

#include <cstdarg>

#include "platform/core/FXFormat.h"

ZTDebugFunction::ZTDebugFunction(boost::shared_ptr<CLogWriterInterface> writer, unsigned int, const char* function,
                                 unsigned int line, int level, unsigned long long jobId, unsigned int,
                                 const char* format, ...)
    : m_Writer(writer), m_Function(function ? function : ""), m_Line(line), m_Level(level), m_JobId(jobId)
{
    std::string text;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        text = FXVFormat(format, args);
        va_end(args);
    }
    // With a null writer the object still exists but writes nothing at either end.
    if (m_Writer) {
        m_Writer->WriteLog(m_Level, m_Function.c_str(), static_cast<int>(m_Line), 0, 0, "Entering [job %llu] %s",
                           m_JobId, text.c_str());
    }
}

ZTDebugFunction::~ZTDebugFunction()
{
    if (m_Writer) {
        m_Writer->WriteLog(m_Level, m_Function.c_str(), static_cast<int>(m_Line), 0, 0, "Leaving [job %llu]", m_JobId);
    }
}
