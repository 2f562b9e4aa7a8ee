#pragma once

// One source location: it points at static texts and owns nothing. Built on the stack for
// exactly one error creation or Push.
class FXCodeLocation {
public:
    FXCodeLocation(const char* file, const char* function, int line)
        : m_File(file), m_Function(function), m_Line(line) {}
    ~FXCodeLocation() {}

    const char* m_File;
    const char* m_Function;
    int m_Line;
};

// The location of the line that uses it: plain file name, full signature text, line.
#define FXLOC FXCodeLocation(__FILE_NAME__, __PRETTY_FUNCTION__, __LINE__)
