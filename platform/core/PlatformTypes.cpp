/*
 * Derives a 32-bit thread number by keeping only the low 32 bits of pthread_self().
 */
#include "platform/core/PlatformTypes.h"

#include <pthread.h>

uint32_t GetCurrentThreadId()
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self())) & 0xFFFFFFFFu);
}
