/*
 * Formats printf-style text into a std::string. A first pass writes into a 512-byte stack buffer,
 * and a heap buffer of the exact size is used only when the text does not fit.
 */
#include "platform/core/FXFormat.h"

#include <cstdio>
#include <vector>

std::string FXVFormat(const char* format, va_list args)
{
    if (format == nullptr) {
        return std::string();
    }
    char small[512];
    va_list copy;
    // The first pass uses up a copy, so `args` is still usable for the second pass.
    va_copy(copy, args);
    int needed = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) {
        return std::string();
    }
    if (static_cast<size_t>(needed) < sizeof(small)) {
        return std::string(small, static_cast<size_t>(needed));
    }
    // A 600-character result gives needed 600 and a 601-byte buffer, leaving room for vsnprintf's
    // terminator.
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(needed));
}

std::string FXFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FXVFormat(format, args);
    va_end(args);
    return text;
}
