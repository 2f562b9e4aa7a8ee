/*
 * Holds the NAS array configuration, the multi-site switch and the list of client-id corrections
 * in one process-wide state guarded by a mutex, filled by the static test entry points. Each
 * NASSnapUtil object copies the switch when Initialize succeeds, and it refuses lookups and
 * updates until then. The three lookups differ only in call point, detail and match predicate.
 * Lookup runs each of them and copies the first matching array into the caller's record.
 */
#include "platform/management/NASSnapUtil.h"

#include <functional>
#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {
struct ServiceState {
    std::mutex mutex;
    std::vector<NASArrayConfig> arrays;
    bool multiSite = false;
    std::vector<NASClientIdCorrection> corrections;
};

ServiceState& State()
{
    static ServiceState* state = new ServiceState;  // never destroyed: used at exit
    return *state;
}

// Overwrites a text's characters so that a secret does not linger in memory once released.
void Wipe(std::string& text)
{
    // Written through a volatile pointer so the compiler keeps the stores even though the text is
    // cleared right after.
    volatile char* data = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i) {
        data[i] = '\0';
    }
    text.clear();
}

void Fill(const NASArrayConfig& array, _NASArrayInfo& record)
{
    // Only these eight fields come from the configuration; every other field keeps the empty value
    // Clear left.
    record.strArrayName = array.name;
    record.strUserName = array.userName;
    record.strPassword = array.password;
    record.strControlHostName = array.controlHostName;
    record.strTunnelHostName = array.tunnelHostName;
    record.nControlHostId = array.controlHostId;
    record.nTunnelControlHostId = array.tunnelControlHostId;
    record.nClientId = array.clientId;
}
}  // namespace

ZT_REGISTER_RESET("NASSnapUtil", {
    std::lock_guard<std::mutex> guard(State().mutex);
    for (NASArrayConfig& array : State().arrays) {
        Wipe(array.password);
    }
    State().arrays.clear();
    State().multiSite = false;
    State().corrections.clear();
})

void _NASArrayInfo::Clear()
{
    Wipe(strUserName);
    Wipe(strPassword);
    *this = _NASArrayInfo();
}

NASSnapUtil::NASSnapUtil() : m_bInitialized(false), m_bMultiSite(false) {}

NASSnapUtil::~NASSnapUtil() {}

int NASSnapUtil::Initialize()
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("NASSnapUtil::Initialize")) {
        return failure->ResultCode(1);
    }
    std::lock_guard<std::mutex> guard(State().mutex);
    // The switch is copied now, so a later SetMultiSite is seen only by the next Initialize.
    m_bMultiSite = State().multiSite;
    m_bInitialized = true;
    return 0;
}

bool NASSnapUtil::IsMultiSiteEnabled() const
{
    return m_bInitialized && m_bMultiSite;
}

namespace {
int Lookup(bool initialized, const char* point, const std::string& detail,
           const std::function<bool(const NASArrayConfig&)>& matches, _NASArrayInfo& record)
{
    // A scripted failure answers before Clear, so the caller's record is left as it was.
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail)) {
        return failure->ResultCode(1);
    }
    record.Clear();
    // The record is already emptied, so a call made before Initialize also hands back an empty
    // record.
    if (!initialized) {
        return NASSNAP_NOT_INITIALIZED;
    }
    std::lock_guard<std::mutex> guard(State().mutex);
    // Arrays are tried in the order PutArray added them. The first match wins, and the predicate
    // runs with the lock held.
    for (const NASArrayConfig& array : State().arrays) {
        if (matches(array)) {
            Fill(array, record);
            return 0;
        }
    }
    return NASSNAP_NOT_FOUND;
}
}  // namespace

int NASSnapUtil::GetArrayNameAndCredentialsByClientId(long clientId, _NASArrayInfo& record)
{
    return Lookup(
        m_bInitialized, "NASSnapUtil::GetArrayNameAndCredentialsByClientId", FXFormat("client=%ld", clientId),
        [clientId](const NASArrayConfig& array) { return static_cast<long>(array.clientId) == clientId; }, record);
}

int NASSnapUtil::GetArrayNameAndCredentialsByArrayId(const std::string& hostName, _NASArrayInfo& record)
{
    return Lookup(
        m_bInitialized, "NASSnapUtil::GetArrayNameAndCredentialsByArrayId", hostName,
        [&hostName](const NASArrayConfig& array) {
            // An empty name matches nothing, even an array whose name or control host name is
            // empty.
            return !hostName.empty() && (array.name == hostName || array.controlHostName == hostName);
        },
        record);
}

int NASSnapUtil::GetArrayNameAndCredentialsByControlHostId(int controlHostId, _NASArrayInfo& record)
{
    return Lookup(
        m_bInitialized, "NASSnapUtil::GetArrayNameAndCredentialsByControlHostId",
        FXFormat("controlHost=%d", controlHostId),
        [controlHostId](const NASArrayConfig& array) { return array.controlHostId == controlHostId; }, record);
}

int NASSnapUtil::UpdateClientIdForControlHost(unsigned long clientId, int controlHostId, const std::string& arrayName)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "NASSnapUtil::UpdateClientIdForControlHost",
            FXFormat("client=%lu controlHost=%d array=%s", clientId, controlHostId, arrayName.c_str()))) {
        return failure->ResultCode(1);
    }
    if (!m_bInitialized) {
        return NASSNAP_NOT_INITIALIZED;
    }
    std::lock_guard<std::mutex> guard(State().mutex);
    for (NASArrayConfig& array : State().arrays) {
        // Both the control host id and the name must match, and only the first such array is
        // changed.
        if (array.controlHostId == controlHostId && array.name == arrayName) {
            // The correction keeps the client id the array had before this call, so it is recorded
            // before the overwrite below.
            State().corrections.push_back(NASClientIdCorrection{arrayName, controlHostId, array.clientId, clientId});
            array.clientId = static_cast<int>(clientId);
            return 0;
        }
    }
    return NASSNAP_NOT_FOUND;
}

void NASSnapUtil::PutArray(const NASArrayConfig& array)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // There is no duplicate check: arrays with the same name or ids are all kept, and lookups see
    // the first.
    State().arrays.push_back(array);
}

void NASSnapUtil::SetMultiSite(bool enabled)
{
    std::lock_guard<std::mutex> guard(State().mutex);
    State().multiSite = enabled;
}

std::vector<NASArrayConfig> NASSnapUtil::Arrays()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    // Returns a copy taken under the lock, passwords included.
    return State().arrays;
}

std::vector<NASClientIdCorrection> NASSnapUtil::Corrections()
{
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().corrections;
}
