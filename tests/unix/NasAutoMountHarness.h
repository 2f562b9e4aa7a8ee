// A base folder for the auto-mount tests: the installation's base directory points at a fresh
// TempDir, so the auto-mount root is "<temp>/ProductionData/NFSSnapAutoMounts". Whatever is still
// mounted below the temporary folder when the test ends is unmounted (detached) before the folder
// is removed, so a failing test neither leaves a mount nor deletes through one.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

#include "platform/core/ZTConfigStore.h"
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"
#include "tests/TempDir.h"
#include "unix/CsFileSystemNASShareAutoMount.h"

// The mount points below a folder, read from the machine's mount table (deepest last).
inline std::vector<std::string> MountsBelow(const std::string& folder)
{
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Fields: id parent major:minor root mount-point ...; blanks in the point read as \040.
        size_t pos = 0;
        for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
            pos = line.find(' ', pos);
            if (pos != std::string::npos) {
                ++pos;
            }
        }
        if (pos == std::string::npos) {
            continue;
        }
        std::string point = line.substr(pos, line.find(' ', pos) - pos);
        if (point.compare(0, folder.size() + 1, folder + "/") == 0) {
            found.push_back(point);
        }
    }
    return found;
}

// The options of the mount at a point ("" when it is not mounted).
inline std::string MountOptionsOf(const std::string& point)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::string id, parent, device, root, at, options;
        std::istringstream fields(line);
        fields >> id >> parent >> device >> root >> at >> options;
        if (at == point) {
            return options;
        }
    }
    return std::string();
}

class NasAutoMountBase {
public:
    NasAutoMountBase() { m_Root = m_Temp.Path() + "/base/ProductionData/" + CsFileSystemNASShareAutoMount::kFolderName; }
    // Points the installation's base directory here; after the stand-ins were reset, which
    // empties the configuration store.
    void Apply() const
    {
        mkdir((m_Temp.Path() + "/base").c_str(), 0700);
        ZTConfigStore::Instance().SetString("Installation", "sBaseHomeDirectory", m_Temp.Path() + "/base");
    }
    ~NasAutoMountBase()
    {
        std::vector<std::string> left = MountsBelow(m_Temp.Path());
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            umount2(it->c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        }
    }
    const std::string& Temp() const { return m_Temp.Path(); }
    // The root as getSnapAutoMountPath makes it.
    const std::string& Root() const { return m_Root; }

private:
    TempDir m_Temp;  // removed after the destructor above ran
    std::string m_Root;
};
