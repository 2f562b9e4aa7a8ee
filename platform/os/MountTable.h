// The one provider of the mount table. Every reader of the mount table in the system
// (GetMountDetails, ZtMntTab, skipFS::GetFsType, the volume lookup of FXPath) reads through it,
// and it reads the table only when the table may have changed.
//
// What holds:
//   - Read gives the table as last read. It reads the table again first when nothing was read
//     yet, when the machine's table changed since the last reading, or when Invalidate was
//     called since. A job that maps ten thousand paths reads the table once;
//   - a change of the machine's table is seen through the kernel: an open descriptor of
//     /proc/self/mounts signals POLLPRI/POLLERR to poll after any mount or unmount in the
//     process's mount namespace. A mount made before Read returns is always seen by a later Read;
//     where that descriptor cannot be opened, every Read reads;
//   - ReadFresh reads now, whatever the signal says: a caller that has just mounted or unmounted
//     (the engine after mounting snapshots) asks for it, or calls Invalidate so that the next
//     Read reads;
//   - every reading, and only a reading, is the call point "MountTable::Read" (detail: the
//     source), so a test counts readings with CallPoints::Instance().Count("MountTable::Read")
//     and makes the Nth reading fail with FailNth. A failed reading keeps nothing: the next Read
//     tries again;
//   - by default a reading parses the machine's table (/proc/self/mounts, else /etc/mtab) with
//     the C library's reader, getmntent, which decodes escaped blanks ("\040") in mount points;
//   - Inject makes the given table the machine's table until Reset (the reset hook brings the
//     machine's table back) or UseSystemTable; an injection counts as a change, so the next Read
//     is one reading of the injected table. UseSystemTable(file) reads a file in the fstab
//     format instead, read again when its status (size, times, inode) changes. No test needs
//     root;
//   - entries keep table order; `index` is the position, from 0; mount directories are in the
//     lexical normal form of ComparePath;
//   - a reading is an immutable snapshot that callers may keep; FindHolder answers from an index
//     of it, in time proportional to the depth of the path, not to the size of the table.
//
// Thread-safe.
#pragma once

#include <boost/shared_ptr.hpp>
#include <mutex>
#include <string>
#include <sys/stat.h>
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
        // ancestors, compared as text after the lexical normal form; of several entries on one
        // directory, the last (the one on top). Null for a relative path or when no entry holds
        // the path. The path is taken as it is written: FindHolderOf binds a path to the file
        // system that really holds it.
        const MountTableEntry* FindHolder(const std::string& absolutePath) const;

    private:
        std::vector<MountTableEntry> m_Entries;
        std::unordered_map<std::string, size_t> m_ByDir;
    };
    typedef boost::shared_ptr<const Snapshot> SnapshotPtr;

    static MountTable& Instance();

    // The table as last read; read first when it may have changed (see above). Fails when a
    // reading was due and failed.
    CYqError Read(SnapshotPtr& table);
    // A reading now, whatever the change signal says.
    CYqError ReadFresh(SnapshotPtr& table);
    // The next Read reads the table again.
    void Invalidate();

    // The entry of the file system that really holds the path: the path with its links and
    // "." and ".." resolved (FXPath::ResolvePath: for a path that does not exist, its longest
    // existing part resolved and the rest appended), looked up in `table`. A relative path is
    // taken from the working directory. Success with `holder` null when no entry holds it;
    // fails when the path cannot be resolved (a link loop, say).
    static CYqError FindHolderOf(const Snapshot& table, const std::string& path, const MountTableEntry*& holder);

    // Test entry points.
    void Inject(const std::vector<MountTableEntry>& entries);
    // Reads the named file in the fstab format from now on; empty: the machine's table.
    void UseSystemTable(const std::string& file = std::string());
    // "injected" or the file read.
    std::string Source() const;

private:
    MountTable() = default;
    CYqError ReadLocked(SnapshotPtr& table, bool fresh);
    // Whether the source may have changed since the table kept was read.
    bool MayHaveChanged();
    // Opens the kernel's change signal and consumes what it reported so far; called before a
    // reading, so a change during the reading is reported afterwards.
    void ArmWatch();
    void CloseWatch();
    CYqError ReadFile(const std::string& file, SnapshotPtr& table) const;

    mutable std::mutex m_Mutex;
    SnapshotPtr m_Injected;
    std::string m_File;

    SnapshotPtr m_Kept;    // the last reading; null when a reading is due
    int m_nWatch = -1;     // descriptor of /proc/self/mounts, polled for changes
    bool m_bFileStamped = false;
    struct stat m_FileStamp = {};  // status of m_File at its last reading
};
