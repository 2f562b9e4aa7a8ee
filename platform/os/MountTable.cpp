#include "platform/os/MountTable.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libmount.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/ComparePath.h"
#include "platform/os/FXPath.h"

namespace {
const char* const kProcMountInfo = "/proc/self/mountinfo";
const char* const kProcMounts = "/proc/self/mounts";
const char* const kEtcMtab = "/etc/mtab";
const char* const kProcNamespace = "/proc/self/ns/mnt";

// How long the kept table answers lookups after their last change check (see the header).
const long long kLookupCheckInterval = 1000000;  // nanoseconds

long long MonotonicNanoseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool SameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

std::string MountTableEntry::Identity() const
{
    if (hasDeviceNumber) {
        return "devno:" + std::to_string(major(deviceNumber)) + ":" + std::to_string(minor(deviceNumber));
    }
    return "device:" + device;
}

namespace {
// Whether a path is already in the lexical normal form of ComparePath::Normalize (no empty or "."
// component, no trailing "/" but for "/" itself), so that it need not be rebuilt.
bool IsNormal(std::string_view path)
{
    if (path.empty() || path == "/") {
        return true;
    }
    if (path.back() == '/') {
        return false;
    }
    size_t pos = path[0] == '/' ? 1 : 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string_view::npos) {
            next = path.size();
        }
        const size_t length = next - pos;
        if (length == 0 || (length == 1 && path[pos] == '.')) {
            return false;
        }
        pos = next + 1;
    }
    return true;
}

const std::string_view kRoot("/");

// The parent directory of a normal absolute directory; "/" for "/" and for a text without "/".
std::string_view ParentOf(std::string_view dir)
{
    const size_t slash = dir.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
        return kRoot;
    }
    return dir.substr(0, slash);
}

// A directory with its hash, computed once: the walk below looks each one up several times.
struct HashedDir {
    std::string_view dir;
    size_t hash;
    explicit HashedDir(std::string_view text) : dir(text), hash(std::hash<std::string_view>()(text)) {}
    bool operator==(const HashedDir& other) const { return hash == other.hash && dir == other.dir; }
};
struct HashedDirHash {
    size_t operator()(const HashedDir& key) const { return key.hash; }
};

// A mount's place in the tree: the mount it was made on and its directory there.
struct ChildKey {
    int parent;
    HashedDir dir;
    bool operator==(const ChildKey& other) const { return parent == other.parent && dir == other.dir; }
};
struct ChildKeyHash {
    size_t operator()(const ChildKey& key) const { return key.dir.hash * 31u + static_cast<size_t>(key.parent); }
};
}  // namespace

MountTable::Snapshot::Snapshot(std::vector<MountTableEntry> entries, bool ownTable)
    : m_Entries(std::move(entries)), m_Arena(m_Entries.size() * 160 + 1024), m_bOwnTable(ownTable)
{
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (!IsNormal(m_Entries[i].mountDir)) {
            m_Entries[i].mountDir = ComparePath::Normalize(m_Entries[i].mountDir);
        }
        m_Entries[i].index = static_cast<long long>(i);
    }
    MarkVisible();
    m_ByDir.reserve(m_Entries.size());
    m_Devices.reserve(m_Entries.size());
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const MountTableEntry& entry = m_Entries[i];
        if (!entry.visible) {
            continue;
        }
        m_ByDir[entry.mountDir] = i;
        if (entry.hasDeviceNumber) {
            ++m_Devices[entry.deviceNumber];
        }
    }
}

// The kernel reaches a mount by walking its directory from the root mount: at each ancestor, and
// at the directory itself, it steps onto the mount whose parent is the mount it stands on and
// whose directory is that ancestor, as long as there is one (mounts stack on one directory). A
// mount the walk of its own directory does not end on is hidden. Without mount ids (the mtab
// form) the table says no more than its order: the last entry on a directory is on top.
// Linear in the table: each directory's walk is made once, from its parent's.
void MountTable::Snapshot::MarkVisible()
{
    // The walk's own tables are dropped at the end: an arena of their own.
    std::pmr::monotonic_buffer_resource scratch(m_Entries.size() * 192 + 1024);
    bool tree = IndexIds();
    if (!tree) {
        std::pmr::unordered_map<std::string_view, size_t> top(&scratch);
        top.reserve(m_Entries.size());
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            top[m_Entries[i].mountDir] = i;
        }
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            m_Entries[i].visible = top[m_Entries[i].mountDir] == i;
        }
        return;
    }
    std::pmr::vector<HashedDir> dirs(&scratch);
    dirs.reserve(m_Entries.size());
    for (const MountTableEntry& entry : m_Entries) {
        dirs.emplace_back(entry.mountDir);
    }
    // (parent, directory) -> the later child there; a parent outside the table (the root of the
    // namespace, or a chroot's) counts as parent 0, where the walk starts.
    std::pmr::unordered_map<ChildKey, size_t, ChildKeyHash> children(&scratch);
    children.reserve(m_Entries.size());
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const MountTableEntry& entry = m_Entries[i];
        const bool rooted = entry.parentId != entry.mountId && FindById(static_cast<unsigned long long>(entry.parentId)) != nullptr;
        children[ChildKey{rooted ? entry.parentId : 0, dirs[i]}] = i;
    }
    // The mount the walk stands on after each directory walked so far.
    const size_t kNone = static_cast<size_t>(-1);
    std::pmr::unordered_map<HashedDir, size_t, HashedDirHash> reached(&scratch);
    reached.reserve(m_Entries.size() * 2);
    std::pmr::vector<HashedDir> pending(&scratch);
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        // Up to the nearest directory already walked, then down again to the entry's own.
        pending.clear();
        HashedDir dir = dirs[i];
        size_t current = kNone;
        while (true) {
            auto known = reached.find(dir);
            if (known != reached.end()) {
                current = known->second;
                break;
            }
            pending.push_back(dir);
            if (dir.dir == kRoot) {
                break;
            }
            dir = HashedDir(ParentOf(dir.dir));
        }
        for (auto step = pending.rbegin(); step != pending.rend(); ++step) {
            while (true) {
                auto next = children.find(ChildKey{current == kNone ? 0 : m_Entries[current].mountId, *step});
                if (next == children.end() || next->second == current) {
                    break;
                }
                current = next->second;
            }
            reached.emplace(*step, current);
        }
        m_Entries[i].visible = current == i;
    }
}

// Every entry by its mount id; false when an entry has none or two share one (no tree then).
// Mount ids are small numbers the kernel hands out densely: a slot array serves them where they
// are, a map where they are not.
bool MountTable::Snapshot::IndexIds()
{
    if (m_Entries.empty()) {
        return false;
    }
    int highest = 0;
    for (const MountTableEntry& entry : m_Entries) {
        if (entry.mountId <= 0) {
            return false;
        }
        highest = std::max(highest, entry.mountId);
    }
    if (static_cast<size_t>(highest) <= m_Entries.size() * 8 + 65536) {
        m_IdSlots.assign(static_cast<size_t>(highest) + 1, 0);
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            size_t& slot = m_IdSlots[static_cast<size_t>(m_Entries[i].mountId)];
            if (slot != 0) {
                m_IdSlots.clear();
                return false;
            }
            slot = i + 1;
        }
        return true;
    }
    m_ById.reserve(m_Entries.size());
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (!m_ById.emplace(m_Entries[i].mountId, i).second) {
            m_ById.clear();
            return false;
        }
    }
    return true;
}

const MountTableEntry* MountTable::Snapshot::FindById(unsigned long long mountId) const
{
    if (mountId == 0 || mountId > static_cast<unsigned long long>(INT_MAX)) {
        return nullptr;
    }
    if (!m_IdSlots.empty()) {
        return mountId < m_IdSlots.size() && m_IdSlots[mountId] != 0 ? &m_Entries[m_IdSlots[mountId] - 1] : nullptr;
    }
    auto found = m_ById.find(static_cast<int>(mountId));
    return found != m_ById.end() ? &m_Entries[found->second] : nullptr;
}

const MountTableEntry* MountTable::Snapshot::Walk(const std::string& absolutePath, const dev_t* device) const
{
    if (absolutePath.empty() || absolutePath[0] != '/') {
        return nullptr;
    }
    // The path and its ancestors are its prefixes that end at a component boundary.
    std::string normal;
    std::string_view path(absolutePath);
    if (!IsNormal(path)) {
        normal = ComparePath::Normalize(absolutePath);
        path = normal;
    }
    size_t length = path.size();
    const MountTableEntry* byPath = nullptr;
    while (true) {
        auto found = m_ByDir.find(path.substr(0, length));
        if (found != m_ByDir.end()) {
            const MountTableEntry& entry = m_Entries[found->second];
            if (device == nullptr) {
                return &entry;
            }
            if (entry.hasDeviceNumber && entry.deviceNumber == *device) {
                return &entry;
            }
            if (byPath == nullptr) {
                byPath = &entry;
            }
        }
        if (length == 1) {
            return byPath;  // "/" itself is not mounted, or no ancestor is of the path's device
        }
        length = path.rfind('/', length - 1);
        if (length == 0) {
            length = 1;
        }
    }
}

const MountTableEntry* MountTable::Snapshot::FindHolder(const std::string& absolutePath) const
{
    return Walk(absolutePath, nullptr);
}

const MountTableEntry* MountTable::Snapshot::FindHolder(const std::string& absolutePath, dev_t device) const
{
    return Walk(absolutePath, m_Devices.count(device) != 0 ? &device : nullptr);
}

CYqError MountTable::FindHolderOf(const Snapshot& table, const std::string& path, const MountTableEntry*& holder)
{
    holder = nullptr;
    std::string resolved;
    if (!table.HasDeviceNumbers()) {
        CYqError result = FXPath::ResolvePath(path, resolved);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        holder = table.FindHolder(resolved);
        return CYqError::Success();
    }
    dev_t device = 0;
    bool hasDevice = false;
    CYqError result = FXPath::ResolvePath(path, resolved, device, hasDevice);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    holder = hasDevice ? table.FindHolder(resolved, device) : table.FindHolder(resolved);
    return CYqError::Success();
}

CYqError MountTable::FindHolderOf(const std::string& path, SnapshotPtr& table, const MountTableEntry*& holder)
{
    holder = nullptr;
    CYqError result;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        const long long now = MonotonicNanoseconds();
        if (m_Kept && m_Kept->IsOwnTable() && now - m_nLookupChecked < kLookupCheckInterval) {
            table = m_Kept;
        } else {
            result = ReadLocked(table, false, false);
            m_nLookupChecked = now;
        }
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (table->IsOwnTable() && !path.empty()) {
        result = FindByMountId(path, table, holder);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        if (holder != nullptr) {
            return CYqError::Success();
        }
        // No mount id vouched for the table: the answer rests on the table alone, so it must be
        // of the namespace the path is walked in.
        std::lock_guard<std::mutex> guard(m_Mutex);
        result = ReadLocked(table, false, true);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    result = FindHolderOf(*table, path, holder);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError MountTable::FindByMountId(const std::string& path, SnapshotPtr& table, const MountTableEntry*& holder)
{
    holder = nullptr;
    struct statx status;
    if (statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
        return CYqError::Success();  // the resolution looks at it, and says why it cannot
    }
    const unsigned long long mountId = status.stx_mnt_id;
    const MountTableEntry* entry = table->FindById(mountId);
    if (entry != nullptr && entry->visible) {
        holder = entry;
        return CYqError::Success();
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Kept == table && m_UnknownIds.count(mountId) != 0) {
        return CYqError::Success();  // this reading was made after the id was first missed
    }
    CYqError result = ReadLocked(table, true, true);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    entry = table->IsOwnTable() ? table->FindById(mountId) : nullptr;
    if (entry != nullptr && entry->visible) {
        holder = entry;
        return CYqError::Success();
    }
    m_UnknownIds.insert(mountId);
    return CYqError::Success();
}

namespace {
// What the parser's error callback needs: the batch of lines being parsed, to quote a refused
// line, the number of the batch's first line in the whole text, and the count.
struct ParseState {
    std::string_view batch;
    int firstLine;
    std::string source;
    size_t refused;
};

std::string_view LineOf(std::string_view text, int number)
{
    size_t begin = 0;
    for (int line = 1; line < number; ++line) {
        begin = text.find('\n', begin);
        if (begin == std::string_view::npos) {
            return std::string_view();
        }
        ++begin;
    }
    size_t end = text.find('\n', begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

int RefuseLine(struct libmnt_table* table, const char* source, int line)
{
    ParseState* state = static_cast<ParseState*>(mnt_table_get_userdata(table));
    std::string text = state != nullptr ? std::string(LineOf(state->batch, line)) : std::string();
    const int number = state != nullptr ? state->firstLine + line - 1 : line;
    const size_t kShown = 512;
    if (text.size() > kShown) {
        text = text.substr(0, kShown) + "...";
    }
    ZTLOG(LOG_ERROR, "Refused line %d of the mount table [%s]: cannot parse [%s]", number,
          source != nullptr ? source : "", text.c_str());
    if (state != nullptr) {
        ++state->refused;
    }
    return 1;  // leave the line out and go on, as findmnt does
}

struct TableDeleter {
    void operator()(struct libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterDeleter {
    void operator()(struct libmnt_iter* iter) const { mnt_free_iter(iter); }
};
struct FileCloser {
    void operator()(FILE* stream) const { fclose(stream); }
};
}  // namespace

// The text goes to libmount a batch of lines at a time, through one parser table that is emptied
// after each batch: the parser's records of a large table (ten thousand mounts and more) are then
// never all alive at once, and the memory of one batch serves the next. libmount settles the
// table's form on its first line and keeps it for the later batches, as for one whole text.
CYqError MountTable::Parse(std::string_view text, const std::string& source, std::vector<MountTableEntry>& entries,
                           size_t* refused)
{
    entries.clear();
    if (refused != nullptr) {
        *refused = 0;
    }
    if (text.empty()) {
        return CYqError::Success();
    }
    std::unique_ptr<struct libmnt_table, TableDeleter> table(mnt_new_table());
    std::unique_ptr<struct libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iter) {
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to parse the mount table [%s]: out of memory",
                                       source.c_str());
    }
    ParseState state{std::string_view(), 1, source, 0};
    mnt_table_set_userdata(table.get(), &state);
    mnt_table_set_parser_errcb(table.get(), RefuseLine);
    size_t lines = 0;
    for (const char* cursor = text.data(); (cursor = static_cast<const char*>(
                                                memchr(cursor, '\n', text.size() - (cursor - text.data())))) != nullptr;
         ++cursor) {
        ++lines;
    }
    entries.reserve(lines + 1);
    const size_t kBatchLines = 256;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = begin;
        size_t taken = 0;
        while (end < text.size() && taken < kBatchLines) {
            const size_t newline = text.find('\n', end);
            end = newline == std::string_view::npos ? text.size() : newline + 1;
            ++taken;
        }
        state.batch = text.substr(begin, end - begin);
        std::unique_ptr<FILE, FileCloser> stream(
            fmemopen(const_cast<char*>(state.batch.data()), state.batch.size(), "r"));
        if (!stream) {
            int error = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to parse the mount table [%s]: %s", source.c_str(),
                                           strerror(error));
        }
        int rc = mnt_table_parse_stream(table.get(), stream.get(), source.c_str());
        if (rc < 0) {
            return FXErrorUtil::ErrorErrNo(FXLOC, -rc, "Failed to parse the mount table [%s]: %s", source.c_str(),
                                           strerror(-rc));
        }
        mnt_reset_iter(iter.get(), MNT_ITER_FORWARD);
        struct libmnt_fs* fs = nullptr;
        while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
            entries.emplace_back();
            MountTableEntry& entry = entries.back();
            const char* value = mnt_fs_get_source(fs);
            entry.device = value != nullptr ? value : "";
            value = mnt_fs_get_target(fs);
            entry.mountDir = value != nullptr ? value : "";
            value = mnt_fs_get_fstype(fs);
            entry.fsType = value != nullptr ? value : "";
            value = mnt_fs_get_options(fs);
            entry.options = value != nullptr ? value : "";
            value = mnt_fs_get_root(fs);
            entry.root = value != nullptr ? value : "";
            entry.mountId = mnt_fs_get_id(fs) > 0 ? mnt_fs_get_id(fs) : 0;
            entry.parentId = mnt_fs_get_parent_id(fs) > 0 ? mnt_fs_get_parent_id(fs) : 0;
            entry.deviceNumber = mnt_fs_get_devno(fs);
            entry.hasDeviceNumber = entry.mountId > 0;  // only the mountinfo form carries major:minor
        }
        mnt_reset_table(table.get());
        state.firstLine += static_cast<int>(taken);
        begin = end;
    }
    if (refused != nullptr) {
        *refused = state.refused;
    }
    return CYqError::Success();
}

MountTable& MountTable::Instance()
{
    static MountTable* instance = new MountTable;  // never destroyed: readers may run at exit
    return *instance;
}

ZT_REGISTER_RESET("MountTable", { MountTable::Instance().UseSystemTable(); })

void MountTable::Inject(const std::vector<MountTableEntry>& entries)
{
    SnapshotPtr table(new Snapshot(entries));
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Injected = table;
    m_bInjectedText = false;
    m_InjectedText.clear();
    DropKept();
}

void MountTable::InjectText(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Injected.reset();
    m_bInjectedText = true;
    m_InjectedText = text;
    DropKept();
}

void MountTable::UseSystemTable(const std::string& file)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Injected.reset();
    m_bInjectedText = false;
    m_InjectedText.clear();
    m_File = file;
    DropKept();
    m_bFileStamped = false;
    CloseWatch();
}

void MountTable::Invalidate()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    DropKept();
}

void MountTable::DropKept()
{
    m_Kept.reset();
    m_UnknownIds.clear();
}

std::string MountTable::Source() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Injected || m_bInjectedText) {
        return "injected";
    }
    return m_File.empty() ? kProcMountInfo : m_File;
}

CYqError MountTable::Read(SnapshotPtr& table)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return ReadLocked(table, false, true);
}

CYqError MountTable::ReadFresh(SnapshotPtr& table)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return ReadLocked(table, true, true);
}

void MountTable::CloseWatch()
{
    if (m_nWatch >= 0) {
        close(m_nWatch);
        m_nWatch = -1;
    }
    m_bNamespaceKnown = false;
}

bool MountTable::SameNamespace() const
{
    struct stat now;
    return m_bNamespaceKnown && stat(kProcNamespace, &now) == 0 && now.st_dev == m_Namespace.st_dev &&
           now.st_ino == m_Namespace.st_ino;
}

void MountTable::ArmWatch()
{
    if (m_nWatch >= 0 && !SameNamespace()) {
        CloseWatch();  // it watches the namespace the process left
    }
    if (m_nWatch < 0) {
        // The namespace first: should it change before the open, the next check reads again.
        m_bNamespaceKnown = stat(kProcNamespace, &m_Namespace) == 0;
        // A new descriptor starts with nothing to report: it only reports later changes.
        m_nWatch = open(kProcMountInfo, O_RDONLY | O_CLOEXEC);
        return;
    }
    struct pollfd watch = {m_nWatch, POLLPRI, 0};
    while (poll(&watch, 1, 0) < 0 && errno == EINTR) {
    }
}

bool MountTable::MayHaveChanged(bool checkNamespace)
{
    if (!m_Kept) {
        return true;
    }
    if (m_Injected || m_bInjectedText) {
        return false;  // an injection drops what was kept
    }
    if (!m_File.empty()) {
        struct stat now;
        return !m_bFileStamped || stat(m_File.c_str(), &now) != 0 || !SameStatus(now, m_FileStamp);
    }
    if (m_nWatch < 0) {
        return true;  // no signal to rely on
    }
    if (checkNamespace && !SameNamespace()) {
        return true;
    }
    struct pollfd watch = {m_nWatch, POLLPRI, 0};
    int ready;
    while ((ready = poll(&watch, 1, 0)) < 0 && errno == EINTR) {
    }
    // The poll consumed the signal: forget the table, so that a failed reading is retried.
    return ready != 0 || (watch.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0;
}

CYqError MountTable::ReadLocked(SnapshotPtr& table, bool fresh, bool checkNamespace)
{
    if (!fresh && !MayHaveChanged(checkNamespace)) {
        table = m_Kept;
        return CYqError::Success();
    }
    DropKept();
    const bool injected = m_Injected || m_bInjectedText;
    const std::string source = injected ? std::string("injected") : (m_File.empty() ? std::string(kProcMountInfo) : m_File);
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("MountTable::Read", source)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "Failed to read the mount table [%s]: %s",
                                       source.c_str(), failure->message.c_str());
    }
    SnapshotPtr reading;
    CYqError result;
    if (m_Injected) {
        reading = m_Injected;
    } else if (m_bInjectedText) {
        std::vector<MountTableEntry> entries;
        result = Parse(m_InjectedText, source, entries);
        if (!result.IsError()) {
            reading.reset(new Snapshot(std::move(entries)));
        }
    } else if (!m_File.empty()) {
        struct stat before;
        m_bFileStamped = stat(m_File.c_str(), &before) == 0;
        m_FileStamp = before;
        result = ReadFile(m_File, reading, false);
    } else {
        ArmWatch();
        result = ReadFile(kProcMountInfo, reading, true);
        if (result.IsError()) {
            result = ReadFile(kProcMounts, reading, false);
        }
        if (result.IsError()) {
            CloseWatch();
            result = ReadFile(kEtcMtab, reading, false);
        }
    }
    if (result.IsError()) {
        return result;
    }
    m_Kept = reading;
    table = reading;
    return CYqError::Success();
}

namespace {
// A growing byte buffer on malloc: a large one is mapped by the allocator and grown by remapping,
// so only the pages written are ever touched, once.
struct ReadBuffer {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    ~ReadBuffer() { free(data); }
    bool Reserve(size_t wanted)
    {
        if (wanted <= capacity) {
            return true;
        }
        char* grown = static_cast<char*>(realloc(data, wanted));
        if (grown == nullptr) {
            return false;
        }
        data = grown;
        capacity = wanted;
        return true;
    }
};
}  // namespace

CYqError MountTable::ReadFile(const std::string& file, SnapshotPtr& table, bool ownTable) const
{
    // The whole text first: a table of the kernel is generated as it is read, and one text
    // lets a refused line be quoted. The first buffer holds a table of some thousand mounts.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open the mount table [%s]: %s", file.c_str(),
                                       strerror(error));
    }
    ReadBuffer text;
    const size_t kFirst = 1 << 20;
    while (true) {
        if (text.capacity - text.size < 65536 && !text.Reserve(text.capacity == 0 ? kFirst : text.capacity * 2)) {
            close(fd);
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to read the mount table [%s]: out of memory",
                                           file.c_str());
        }
        ssize_t got = read(fd, text.data + text.size, text.capacity - text.size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            int error = errno;
            close(fd);
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to read the mount table [%s]: %s", file.c_str(),
                                           strerror(error));
        }
        if (got == 0) {
            break;
        }
        text.size += static_cast<size_t>(got);
    }
    close(fd);
    std::vector<MountTableEntry> entries;
    CYqError result = Parse(std::string_view(text.data != nullptr ? text.data : "", text.size), file, entries);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    table.reset(new Snapshot(std::move(entries), ownTable));
    return CYqError::Success();
}
