/*
 * Builds and renders error results. Make sets status -1 and creates fresh details holding the code
 * space, the code and a first frame carrying the message. Each Push appends a caller frame, and
 * AsString prints them in order. Copies share the details, so a Push on one copy shows in all of
 * them.
 */
#include "platform/core/CYqError.h"

#include <cstdarg>

#include "platform/core/FXFormat.h"

CYqError::~CYqError() {}

CYqError CYqError::Make(FXErrorPrivate::CodeSpace space, long long code, const FXCodeLocation& location,
                        const std::string& message)
{
    CYqError error;
    error.m_Status = -1;
    error.m_Details.reset(new FXErrorPrivate);
    error.m_Details->m_Space = space;
    error.m_Details->m_Code = code;
    FXErrorFrame frame;
    frame.file = location.m_File ? location.m_File : "";
    frame.function = location.m_Function ? location.m_Function : "";
    frame.line = location.m_Line;
    frame.message = message;
    error.m_Details->m_Frames.push_back(frame);
    return error;
}

CYqError& CYqError::Push(const FXCodeLocation& location)
{
    // A success has no details and so no frame list to grow, which keeps it a success.
    if (m_Details) {
        FXErrorFrame frame;
        frame.file = location.m_File ? location.m_File : "";
        frame.function = location.m_Function ? location.m_Function : "";
        frame.line = location.m_Line;
        m_Details->m_Frames.push_back(frame);
    }
    return *this;
}

CYqError& CYqError::Push(const FXCodeLocation& location, const char* format, ...)
{
    if (m_Details) {
        Push(location);
        va_list args;
        va_start(args, format);
        m_Details->m_Frames.back().message = FXVFormat(format, args);
        va_end(args);
    }
    return *this;
}

std::string CYqError::AsString() const
{
    if (!m_Details) {
        return IsError() ? "error" : "success";
    }
    static const char* const spaces[] = {"Int", "Win32", "ErrNo", "ZTResult"};
    // For ErrNo code 2 made in f at a.cpp:10 with "open failed", then pushed in g at b.cpp:20,
    // this gives [ErrNo 2] open failed (a.cpp:10 f) (b.cpp:20 g).
    std::string text = FXFormat("[%s %lld]", spaces[m_Details->m_Space], m_Details->m_Code);
    for (const FXErrorFrame& frame : m_Details->m_Frames) {
        text += " ";
        if (!frame.message.empty()) {
            text += frame.message + " ";
        }
        text += FXFormat("(%s:%d %s)", frame.file.c_str(), frame.line, frame.function.c_str());
    }
    return text;
}
