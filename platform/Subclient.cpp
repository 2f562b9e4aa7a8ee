/*
 * Answers a subclient's file-extent properties by reading a fresh copy of its ZTManagementStore
 * record on each call. Every getter goes through ReadProperty, which runs the call point, looks
 * the record up by application id and picks one optional field. The management-domain id is only
 * kept and returned; the lookup never uses it.
 */
#include "Subclient.h"

#include "CallPoints.h"
#include "FXFormat.h"
#include "ZTManagementStore.h"

namespace {
// Runs the call point, then reads one optional property of the record into `out`.
template <typename T, typename Field>
int ReadProperty(const char* point, unsigned long appId, T& out, Field field)
{
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, FXFormat("app=%lu", appId));
    if (failure) {
        // A scripted code of 0 becomes 1, so an injected failure can never read as success; the
        // output is not touched.
        return failure->code != 0 ? static_cast<int>(failure->code) : 1;
    }
    boost::optional<ZTSubclientRecord> record = ZTManagementStore::Instance().GetSubclient(appId);
    if (!record) {
        return ZTMGMT_NOT_FOUND;
    }
    // The field reference points into the local copy `record`, which lives until the function
    // returns, past its use below.
    const auto& value = field(*record);
    if (!value) {
        return ZTMGMT_PROPERTY_NOT_SET;
    }
    // Only a set property reaches the output: an extentSizeMB of 64 writes 64 and returns 0.
    out = *value;
    return 0;
}
}  // namespace

Subclient::Subclient(unsigned long tarnholdId, unsigned long appId) : m_TarnholdId(tarnholdId), m_AppId(appId) {}

Subclient::~Subclient() {}

int Subclient::IsFileExtentBackupDisabled(bool& disabled, void*)
{
    return ReadProperty("Subclient::IsFileExtentBackupDisabled", m_AppId, disabled,
                        [](const ZTSubclientRecord& r) -> const boost::optional<bool>& { return r.fileExtent.disabled; });
}

int Subclient::getBackupFilesAsExtents(bool& enabled, void*)
{
    return ReadProperty("Subclient::getBackupFilesAsExtents", m_AppId, enabled,
                        [](const ZTSubclientRecord& r) -> const boost::optional<bool>& {
                            return r.fileExtent.backupFilesAsExtents;
                        });
}

int Subclient::getBigFileSize(long& sizeMB, void*)
{
    return ReadProperty("Subclient::getBigFileSize", m_AppId, sizeMB,
                        [](const ZTSubclientRecord& r) -> const boost::optional<long>& {
                            return r.fileExtent.bigFileSizeMB;
                        });
}

int Subclient::getExtentSize(int& sizeMB, void*)
{
    return ReadProperty("Subclient::getExtentSize", m_AppId, sizeMB,
                        [](const ZTSubclientRecord& r) -> const boost::optional<int>& {
                            return r.fileExtent.extentSizeMB;
                        });
}
