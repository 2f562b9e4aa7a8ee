// String helpers of the platform's utility headers. All are pure functions of their arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/core/PlatformTypes.h"

class FXString {
public:
    static int CompareNoCase(const std::string& a, const std::string& b);
    static bool MatchesNoCase(const char* a, const char* b);
    static bool MatchesNoCase(const std::string& a, const std::string& b);
    // s is at least as long as the prefix and begins with it.
    static bool MatchLeft(const std::string& s, const std::string& prefix);
    static bool MatchLeftNoCase(const std::string& s, const std::string& prefix);
    static int CompareLeft(const std::string& s, const std::string& prefix);
    static int CompareLeftNoCase(const std::string& s, const std::string& prefix);

    // Removes every character of `chars` from both ends / the left / the right.
    static void Trim(std::string& s, const std::string& chars);
    static void TrimLeft(std::string& s, const std::string& chars);
    static void RemoveRight(std::string& s, const std::string& chars);
    // Spaces and tabs only; a newline stays.
    static void TrimWhiteSpace(std::string& s);
    // Removes the prefix once when s begins with it; true when removed.
    static bool RemoveLeft(std::string& s, const std::string& prefix);
    // Replaces the prefix (ignoring case) by `with` when s begins with it; true when replaced.
    static bool ReplaceLeftNoCase(std::string& s, const std::string& prefix, const std::string& with);

    // True when `part` occurs in `text`; ignoreCase compares without case.
    static bool FindString(const char* text, const char* part, bool ignoreCase);
    // The position of `part` in `text`, or std::string::npos.
    static size_t FindStringPos(const std::string& text, const std::string& part, bool ignoreCase);

    // Splits at every occurrence of the separator, in order; empty pieces are kept except that
    // an empty text gives no piece at all.
    static void Split(const std::string& text, const std::string& separator, std::vector<std::string>& pieces,
                      unsigned int flags = 0);

    static std::string Format(const char* format, ...) ZT_PRINTF(1, 2);
    // The text with every control character shown escaped ("\\n", "\\r", "\\t", else
    // "\\xHH"), so that a text from outside can never start a line of its own where it is shown.
    static std::string EscapeControls(const std::string& text);
};

inline std::string operator+(const std::string& s, const char* text)
{
    std::string out(s);
    out.append(text ? text : "");
    return out;
}
