// The fixture of the content tests: stand-ins reset, the log captured, and a mount table of
// the test's own, so that no test depends on (or needs root for) the machine's mounts.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "content/CsSnapContent.h"
#include "platform/os/MountTable.h"
#include "tests/StandInTest.h"

class ContentTest : public StandInTest {
protected:
    // Mount directories with their file-system types, in table order.
    static void InjectMounts(const std::vector<std::pair<std::string, std::string>>& mounts)
    {
        std::vector<MountTableEntry> entries;
        for (const auto& mount : mounts) {
            MountTableEntry entry;
            entry.device = "/dev/test" + std::to_string(entries.size());
            entry.mountDir = mount.first;
            entry.fsType = mount.second;
            entry.options = "rw";
            entries.push_back(entry);
        }
        MountTable::Instance().Inject(entries);
    }

    static std::vector<std::string> Contents(const CsSnapContentPtr& list)
    {
        std::vector<std::string> out;
        for (CsSnapContent::ItemIterator it = list->ItemListBegin(); it != list->ItemListEnd(); ++it) {
            out.push_back((*it)->AsString());
        }
        return out;
    }

    static CYqError Add(const CsSnapContentPtr& list, std::string text) { return list->AddItem(text); }

    // The folder's real path (the temporary base may lie behind a link), or "" when unresolved.
    static std::string RealPath(const std::string& folder)
    {
        char* real = realpath(folder.c_str(), nullptr);
        std::string path = real ? real : "";
        free(real);
        return path;
    }
};
