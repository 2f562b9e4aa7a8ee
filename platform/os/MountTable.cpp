#include "platform/os/MountTable.h"

#include <cerrno>
#include <cstring>
#include <mntent.h>

#include "platform/core/CallPoints.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"

namespace {
const char* const kProcMounts = "/proc/self/mounts";
const char* const kEtcMtab = "/etc/mtab";
}  // namespace

MountTable::Snapshot::Snapshot(std::vector<MountTableEntry> entries) : m_Entries(std::move(entries))
{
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
    for (std::string dir = ComparePath::Normalize(absolutePath); !dir.empty(); dir = ComparePath::Parent(dir)) {
        auto found = m_ByDir.find(dir);
        if (found != m_ByDir.end()) {
            return &m_Entries[found->second];
        }
    }
    return nullptr;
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
}

void MountTable::UseSystemTable(const std::string& file)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Injected.reset();
    m_File = file;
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
    SnapshotPtr injected;
    std::string file;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        injected = m_Injected;
        file = m_File;
    }
    std::string source = injected ? std::string("injected") : (file.empty() ? std::string(kProcMounts) : file);
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("MountTable::Read", source)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, static_cast<int>(failure->code), "Failed to read the mount table [%s]: %s",
                                       source.c_str(), failure->message.c_str());
    }
    if (injected) {
        table = injected;
        return CYqError::Success();
    }
    if (!file.empty()) {
        return ReadFile(file, table);
    }
    CYqError result = ReadFile(kProcMounts, table);
    if (result.IsError()) {
        result = ReadFile(kEtcMtab, table);
    }
    return result;
}

CYqError MountTable::ReadFile(const std::string& file, SnapshotPtr& table) const
{
    FILE* stream = setmntent(file.c_str(), "r");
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
