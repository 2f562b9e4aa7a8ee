#include "platform/os/MountTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mntent.h>
#include <poll.h>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/ComparePath.h"
#include "platform/os/FXPath.h"

namespace {
const char* const kProcMounts = "/proc/self/mounts";
const char* const kEtcMtab = "/etc/mtab";

bool SameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

MountTable::Snapshot::Snapshot(std::vector<MountTableEntry> entries) : m_Entries(std::move(entries))
{
    m_ByDir.reserve(m_Entries.size());
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        m_Entries[i].mountDir = ComparePath::Normalize(m_Entries[i].mountDir);
        m_Entries[i].index = static_cast<long long>(i);
        m_ByDir[m_Entries[i].mountDir] = i;  // the later entry on a directory hides the earlier
    }
}

const MountTableEntry* MountTable::Snapshot::FindHolder(const std::string& absolutePath) const
{
    if (absolutePath.empty() || absolutePath[0] != '/') {
        return nullptr;
    }
    // The path and its ancestors are its prefixes that end at a component boundary; one scratch
    // text serves every probe.
    const std::string path = ComparePath::Normalize(absolutePath);
    std::string probe;
    probe.reserve(path.size());
    size_t length = path.size();
    while (true) {
        probe.assign(path, 0, length);
        auto found = m_ByDir.find(probe);
        if (found != m_ByDir.end()) {
            return &m_Entries[found->second];
        }
        if (length == 1) {
            return nullptr;  // "/" itself is not mounted
        }
        length = path.rfind('/', length - 1);
        if (length == 0) {
            length = 1;
        }
    }
}

CYqError MountTable::FindHolderOf(const Snapshot& table, const std::string& path, const MountTableEntry*& holder)
{
    holder = nullptr;
    std::string resolved;
    CYqError result = FXPath::ResolvePath(path, resolved);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    holder = table.FindHolder(resolved);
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
    m_Kept.reset();
}

void MountTable::UseSystemTable(const std::string& file)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Injected.reset();
    m_File = file;
    m_Kept.reset();
    m_bFileStamped = false;
    CloseWatch();
}

void MountTable::Invalidate()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Kept.reset();
}

std::string MountTable::Source() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Injected) {
        return "injected";
    }
    return m_File.empty() ? kProcMounts : m_File;
}

CYqError MountTable::Read(SnapshotPtr& table)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return ReadLocked(table, false);
}

CYqError MountTable::ReadFresh(SnapshotPtr& table)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return ReadLocked(table, true);
}

void MountTable::CloseWatch()
{
    if (m_nWatch >= 0) {
        close(m_nWatch);
        m_nWatch = -1;
    }
}

void MountTable::ArmWatch()
{
    if (m_nWatch < 0) {
        // A new descriptor starts with nothing to report: it only reports later changes.
        m_nWatch = open(kProcMounts, O_RDONLY | O_CLOEXEC);
        return;
    }
    struct pollfd watch = {m_nWatch, POLLPRI, 0};
    while (poll(&watch, 1, 0) < 0 && errno == EINTR) {
    }
}

bool MountTable::MayHaveChanged()
{
    if (!m_Kept) {
        return true;
    }
    if (m_Injected) {
        return false;  // an injection drops what was kept
    }
    if (!m_File.empty()) {
        struct stat now;
        return !m_bFileStamped || stat(m_File.c_str(), &now) != 0 || !SameStatus(now, m_FileStamp);
    }
    if (m_nWatch < 0) {
        return true;  // no signal to rely on
    }
    struct pollfd watch = {m_nWatch, POLLPRI, 0};
    int ready;
    while ((ready = poll(&watch, 1, 0)) < 0 && errno == EINTR) {
    }
    // The poll consumed the signal: forget the table, so that a failed reading is retried.
    return ready != 0 || (watch.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0;
}

CYqError MountTable::ReadLocked(SnapshotPtr& table, bool fresh)
{
    if (!fresh && !MayHaveChanged()) {
        table = m_Kept;
        return CYqError::Success();
    }
    m_Kept.reset();
    const std::string source = m_Injected ? std::string("injected") : (m_File.empty() ? std::string(kProcMounts) : m_File);
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("MountTable::Read", source)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "Failed to read the mount table [%s]: %s",
                                       source.c_str(), failure->message.c_str());
    }
    SnapshotPtr reading;
    CYqError result;
    if (m_Injected) {
        reading = m_Injected;
    } else if (!m_File.empty()) {
        struct stat before;
        m_bFileStamped = stat(m_File.c_str(), &before) == 0;
        m_FileStamp = before;
        result = ReadFile(m_File, reading);
    } else {
        ArmWatch();
        result = ReadFile(kProcMounts, reading);
        if (result.IsError()) {
            CloseWatch();
            result = ReadFile(kEtcMtab, reading);
        }
    }
    if (result.IsError()) {
        return result;
    }
    m_Kept = reading;
    table = reading;
    return CYqError::Success();
}

CYqError MountTable::ReadFile(const std::string& file, SnapshotPtr& table) const
{
    FILE* stream = setmntent(file.c_str(), "re");
    if (stream == nullptr) {
        int error = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open the mount table [%s]: %s", file.c_str(),
                                       strerror(error));
    }
    std::vector<MountTableEntry> entries;
    struct mntent entry;
    char buffer[8192];
    while (getmntent_r(stream, &entry, buffer, sizeof(buffer)) != nullptr) {
        MountTableEntry record;
        record.device = entry.mnt_fsname ? entry.mnt_fsname : "";
        record.mountDir = entry.mnt_dir ? entry.mnt_dir : "";
        record.fsType = entry.mnt_type ? entry.mnt_type : "";
        record.options = entry.mnt_opts ? entry.mnt_opts : "";
        entries.push_back(record);
    }
    endmntent(stream);
    table.reset(new Snapshot(std::move(entries)));
    return CYqError::Success();
}
