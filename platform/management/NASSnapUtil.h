// The NAS array service as the snapshot jobs of array engines meet it: the storage arrays the
// management server knows, each reached through a control host, and the lookups that tell which
// array (and which control host) belongs to a client.
//
// An array (NASArrayConfig) has a name, a control host (its host name and id), optionally the
// control host it is tunnelled through (a tunnel host name and that host's id), the id of the
// client recorded for its control host, and the credentials the service hands out with it. The
// service also holds one switch: whether multi-site NAS configurations are enabled.
//
// What callers may rely on:
//   - Initialize() loads the configuration once per object; it must succeed before any other
//     call answers: without it, IsMultiSiteEnabled() is false and every lookup fails with
//     NASSNAP_NOT_INITIALIZED;
//   - IsMultiSiteEnabled() answers the switch as Initialize() loaded it; it is no call of its own;
//   - each lookup fills the caller's _NASArrayInfo with the array it found (every field written,
//     the record emptied first) and answers 0, or answers NASSNAP_NOT_FOUND and leaves the record
//     empty: by client id, the array whose recorded client is that id; by host name, the array
//     whose name or control host name is that name; by control host id, the array of that
//     control host. Several matches: the first array put;
//   - UpdateClientIdForControlHost(clientId, controlHostId, arrayName) records `clientId` as the
//     client of the array with that control host id and name; every correction made is kept, in
//     order (Corrections()); no such array: NASSNAP_NOT_FOUND and nothing changes;
//   - a record carries the array's credentials: the service never writes them into a call-point
//     detail or a log line, and _NASArrayInfo::Clear() overwrites them before emptying the texts.
// Call points: "NASSnapUtil::Initialize", "NASSnapUtil::GetArrayNameAndCredentialsByClientId"
// (detail "client=<id>"), "NASSnapUtil::GetArrayNameAndCredentialsByArrayId" (detail: the host
// name), "NASSnapUtil::GetArrayNameAndCredentialsByControlHostId" (detail "controlHost=<id>"),
// "NASSnapUtil::UpdateClientIdForControlHost" (detail "client=<id> controlHost=<id> array=<name>").
// A scripted failure answers its code (1 for a scripted 0) and changes nothing.
//
// Test entry points (static): PutArray, SetMultiSite, Arrays, Corrections. Reset of the call
// points empties the configuration and the corrections. Thread-safe.
#pragma once

#include <string>
#include <vector>

// Answer codes of the lookups.
const int NASSNAP_NOT_FOUND = 2;
const int NASSNAP_NOT_INITIALIZED = 21;

// An alias interface of an array: another address of the same array.
struct AliasInterface {
    int nInterfaceId = 0;
    std::string strAddress;
};

// What a lookup answers about one array. Constructed empty; the fields keep the service's order.
struct _NASArrayInfo {
    std::string strArrayName;           // the array's name
    std::string strUserName;            // credentials: never logged
    std::string strPassword;            // credentials: never logged
    std::string strControlHostName;     // the control host's host name
    std::string strTunnelHostName;      // the control host this one is tunnelled through; "" none
    std::string strVendor;
    std::string strSerialNumber;
    std::string strDeviceGroup;
    std::string strArrayHostAddress;
    int nControlHostId = 0;             // the control host of the array
    int nTunnelControlHostId = 0;       // the control host this one is tunnelled through
    int nClientId = 0;                  // the client recorded for the control host
    int nArrayId = 0;
    int nVendorId = 0;
    std::string strSnapVaultPolicy;
    int nPort = 0;
    bool bUseSSL = false;
    std::string strMountHost;
    int nFlags = 0;
    std::string strDescription;
    std::vector<AliasInterface> aliases;

    // Overwrites the credentials in place, then empties every field.
    void Clear();
};

// One array of the service's configuration.
struct NASArrayConfig {
    std::string name;
    std::string controlHostName;
    int controlHostId = 0;
    std::string tunnelHostName;   // "" when not tunnelled
    int tunnelControlHostId = 0;
    int clientId = 0;
    std::string userName;
    std::string password;
};

// A client-id correction the service made.
struct NASClientIdCorrection {
    std::string arrayName;
    int controlHostId = 0;
    int fromClientId = 0;
    unsigned long toClientId = 0;
};

class NASSnapUtil {
public:
    NASSnapUtil();
    ~NASSnapUtil();
    NASSnapUtil(const NASSnapUtil&) = delete;
    NASSnapUtil& operator=(const NASSnapUtil&) = delete;

    // 0 when the configuration was loaded.
    int Initialize();
    bool IsMultiSiteEnabled() const;

    int GetArrayNameAndCredentialsByClientId(long clientId, _NASArrayInfo& record);
    int GetArrayNameAndCredentialsByArrayId(const std::string& hostName, _NASArrayInfo& record);
    int GetArrayNameAndCredentialsByControlHostId(int controlHostId, _NASArrayInfo& record);
    int UpdateClientIdForControlHost(unsigned long clientId, int controlHostId, const std::string& arrayName);

    // Test entry points.
    static void PutArray(const NASArrayConfig& array);
    static void SetMultiSite(bool enabled);
    static std::vector<NASArrayConfig> Arrays();
    static std::vector<NASClientIdCorrection> Corrections();

private:
    bool m_bInitialized;
    bool m_bMultiSite;
};
