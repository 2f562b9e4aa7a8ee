// The data classifier of this installation, as its client library reaches it: which volumes are
// frozen and which of their databases are open. The client library libudcclient.so (built as a
// test fixture) is a thin layer over this service; tests read the service's state here.
//
// What holds:
//   - Freeze marks the volume frozen. A volume is frozen once: freezing it again fails with
//     "already frozen" and changes nothing. The empty text is a volume name like any other;
//   - UnFreeze releases a frozen volume; false when it was not frozen;
//   - OpenDB opens the volume's database and gives a new handle, never null and never given
//     before; a volume may have several open. CloseDB closes one; false for a handle that is not
//     open (never opened, or closed already), with the reason;
//   - Frozen lists the frozen volumes in name order; OpenDatabases the open ones in open order;
//   - an injected failure makes the call fail with the failure's message and change nothing.
// Call points (detail in brackets, so an empty mount point still shows):
//   "UdcService::Freeze"   "[<mount point>] [<base dir>]"
//   "UdcService::UnFreeze" "[<mount point>] [<home dir>]"
//   "UdcService::OpenDB"   "[<mount point>] ref=<previous catalog reference time>"
//   "UdcService::CloseDB"  "[<mount point of the handle>]", "[?]" for a handle that is not open
// Reset of the call points empties the state. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class UdcService {
public:
    struct OpenDatabase {
        void* handle;
        std::string mountPoint;
        long long prevCatalogRefTime;
    };

    static UdcService& Instance();

    bool Freeze(const std::string& mountPoint, const std::string& baseDir, std::string& error);
    bool UnFreeze(const std::string& mountPoint, const std::string& homeDir);
    bool OpenDB(const std::string& mountPoint, long long prevCatalogRefTime, void*& db, std::string& error);
    bool CloseDB(void* db, std::string& error);

    std::vector<std::string> Frozen() const;
    std::vector<OpenDatabase> OpenDatabases() const;

    void Clear();

private:
    UdcService() = default;

    mutable std::mutex m_Mutex;
    std::set<std::string> m_Frozen;
    std::vector<OpenDatabase> m_Open;
    unsigned long long m_NextHandle = 0;
};
