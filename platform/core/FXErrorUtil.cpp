/*
 * Builds CYqError values that carry a code space, a code, the caller's source location and an
 * optional printf-style message, and tests an error for one space and code. Every maker ends in
 * CYqError::Make, and every tester goes through HasCode.
 */
#include "platform/core/FXErrorUtil.h"

#include <cstdarg>

#include "platform/core/FXFormat.h"

// Works only inside a variadic function whose last named parameter is `format`, and only once per
// function, because it declares `args` and the named string right there.
#define ZT_FORMAT_TAIL(var, format)     \
    va_list args;                       \
    va_start(args, format);             \
    std::string var = FXVFormat(format, args); \
    va_end(args)

CYqError FXErrorUtil::ErrorInt(const FXCodeLocation& location, int code)
{
    // The overload without a format gives an empty message.
    return CYqError::Make(FXErrorPrivate::SpaceInt, code, location, std::string());
}

CYqError FXErrorUtil::ErrorInt(const FXCodeLocation& location, int code, const char* format, ...)
{
    ZT_FORMAT_TAIL(message, format);
    return CYqError::Make(FXErrorPrivate::SpaceInt, code, location, message);
}

CYqError FXErrorUtil::ErrorWin32(const FXCodeLocation& location, unsigned int code)
{
    return CYqError::Make(FXErrorPrivate::SpaceWin32, code, location, std::string());
}

CYqError FXErrorUtil::ErrorWin32(const FXCodeLocation& location, unsigned int code, const char* format, ...)
{
    ZT_FORMAT_TAIL(message, format);
    return CYqError::Make(FXErrorPrivate::SpaceWin32, code, location, message);
}

CYqError FXErrorUtil::ErrorErrNo(const FXCodeLocation& location, int code, const char* format, ...)
{
    ZT_FORMAT_TAIL(message, format);
    return CYqError::Make(FXErrorPrivate::SpaceErrNo, code, location, message);
}

CYqError FXErrorUtil::ErrorZTResult(const FXCodeLocation& location, int code, const char* format, ...)
{
    ZT_FORMAT_TAIL(message, format);
    return CYqError::Make(FXErrorPrivate::SpaceZTResult, code, location, message);
}

namespace {
bool HasCode(const CYqError& result, FXErrorPrivate::CodeSpace space, long long code)
{
    const FXErrorPrivate* details = result.Details();
    // The space and the code must both match, so an integer-space error with code 2 answers false
    // to IsErrNo(result, 2), and a success value answers false to every tester.
    return result.IsError() && details != nullptr && details->m_Space == space && details->m_Code == code;
}
}  // namespace

bool FXErrorUtil::IsInt(const CYqError& result, int code)
{
    return HasCode(result, FXErrorPrivate::SpaceInt, code);
}

bool FXErrorUtil::IsErrNo(const CYqError& result, int code)
{
    return HasCode(result, FXErrorPrivate::SpaceErrNo, code);
}

bool FXErrorUtil::IsWin32(const CYqError& result, unsigned int code)
{
    return HasCode(result, FXErrorPrivate::SpaceWin32, code);
}
