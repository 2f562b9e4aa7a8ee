/*
 * Both wrappers bump one shared call counter, then make the real system call only while the count
 * of live SyncSwitch objects is zero, so nested switches keep flushing off until the last is
 * destroyed.
 */
#include "tests/sweep/SyncSwitch.h"

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<int> g_Off{0};
std::atomic<unsigned long> g_Calls{0};
}  // namespace

extern "C" void sync(void) noexcept
{
    ++g_Calls;
    if (g_Off.load() == 0) {
        syscall(SYS_sync);
    }
}

extern "C" int syncfs(int fd) noexcept
{
    ++g_Calls;
    if (g_Off.load() == 0) {
        return static_cast<int>(syscall(SYS_syncfs, fd));
    }
    // A skipped syncfs reports success, as a real flush would.
    return 0;
}

SyncSwitch::SyncSwitch()
{
    ++g_Off;
}

SyncSwitch::~SyncSwitch()
{
    --g_Off;
}

unsigned long SyncSwitch::Calls()
{
    return g_Calls.load();
}
