#include "platform/core/CLogWriterInterface.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/core/FXFormat.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"

boost::shared_ptr<CLogWriterInterface> g_ptrLogWriter(new CFileLogWriter);

void CLogWriterInterface::WriteLog(int level, const char* function, int line, int, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FXVFormat(format, args);
    va_end(args);
    // The one place every line passes: arguments and paths from outside can never forge a line.
    WriteLine(level, function ? function : "", line, FXString::EscapeControls(text));
}

CFileLogWriter::CFileLogWriter() : m_Level(LOG_INFO), m_File(stderr), m_OwnsFile(false)
{
    if (const char* level = getenv("ZTPYMSNAP_LOG_LEVEL")) {
        m_Level = atoi(level);
    }
    if (const char* path = getenv("ZTPYMSNAP_LOG_FILE")) {
        // Owner and group only, whatever the umask; a symbolic link at the log's place is not
        // followed. A log that cannot be opened leaves the writer on stderr.
        // Never blocking and regular files only: a FIFO there would hang the process as the
        // library loads.
        int fd = -1;
        PrivateFile::OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, 0640, fd);
        FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
        if (file != nullptr) {
            m_File = file;
            m_OwnsFile = true;
        } else if (fd >= 0) {
            close(fd);
        }
    }
}

CFileLogWriter::~CFileLogWriter()
{
    if (m_OwnsFile) {
        fclose(m_File);
    }
}

int CFileLogWriter::GetLogLevel()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Level;
}

void CFileLogWriter::SetLogLevel(int level)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Level = level;
}

void CFileLogWriter::WriteLine(int level, const char* function, int line, const std::string& text)
{
    time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%m/%d %H:%M:%S", &parts);
    std::lock_guard<std::mutex> guard(m_Mutex);
    fprintf(m_File, "%d %s %2d %s:%d %s\n", static_cast<int>(getpid()), stamp, level, function, line, text.c_str());
    fflush(m_File);
}

std::vector<CCaptureLogWriter::Line> CCaptureLogWriter::Lines() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
}

bool CCaptureLogWriter::Contains(const std::string& text, int level) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (const Line& line : m_Lines) {
        if ((level == 99 || line.level == level) && line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

size_t CCaptureLogWriter::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    size_t count = 0;
    for (const Line& line : m_Lines) {
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

void CCaptureLogWriter::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.clear();
}

void CCaptureLogWriter::WriteLine(int level, const char* function, int line, const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(Line{level, function, line, text});
}
