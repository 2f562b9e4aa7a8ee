#include "NothrowAllocation.h"

#include <atomic>
#include <new>

namespace {
std::atomic<int> g_Failures(0);
}  // namespace

void NothrowAllocation::FailNext(int count) { g_Failures = count; }

void NothrowAllocation::Clear() { g_Failures = 0; }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    int left = g_Failures.load();
    while (left > 0) {
        if (g_Failures.compare_exchange_weak(left, left - 1)) {
            return nullptr;
        }
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
