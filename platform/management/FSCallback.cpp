/*
 * Gives FSCallback a default debug that formats its variadic arguments and writes the text to the
 * process log; putLine is left to subclasses.
 */
#include "platform/management/FSCallback.h"

#include <cstdarg>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

FSCallback::FSCallback() {}

FSCallback::~FSCallback() {}

void FSCallback::debug(int level, const char* format, ...)
{
    if (CallPoints::Instance().Enter("FSCallback::debug", FXFormat("level=%d", level))) {
        return;
    }
    // A null format writes nothing, and the argument list is never opened for it.
    if (format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = FXVFormat(format, args);
    va_end(args);
    ZTLOG(level, "%s", text.c_str());
}
