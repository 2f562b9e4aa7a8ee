// The one provider of the mount table. Every reader of the mount table in the system
// (GetMountDetails, ZtMntTab, skipFS::GetFsType, the volume lookup of FXPath) reads through it,
// and it reads the table only when the table may have changed.
//
// What holds for reading:
//   - Read gives the table as last read. It reads the table again first when nothing was read
//     yet, when the machine's table changed since the last reading, or when Invalidate was
//     called since. A job that maps ten thousand paths reads the table once;
//   - a change of the machine's table is seen through the kernel: an open descriptor of
//     /proc/self/mountinfo signals POLLPRI/POLLERR to poll after any mount or unmount in the
//     process's mount namespace. A mount made before Read returns is always seen by a later
//     Read; where that descriptor cannot be opened, every Read reads;
//   - a change of the process's mount namespace (setns, unshare) is a change: that descriptor
//     watches the namespace it was opened in, so Read also compares the namespace of
//     /proc/self/ns/mnt (its inode) with the one the kept table was read in, and a reading in
//     another namespace watches the new one;
//   - ReadFresh reads now, whatever the signal says: a caller that has just mounted or unmounted
//     (the engine after mounting snapshots) asks for it, or calls Invalidate so that the next
//     Read reads;
//   - every reading, and only a reading, is the call point "MountTable::Read" (detail: the
//     source), so a test counts readings with CallPoints::Instance().Count("MountTable::Read")
//     and makes the Nth reading fail with FailNth. A failed reading keeps nothing: the next Read
//     tries again;
//   - every table text is parsed by libmount, the parser findmnt uses, in either form: the
//     kernel's mountinfo form (a line starts with the mount id) or the mtab/fstab form. Lines of
//     any length, empty sources (mountinfo form) and every octal escape ("\040", "\011",
//     "\012", "\134", "\043", ...) read as findmnt reads them; options are taken as written
//     ("\\" stays two backslashes). A line libmount cannot parse is refused: it is left out and
//     logged as an error that names the source, the line number and the line;
//   - by default a reading parses /proc/self/mountinfo (else /proc/self/mounts, else /etc/mtab).
//     Inject makes the given entries the machine's table, InjectText the given table text,
//     until Reset (the reset hook brings the machine's table back) or UseSystemTable; an
//     injection counts as a change, so the next Read is one reading of the injected table.
//     UseSystemTable(file) reads a table file instead, read again when its status (size, times,
//     inode) changes. No test needs root;
//   - entries keep table order; `index` is the position, from 0; mount directories are in the
//     lexical normal form of ComparePath ("/data/" reads as "/data");
//   - a reading is an immutable snapshot that callers may keep.
//
// What holds for the holder of a path (FindHolderOf; every lookup of the system uses it):
//   - the identity of a file system is its device number (`deviceNumber`, mountinfo's
//     major:minor), never the text of its source: two tmpfs mounts with the source "none" are
//     two file systems, and bind mounts of one file system share one number (Identity());
//   - visible: an entry is visible when the kernel's walk of its mount directory reaches it. In
//     the mountinfo form (every entry has a mount id) that walk follows the parent ids, so a
//     mount hidden by a later mount on the same directory or on one of its ancestors is not
//     visible; in the mtab form, the last entry on a directory is the visible one;
//   - the path is resolved (FXPath::ResolvePath: links and "."/".." as the kernel resolves
//     them; for a path that does not exist, its longest existing part) and its device taken
//     (stat of that existing part). The holder is the visible entry of that device with the
//     longest mount directory that is the resolved path or one of its ancestors (of bind mounts
//     of one file system, the one the path goes through). Where no visible entry of the table
//     has that device (btrfs subvolumes have devices of their own), or the table has no device
//     numbers at all (the mtab form, or injected entries without them: the rule tests rely on),
//     or the device cannot be taken, the holder is the visible entry with the longest mount
//     directory that is the resolved path or one of its ancestors. A folder under a mount that
//     was over-mounted thus binds to the mount on top, the one that really holds it;
//   - the answer costs one hash lookup per ancestor of the path, whatever the size of the
//     table; the device costs no system call of its own for a path that exists and holds no
//     link (the resolution's own open is asked for it).
//
// What holds for a lookup through the kept table (the instance's FindHolderOf, the lookup of
// every facade), the rule by which ten thousand lookups cost about one system call each:
//   - a lookup makes the change check of Read (one poll of the watch descriptor) when a
//     millisecond or more has passed since a lookup last made it; in between, the answer of the
//     kernel (below) tells of every change that concerns the path but two: a mount moved
//     elsewhere, and a mount unmounted and another mounted that the kernel gave the same id.
//     A change by another process therefore reaches lookups at most a millisecond late, like a
//     lookup made that much earlier; a caller that mounts or unmounts itself calls Invalidate or
//     ReadFresh after it, as it always must. The namespace check is left to the answer itself,
//     and made where a lookup falls back to the resolution;
//   - where the kept table is the process's own mountinfo, a path that exists is not resolved
//     by us: one statx of the path as written (links followed, "."/".." and mounts crossed by the
//     kernel itself, no automount) gives the id of the mount the kernel reached, and the holder
//     is the visible entry of that id. That is the entry the resolution and the device rule
//     choose whenever the table is current, and it stays right where the rule cannot tell (two
//     bind mounts on one path's ancestors, btrfs subvolumes);
//   - nothing of a path is remembered between lookups: a folder swapped for a link, or a mount
//     made on a folder, after an earlier lookup below it, is seen by the next lookup as the
//     kernel walks it then;
//   - an id the kept table does not hold as a visible entry means the table is not the one the
//     kernel walks (a mount since the check, another namespace): the table is read again, once
//     per id and reading, and the lookup answered from that reading. Where the id is still
//     not a visible entry, and for a path that does not exist or cannot be looked at, injected
//     tables and table files, the lookup resolves the path and binds it by the rule above.
//
// Thread-safe.
#pragma once

#include <boost/shared_ptr.hpp>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/CYqError.h"

struct MountTableEntry {
    std::string device;    // the mounted device or source as written ("/dev/sda1", "host:/export", "")
    std::string mountDir;  // where it is mounted
    std::string fsType;    // "ext4", "xfs", "nfs", "proc", ...
    std::string options;   // "rw,relatime": the mount's options, then the file system's
    long long index = 0;   // position in the table, from 0

    // Of the mountinfo form; an injected entry may set them to model a machine.
    bool hasDeviceNumber = false;
    dev_t deviceNumber = 0;  // the file system's device (major:minor), as stat gives st_dev
    int mountId = 0;         // 0: not known (the mtab form)
    int parentId = 0;
    std::string root;        // the folder of the file system mounted here ("/"; a bind mount's source folder)
    bool visible = true;     // set by the snapshot: the kernel's walk of mountDir reaches this entry

    // The identity of the file system: "devno:MAJ:MIN" where the device number is known, else
    // "device:" and the source text (an injected table without numbers).
    std::string Identity() const;
};

class MountTable {
public:
    class Snapshot {
    public:
        // `ownTable`: the entries are the kernel's mountinfo of this process, so their mount ids
        // are the ids statx reports for its paths.
        explicit Snapshot(std::vector<MountTableEntry> entries, bool ownTable = false);
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;
        const std::vector<MountTableEntry>& Entries() const { return m_Entries; }
        bool IsOwnTable() const { return m_bOwnTable; }
        // The entry of a mount id (mountinfo form, ids unique in the table); null where none is.
        const MountTableEntry* FindById(unsigned long long mountId) const;
        // The visible entry mounted on the longest mount directory that is the path or one of
        // its ancestors, compared as text after the lexical normal form. Null for a relative path
        // or when no entry holds the path. The path is taken as it is written: FindHolderOf binds
        // a path to the file system that really holds it.
        const MountTableEntry* FindHolder(const std::string& absolutePath) const;
        // The same, device first (see above): of the visible entries of `device`, the one on the
        // longest mount directory that is the path or an ancestor; by path alone where none is.
        const MountTableEntry* FindHolder(const std::string& absolutePath, dev_t device) const;
        // Whether any entry carries a device number, so that a lookup needs the path's device.
        bool HasDeviceNumbers() const { return !m_Devices.empty(); }

    private:
        void MarkVisible();
        bool IndexIds();
        const MountTableEntry* Walk(const std::string& path, const dev_t* device) const;

        // The keys view the entries' own mount directories, which never change after the
        // constructor: a snapshot is never copied. The indexes live in one arena of the
        // snapshot, so that a table of ten thousand mounts is not ten thousand allocations each.
        std::vector<MountTableEntry> m_Entries;
        std::pmr::monotonic_buffer_resource m_Arena;
        std::pmr::unordered_map<std::string_view, size_t> m_ByDir{&m_Arena};  // the visible entry on each directory
        std::pmr::unordered_map<dev_t, size_t> m_Devices{&m_Arena};           // visible entries per device number
        std::pmr::unordered_map<int, size_t> m_ById{&m_Arena};                // every entry by mount id, where unique
        std::vector<size_t> m_IdSlots;  // the same by slot (index + 1, 0 for none) where the ids are dense
        bool m_bOwnTable = false;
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

    // The entry of the file system that really holds the path, by the rule above: the path
    // resolved (FXPath::ResolvePath), its device taken where the table has device numbers, then
    // looked up in `table`. A relative path is taken from the working directory. Success with
    // `holder` null when no entry holds it; fails when the path cannot be resolved (a link
    // loop, say).
    static CYqError FindHolderOf(const Snapshot& table, const std::string& path, const MountTableEntry*& holder);
    // The same in the table as Read gives it, which `table` keeps for as long as the caller
    // needs `holder`. Fails when a due reading fails or the path cannot be resolved (an empty
    // path, say). The whole lookup of each facade (ZtMntTab::find, skipFS::GetFsType, FXPath's
    // volume lookup), so that all of them answer by one rule.
    CYqError FindHolderOf(const std::string& path, SnapshotPtr& table, const MountTableEntry*& holder);

    // Parses a table text in either form into entries; refused lines are logged (see above) and
    // counted in `refused`. Fails only when the text cannot be parsed at all.
    static CYqError Parse(std::string_view text, const std::string& source, std::vector<MountTableEntry>& entries,
                          size_t* refused = nullptr);

    // Test and runner entry points.
    void Inject(const std::vector<MountTableEntry>& entries);
    // A table text in the mountinfo or the mtab form, parsed at the next reading.
    void InjectText(const std::string& text);
    // Reads the named table file (either form) from now on; empty: the machine's table.
    void UseSystemTable(const std::string& file = std::string());
    // "injected" or the file read.
    std::string Source() const;

private:
    MountTable() = default;
    // `checkNamespace`: also take a change of namespace for a change (see above).
    CYqError ReadLocked(SnapshotPtr& table, bool fresh, bool checkNamespace);
    // Whether the source may have changed since the table kept was read.
    bool MayHaveChanged(bool checkNamespace);
    // Opens the kernel's change signal and consumes what it reported so far; called before a
    // reading, so a change during the reading is reported afterwards.
    void ArmWatch();
    void CloseWatch();
    // Forgets the kept table and what was learnt about it.
    void DropKept();
    // Whether the process's mount namespace is still the one the watch was opened in.
    bool SameNamespace() const;
    CYqError ReadFile(const std::string& file, SnapshotPtr& table, bool ownTable) const;
    // The kept table's entry of the mount that holds an existing path, by the kernel's mount id;
    // reads the table again where the id is not a visible entry. Null where the path cannot be
    // looked at, or the id is not a visible entry of the fresh table either.
    CYqError FindByMountId(const std::string& path, SnapshotPtr& table, const MountTableEntry*& holder);

    mutable std::mutex m_Mutex;
    SnapshotPtr m_Injected;
    bool m_bInjectedText = false;
    std::string m_InjectedText;
    std::string m_File;

    SnapshotPtr m_Kept;    // the last reading; null when a reading is due
    int m_nWatch = -1;     // descriptor of /proc/self/mountinfo, polled for changes
    bool m_bNamespaceKnown = false;
    struct stat m_Namespace = {};  // /proc/self/ns/mnt when the watch was opened
    // Mount ids a fresh reading did not hold as visible entries, so that a lookup through a
    // mount outside the table (another namespace's root, say) reads the table once, not each time.
    std::unordered_set<unsigned long long> m_UnknownIds;
    long long m_nLookupChecked = 0;  // CLOCK_MONOTONIC of a lookup's last change check, in ns
    bool m_bFileStamped = false;
    struct stat m_FileStamp = {};  // status of m_File at its last reading
};
