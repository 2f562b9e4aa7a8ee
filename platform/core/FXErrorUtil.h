// Makers and testers of CYqError values, one per code space.
//
// Every maker returns an error (IsError true) whatever the code, 0 included. IsInt and IsErrNo
// answer for the code the error was created with, in that code space only, and are false for a
// success value.
#pragma once

#include "platform/core/CYqError.h"

class FXErrorUtil {
public:
    static CYqError ErrorInt(const FXCodeLocation& location, int code);
    static CYqError ErrorInt(const FXCodeLocation& location, int code, const char* format, ...) ZT_PRINTF(3, 4);
    static CYqError ErrorWin32(const FXCodeLocation& location, unsigned int code);
    static CYqError ErrorWin32(const FXCodeLocation& location, unsigned int code, const char* format, ...)
        ZT_PRINTF(3, 4);
    static CYqError ErrorErrNo(const FXCodeLocation& location, int code, const char* format, ...) ZT_PRINTF(3, 4);
    static CYqError ErrorZTResult(const FXCodeLocation& location, int code, const char* format, ...)
        ZT_PRINTF(3, 4);

    static bool IsInt(const CYqError& result, int code);
    static bool IsErrNo(const CYqError& result, int code);
    static bool IsWin32(const CYqError& result, unsigned int code);
};

// Answer codes of the integer space.
enum {
    CSSNAP_ERR_FAILED = 1,
    CSSNAP_ERR_NOT_FOUND = 2,
    CSSNAP_ERR_EXISTS = 3,
    CSSNAP_ERR_FILTERED = 4,
    CSSNAP_ERR_NOT_FILTERED = 5,
};

// Codes of the Win32-style space (ErrorWin32, IsWin32) that this system reports; their numbers
// are what the job manager and the other phases see.
enum : unsigned int {
    ZT_WIN32_FILE_NOT_FOUND = 2,
    ZT_WIN32_OUTOFMEMORY = 14,
    ZT_WIN32_NOT_SUPPORTED = 50,
    ZT_WIN32_INVALID_PARAMETER = 87,
    ZT_WIN32_NO_RESULTS = 774,
    ZT_WIN32_NOT_FOUND = 1168,
    ZT_WIN32_FUNCTION_FAILED = 1627,
};
