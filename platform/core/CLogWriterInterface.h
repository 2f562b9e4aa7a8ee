// The process logger, reached through the global g_ptrLogWriter, which is always set.
//
// Every line shows its control characters escaped (FXString::EscapeControls), whatever writer
// takes it: a text from outside cannot forge a line.
// A line of level L is meant to be written only when GetLogLevel() >= L; level -1 (errors) is
// written whatever the level. ZTLOG does that test; WriteLog itself writes what it is given.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PlatformTypes.h"

enum {
    LOG_ERROR = -1,
    LOG_INFO = 0,
    LOG_VERBOSE = 1,
    LOG_DETAIL = 2,
    LOG_TRACE = 3,
    LOG_DEBUG = 5,
    LOG_DEBUG_ALL = 7,
};

class CLogWriterInterface {
public:
    virtual ~CLogWriterInterface() {}

    virtual int GetLogLevel() = 0;

    // Formats one line and hands it to WriteLine. The two int arguments are unused and always 0.
    void WriteLog(int level, const char* function, int line, int, int, const char* format, ...) ZT_PRINTF(7, 8);

protected:
    virtual void WriteLine(int level, const char* function, int line, const std::string& text) = 0;
};

extern boost::shared_ptr<CLogWriterInterface> g_ptrLogWriter;

// The default writer: stderr, or the file named by ZTPYMSNAP_LOG_FILE (appended to; created
// with mode 0640 at most; a symbolic link, FIFO or anything else but a regular file there is
// refused without blocking, and the writer stays on stderr);
// level from ZTPYMSNAP_LOG_LEVEL (default 0). SetLogLevel changes it at run time.
class CFileLogWriter : public CLogWriterInterface {
public:
    CFileLogWriter();
    ~CFileLogWriter() override;
    int GetLogLevel() override;
    void SetLogLevel(int level);

protected:
    void WriteLine(int level, const char* function, int line, const std::string& text) override;

private:
    std::mutex m_Mutex;
    int m_Level;
    FILE* m_File;
    bool m_OwnsFile;
};

// Keeps the lines in memory for tests; thread-safe.
class CCaptureLogWriter : public CLogWriterInterface {
public:
    struct Line {
        int level;
        std::string function;
        int line;
        std::string text;
    };

    explicit CCaptureLogWriter(int level = LOG_TRACE) : m_Level(level) {}
    int GetLogLevel() override { return m_Level; }
    void SetLogLevel(int level) { m_Level = level; }
    std::vector<Line> Lines() const;
    // True when some line holds the text (a substring), at the given level when level != 99.
    bool Contains(const std::string& text, int level = 99) const;
    size_t Count(const std::string& text) const;
    void Clear();

protected:
    void WriteLine(int level, const char* function, int line, const std::string& text) override;

private:
    mutable std::mutex m_Mutex;
    int m_Level;
    std::vector<Line> m_Lines;
};

// Writes one line when the current level allows it. Level -1 never asks the level.
#define ZTLOG(level, ...)                                                                   \
    do {                                                                                    \
        CLogWriterInterface* zt_writer_ = g_ptrLogWriter.get();                             \
        if ((level) < 0 || zt_writer_->GetLogLevel() >= (level)) {                          \
            zt_writer_->WriteLog((level), __PRETTY_FUNCTION__, __LINE__, 0, 0, __VA_ARGS__); \
        }                                                                                   \
    } while (0)

#define ZTLOG_TRACE_IN() ZTLOG(LOG_TRACE, "Trace in")
