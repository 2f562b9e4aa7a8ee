// Small types and free functions that the platform's utility headers give every caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <strings.h>

typedef long long longlong_t;

// The low 32 bits of pthread_self(); informational only.
uint32_t GetCurrentThreadId();

// A descriptor is valid when it is 0 or greater.
inline bool _dac_is_valid_handle(int fd) { return fd >= 0; }

inline int _stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
inline int _strnicmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }

namespace ztcast {
template <typename T>
unsigned long long llu(T v) { return static_cast<unsigned long long>(v); }
}  // namespace ztcast

// Marks printf-style functions so that a wrong format/argument pair fails the build.
#define ZT_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
