// A mount table of the test's own for as long as the object lives: empty unless the test adds
// entries. The machine's table comes back with the next reset of the stand-ins.
#pragma once

#include <string>
#include <vector>

#include "platform/os/MountTable.h"

class MountTableFixture {
public:
    MountTableFixture() { MountTable::Instance().Inject(m_Entries); }

    void Add(const std::string& device, const std::string& mountDir, const std::string& fsType)
    {
        MountTableEntry entry;
        entry.device = device;
        entry.mountDir = mountDir;
        entry.fsType = fsType;
        entry.options = "rw";
        entry.index = static_cast<long long>(m_Entries.size());
        m_Entries.push_back(entry);
        MountTable::Instance().Inject(m_Entries);
    }

private:
    std::vector<MountTableEntry> m_Entries;
};
