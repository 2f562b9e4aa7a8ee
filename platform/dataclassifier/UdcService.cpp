/*
 * Keeps, under one mutex, the set of frozen volumes and the list of open classifier databases that
 * back the client library's freeze and database calls. Each operation enters its call point first,
 * so an injected failure returns before any state is touched. Frozen and OpenDatabases return
 * copies taken under the lock, and a registered reset empties both.
 */
#include "platform/dataclassifier/UdcService.h"

#include <cstdint>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

ZT_REGISTER_RESET("UdcService", { UdcService::Instance().Clear(); })

UdcService& UdcService::Instance()
{
    static UdcService service;
    return service;
}

bool UdcService::Freeze(const std::string& mountPoint, const std::string& baseDir, std::string& error)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "UdcService::Freeze", FXFormat("[%s] [%s]", mountPoint.c_str(), baseDir.c_str()))) {
        error = failure->message;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // insert reports false for a volume already in the set, and the set is left as it was.
    if (!m_Frozen.insert(mountPoint).second) {
        error = FXFormat("volume [%s] already frozen", mountPoint.c_str());
        return false;
    }
    return true;
}

bool UdcService::UnFreeze(const std::string& mountPoint, const std::string& homeDir)
{
    if (CallPoints::Instance().Enter("UdcService::UnFreeze",
                                     FXFormat("[%s] [%s]", mountPoint.c_str(), homeDir.c_str()))) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // One erased entry means the volume was frozen; zero means there was no freeze to release.
    return m_Frozen.erase(mountPoint) == 1;
}

bool UdcService::OpenDB(const std::string& mountPoint, long long prevCatalogRefTime, void*& db, std::string& error)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "UdcService::OpenDB", FXFormat("[%s] ref=%lld", mountPoint.c_str(), prevCatalogRefTime))) {
        error = failure->message;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Handles are numbers dressed as addresses: opaque to the caller, never null, never reused.
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(++m_NextHandle));
    m_Open.push_back(OpenDatabase{handle, mountPoint, prevCatalogRefTime});
    db = handle;
    return true;
}

bool UdcService::CloseDB(void* db, std::string& error)
{
    // The mount point is looked up only to build the call point's detail; a handle that is not
    // open leaves "?".
    std::string mountPoint = "?";
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const OpenDatabase& open : m_Open) {
            if (open.handle == db) {
                mountPoint = open.mountPoint;
            }
        }
    }
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("UdcService::CloseDB", FXFormat("[%s]", mountPoint.c_str()))) {
        error = failure->message;
        return false;
    }
    // The lock is taken again after the call point and the handle is searched anew, so a handle
    // already closed fails with a reason.
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto it = m_Open.begin(); it != m_Open.end(); ++it) {
        if (it->handle == db) {
            m_Open.erase(it);
            return true;
        }
    }
    error = "database handle is not open";
    return false;
}

std::vector<std::string> UdcService::Frozen() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Copied from the set, so the names come back in sorted order.
    return std::vector<std::string>(m_Frozen.begin(), m_Frozen.end());
}

std::vector<UdcService::OpenDatabase> UdcService::OpenDatabases() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Open;
}

void UdcService::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Frozen.clear();
    m_Open.clear();
}
