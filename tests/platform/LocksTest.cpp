/*
 * Tests auto_lock against CountingLock, which counts how often it is locked and unlocked and can
 * be made to refuse locking. auto_lock is expected to take a lock at most once and, on Unlock or
 * on destruction, to release only what it took. A second thread checks that a recursively held
 * FXCriticalSection stays held until the outer holder lets go. auto_handle is checked on real
 * /dev/null descriptors, using fcntl to see which ones are still open.
 */
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "platform/core/FXCriticalSection.h"
#include "platform/core/auto_handle.h"
#include "platform/core/auto_lock.h"
#include <gtest/gtest.h>

namespace {

// A lock whose Lock() can be made to fail, as a mutex error would.
class CountingLock : public FXLockableResource {
public:
    bool TryLock() override { return true; }
    bool TryLock(CTimeInterval interval) override { return FXLockableResource::TryLock(interval); }
    // Lock goes through LockAndReport, so failLock affects both ways of locking.
    void Lock() override { LockAndReport(); }
    bool LockAndReport() override
    {
        if (failLock) {
            return false;
        }
        ++locks;
        return true;
    }
    void Unlock() override { ++unlocks; }
    bool failLock = false;
    int locks = 0;
    int unlocks = 0;
};

TEST(AutoLockTest, LocksOnceAndReleasesOnlyWhatItTook)
{
    CountingLock lock;
    {
        // Passing false means the lock is not taken at construction.
        auto_lock holder(&lock, false);
        EXPECT_EQ(0, lock.locks);
        // Nothing is held yet, so Unlock must not reach the lock.
        holder.Unlock();
        EXPECT_EQ(0, lock.unlocks);
        holder.Lock();
        // A second Lock while the lock is held does not lock again.
        holder.Lock();
        EXPECT_EQ(1, lock.locks);
    }
    EXPECT_EQ(1, lock.unlocks);

    lock.failLock = true;
    {
        auto_lock holder(&lock, true);
        // Construction asked for the lock but it was refused, so the destructor must not unlock
        // and the count stays at 1.
        EXPECT_FALSE(holder.IsLocked());
    }
    EXPECT_EQ(1, lock.unlocks);

    // A null lock must be tolerated by Lock, Unlock and the destructor.
    auto_lock none(nullptr, true);
    none.Lock();
    none.Unlock();
}

TEST(AutoLockTest, RecursiveLockIsHeldUntilEveryHolderReleases)
{
    FXCriticalSection section;
    std::atomic<bool> otherGotIt(false);
    auto outer = std::make_unique<auto_lock>(&section, true);
    auto inner = std::make_unique<auto_lock>(&section, true);
    EXPECT_EQ(GetCurrentThreadId(), section.LockOwner());

    // TryLock runs on another thread so that the test thread's own recursive hold does not count
    // as success, and it waits up to 5000 before giving up.
    auto tryFromOtherThread = [&] {
        std::thread other([&] {
            if (section.TryLock(CTimeInterval(5000))) {
                otherGotIt = true;
                section.Unlock();
            }
        });
        other.join();
    };
    inner.reset();
    EXPECT_EQ(0u, section.LockOwner());  // cleared on every unlock; informational only
    tryFromOtherThread();
    // The outer holder still holds the section, so the other thread cannot take it.
    EXPECT_FALSE(otherGotIt);
    outer.reset();
    tryFromOtherThread();
    EXPECT_TRUE(otherGotIt);
}

bool IsOpen(int fd)
{
    // F_GETFD returns -1 for a descriptor that is not open.
    return fcntl(fd, F_GETFD) != -1;
}

TEST(AutoHandleTest, OwnsRealDescriptors)
{
    int first = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int second = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        auto_handle holder;
        EXPECT_EQ(-1, holder.get());
        holder.reset(first);
        holder.reset(first);  // the same descriptor: must stay open
        EXPECT_TRUE(IsOpen(first));
        holder.reset(second);
        // Resetting to a different descriptor closes the one held before.
        EXPECT_FALSE(IsOpen(first));
        EXPECT_EQ(second, holder.get());
    }
    // Destruction closes whatever is held.
    EXPECT_FALSE(IsOpen(second));

    int third = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto_handle keeper;
    keeper.__set(third);
    // release hands the descriptor back without closing it, so the test must close it itself.
    EXPECT_EQ(third, keeper.release());
    EXPECT_TRUE(IsOpen(third));
    close(third);
}

}  // namespace
