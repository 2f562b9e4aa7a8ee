// The flushes of the test binary. A job asks the kernel to flush the file system of each volume
// it snapshots (and the whole machine when one cannot be flushed). On a busy machine a flush of
// the root file system waits for the writes of every other process there, so thousands of
// in-process jobs (the fault sweep) spend nearly all their time in it, and none of what the sweep
// checks depends on it: the stand-ins keep their state in memory and in files read back through
// the page cache.
//
// What holds:
//   - this binary's sync() and syncfs() replace the C library's for the engine too (the engine
//     is linked against this executable, which defines the symbols);
//   - it flushes for real, as the C library's does, unless a test switched flushing off with
//     SyncSwitch; switching it off lasts until the object is destroyed;
//   - every call is counted, flushed or not.
#pragma once

class SyncSwitch {
public:
    // Switches flushing off for the object's lifetime.
    SyncSwitch();
    ~SyncSwitch();
    SyncSwitch(const SyncSwitch&) = delete;
    SyncSwitch& operator=(const SyncSwitch&) = delete;

    // The calls of sync() and syncfs() since the process started.
    static unsigned long Calls();
};
