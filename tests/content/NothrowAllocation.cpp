/*
 * Replaces the global non-throwing operator new so tests can make chosen allocations return null.
 * A skip count is used up first and then a failure count, one unit per allocation, each taken by
 * compare-and-swap so concurrent allocations never share a unit.
 */
#include "NothrowAllocation.h"

#include <atomic>
#include <new>

namespace {
std::atomic<int> g_Failures(0);
std::atomic<int> g_Skips(0);

// True when this allocation is to fail.
bool TakeFailure()
{
    int skips = g_Skips.load();
    while (skips > 0) {
        if (g_Skips.compare_exchange_weak(skips, skips - 1)) {
            return false;
        }
    }
    int left = g_Failures.load();
    while (left > 0) {
        if (g_Failures.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return false;
}
}  // namespace

void NothrowAllocation::FailNext(int count)
{
    g_Skips = 0;
    g_Failures = count;
}

void NothrowAllocation::FailAfter(int skip, int count)
{
    g_Skips = skip;
    g_Failures = count;
}

void NothrowAllocation::Clear()
{
    g_Failures = 0;
    g_Skips = 0;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (TakeFailure()) {
        return nullptr;
    }
    try {
        // Turns any exception from the throwing form into null, as noexcept requires.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
