// The result object of nearly every operation, returned by value.
//
// Holds: a status (0 success, negative error; only the sign counts) and a details object that
// copies share. The details keep the code space and the original code of the error, so that
// FXErrorUtil::IsInt/IsErrNo see the code that created it however often it was pushed.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/FXCodeLocation.h"
#include "platform/core/PlatformTypes.h"

struct FXErrorFrame {
    std::string file;
    std::string function;
    int line = 0;
    std::string message;  // may be empty
};

class FXErrorPrivate {
public:
    enum CodeSpace { SpaceInt, SpaceWin32, SpaceErrNo, SpaceZTResult };

    CodeSpace m_Space = SpaceInt;
    long long m_Code = 0;
    std::vector<FXErrorFrame> m_Frames;  // the creating frame first, then one per Push
};

class CYqError {
public:
    CYqError() : m_Status(0) {}
    CYqError(const CYqError& other) = default;
    CYqError& operator=(const CYqError& other) = default;
    ~CYqError();

    static CYqError Success() { return CYqError(); }
    bool IsError() const { return m_Status < 0; }

    // Adds the caller's frame (with an optional message) and returns this same error. Pushing
    // on a success value leaves it a success.
    CYqError& Push(const FXCodeLocation& location);
    CYqError& Push(const FXCodeLocation& location, const char* format, ...) ZT_PRINTF(3, 4);

    // The whole error as one line: code space and code, then every frame with its message.
    std::string AsString() const;

    // For the error makers of the platform and for tests; callers of the engine never reach in.
    int32_t Status() const { return m_Status; }
    const FXErrorPrivate* Details() const { return m_Details.get(); }
    static CYqError Make(FXErrorPrivate::CodeSpace space, long long code, const FXCodeLocation& location,
                         const std::string& message);

private:
    int32_t m_Status;
    boost::shared_ptr<FXErrorPrivate> m_Details;
};
