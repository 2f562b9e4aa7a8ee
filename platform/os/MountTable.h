// The one provider of the mount table. Every reader of the mount table in the system
// (GetMountDetails, ZtMntTab, skipFS::GetFsType, the volume lookup of FXPath) reads through
// Read, so a test counts readings with CallPoints::Instance().Count("MountTable::Read") and makes
// the Nth reading fail with FailNth("MountTable::Read", n, ...).
//
// What holds:
//   - by default a reading parses the machine's mount table (/proc/self/mounts, else /etc/mtab)
//     with the C library's reader, getmntent, which decodes escaped blanks ("\040") in mount
//     points; every reading is fresh, so mounts made in between are seen;
//   - Inject makes every later reading return the given table, unchanged, until Reset (the
//     reset hook brings the machine's table back) or UseSystemTable; no test needs root;
//   - entries keep table order; `index` is the position, from 0; mount directories are in the
//     lexical normal form of ComparePath;
//   - a reading is an immutable snapshot that callers may keep; FindHolder answers from it in
//     time proportional to the depth of the path, not to the size of the table.
//
// Thread-safe.
#pragma once

#include <boost/shared_ptr.hpp>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/CYqError.h"

struct MountTableEntry {
    std::string device;    // the mounted device or source ("/dev/sda1", "host:/export")
    std::string mountDir;  // where it is mounted
    std::string fsType;    // "ext4", "xfs", "nfs", "proc", ...
    std::string options;   // "rw,relatime"
    long long index = 0;   // position in the table, from 0
};

class MountTable {
public:
    class Snapshot {
    public:
        explicit Snapshot(std::vector<MountTableEntry> entries);
        const std::vector<MountTableEntry>& Entries() const { return m_Entries; }
        // The entry mounted on the longest mount directory that is the path or one of its
        // ancestors; of several entries on one directory, the last (the one on top). Null for
        // a relative path or when no entry holds the path.
        const MountTableEntry* FindHolder(const std::string& absolutePath) const;

    private:
        std::vector<MountTableEntry> m_Entries;
        std::unordered_map<std::string, size_t> m_ByDir;
    };
    typedef boost::shared_ptr<const Snapshot> SnapshotPtr;

    static MountTable& Instance();

    // Call point "MountTable::Read" (detail: the source). Fails when the table cannot be read.
    CYqError Read(SnapshotPtr& table);

    // Test entry points.
    void Inject(const std::vector<MountTableEntry>& entries);
    // Reads the named file in the fstab format from now on; empty: the machine's table.
    void UseSystemTable(const std::string& file = std::string());
    // "injected" or the file read.
    std::string Source() const;

private:
    MountTable() = default;
    CYqError ReadFile(const std::string& file, SnapshotPtr& table) const;

    mutable std::mutex m_Mutex;
    SnapshotPtr m_Injected;
    std::string m_File;
};
