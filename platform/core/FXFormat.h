#pragma once

#include <cstdarg>
#include <string>

#include "platform/core/PlatformTypes.h"

// printf into a std::string of any length.
std::string FXVFormat(const char* format, va_list args);
std::string FXFormat(const char* format, ...) ZT_PRINTF(1, 2);
