/*
 * Reads one subclient's properties from ZTManagementStore, and each getter enters its own call
 * point with the application id as detail before the store is asked. Plain reads pass the store's
 * answer through, while the three snapshot-mode reads turn an unset property into a default of 0.
 * setDate only records a date, which getFilters adds to its call-point detail; the filters read
 * never depends on it. The trailing void* and int parameters are ignored.
 */
#include "platform/management/Subclient.h"

#include "platform/management/BackupContent.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/management/ZTManagementStore.h"

namespace {
// Runs the call point, then reads one optional property of the record into `out`.
template <typename T, typename Field>
int ReadProperty(const char* point, unsigned long appId, T& out, Field field)
{
    // A scripted failure answers before the store is asked, so out is left unwritten; a scripted
    // code 0 becomes 1.
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, FXFormat("app=%lu", appId));
    if (failure) {
        return failure->ResultCode(1);
    }
    // field picks the optional member to read, and the store's answer is returned unchanged.
    return ZTManagementStore::Instance().ReadSubclientProperty(appId, field, out);
}

// The snapshot-mode properties have a value in every subclient record of the server, so a record
// that does not set one answers its default; only a missing record is an error.
template <typename T, typename Field>
int ReadPropertyOrDefault(const char* point, unsigned long appId, T& out, const T& fallback, Field field)
{
    int result = ReadProperty(point, appId, out, field);
    // Only this code is replaced. A missing record, a scripted failure or any other answer passes
    // through, and out gets no default. For example, getDDRRepSetId on a record without
    // ddrRepSetId writes 0 and answers 0.
    if (result == ZTMGMT_PROPERTY_NOT_SET) {
        out = fallback;
        return 0;
    }
    return result;
}
}  // namespace

Subclient::Subclient(unsigned long tarnholdId, unsigned long appId) : m_TarnholdId(tarnholdId), m_AppId(appId) {}

Subclient::~Subclient() {}

int Subclient::IsFileExtentBackupDisabled(bool& disabled, void*)
{
    // The trailing return type makes each lambda hand back a reference to the record's member
    // rather than a copy of the optional.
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

// Passed through like every plain read: no range is checked, so a zero or negative size comes back
// as stored.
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

// Unlike the defaulted reads below, an unset isDefault is not turned into false; the store's
// answer is returned as it is.
int Subclient::isDefaultSubclient(bool& isDefault, void*)
{
    return ReadProperty("Subclient::isDefaultSubclient", m_AppId, isDefault,
                        [](const ZTSubclientRecord& r) -> const boost::optional<bool>& { return r.isDefault; });
}

int Subclient::getName(std::string& name, void*)
{
    return ReadProperty("Subclient::getName", m_AppId, name,
                        [](const ZTSubclientRecord& r) -> const boost::optional<std::string>& { return r.name; });
}

int Subclient::getSnapEngine(unsigned long& engineId, void*)
{
    return ReadProperty("Subclient::getSnapEngine", m_AppId, engineId,
                        [](const ZTSubclientRecord& r) -> const boost::optional<unsigned long>& {
                            return r.snapEngine;
                        });
}

int Subclient::getSnapProxy(unsigned long& proxyClientId, void*)
{
    return ReadProperty("Subclient::getSnapProxy", m_AppId, proxyClientId,
                        [](const ZTSubclientRecord& r) -> const boost::optional<unsigned long>& {
                            return r.snapProxyClientId;
                        });
}

int Subclient::isUseDCforBackup(bool& useDC, void*)
{
    return ReadProperty("Subclient::isUseDCforBackup", m_AppId, useDC,
                        [](const ZTSubclientRecord& r) -> const boost::optional<bool>& { return r.useDCforBackup; });
}

int Subclient::getUseBlockLevelBackup(unsigned long& value, void*)
{
    // The fallback must have exactly the type T deduced from value, hence 0UL here and 0L for the
    // long read.
    return ReadPropertyOrDefault("Subclient::getUseBlockLevelBackup", m_AppId, value, 0UL,
                                 [](const ZTSubclientRecord& r) -> const boost::optional<unsigned long>& {
                                     return r.useBlockLevelBackup;
                                 });
}

int Subclient::getEnableMetadataBackup(long& value, void*)
{
    return ReadPropertyOrDefault("Subclient::getEnableMetadataBackup", m_AppId, value, 0L,
                                 [](const ZTSubclientRecord& r) -> const boost::optional<long>& {
                                     return r.enableMetadataBackup;
                                 });
}

int Subclient::getDDRRepSetId(unsigned long& repSetId, void*)
{
    return ReadPropertyOrDefault("Subclient::getDDRRepSetId", m_AppId, repSetId, 0UL,
                                 [](const ZTSubclientRecord& r) -> const boost::optional<unsigned long>& {
                                     return r.ddrRepSetId;
                                 });
}

int Subclient::getMeditechSystems(std::string& systems, void*)
{
    return ReadProperty("Subclient::getMeditechSystems", m_AppId, systems,
                        [](const ZTSubclientRecord& r) -> const boost::optional<std::string>& {
                            return r.meditechSystems;
                        });
}

int Subclient::getNASShareMountOptions(std::string& options, void*)
{
    return ReadProperty("Subclient::getNASShareMountOptions", m_AppId, options,
                        [](const ZTSubclientRecord& r) -> const boost::optional<std::string>& {
                            return r.nasShareMountOptions;
                        });
}

int Subclient::getLastBackupStartTime(int& unixSeconds, void*)
{
    return ReadProperty("Subclient::getLastBackupStartTime", m_AppId, unixSeconds,
                        [](const ZTSubclientRecord& r) -> const boost::optional<int>& {
                            return r.lastBackupStartTime;
                        });
}

int Subclient::getReadOnSamePhysicalDisk(bool& sameDisk, void*)
{
    return ReadProperty("Subclient::getReadOnSamePhysicalDisk", m_AppId, sameDisk,
                        [](const ZTSubclientRecord& r) -> const boost::optional<bool>& { return r.readOnSameDisk; });
}

int Subclient::setDate(const ZTDate& date)
{
    // The date goes into the detail as Unix time, so the journal shows it even when the call point
    // fails it.
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter("Subclient::setDate", FXFormat("app=%lu date=%ld", m_AppId, date.asUnixTime()));
    if (failure) {
        return failure->ResultCode(1);
    }
    // Stored only after the call point passed; a failed call leaves the earlier date in place.
    m_AsOfDate = date;
    return 0;
}

int Subclient::getFilters(int kind, BackupContent& content, int, int, int, int)
{
    std::string detail = FXFormat("app=%lu kind=%d", m_AppId, kind);
    // The date only widens the detail; the read below takes the current record whatever the date.
    if (m_AsOfDate) {
        detail += FXFormat(" date=%ld", m_AsOfDate->asUnixTime());
    }
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("Subclient::getFilters", detail);
    if (failure) {
        return failure->ResultCode(1);
    }
    // The kind is checked after the call point, so an out-of-range kind is journaled before it
    // answers 87.
    if (kind < ZTFILTER_YES_DIRS_NO_PRUNE || kind > ZTFILTER_NO_FILES) {
        return 87;
    }
    auto read = [&content, kind](const ZTSubclientRecord& record) {
        // The content is emptied before this kind's filters are added, so a record with none for
        // this kind leaves it empty and answers 0.
        content.clear();
        auto filters = record.filters.find(kind);
        if (filters != record.filters.end()) {
            for (const std::string& text : filters->second) {
                content.add(text);
            }
        }
    };
    // A record the store cannot read answers ZTMGMT_NOT_FOUND rather than 87.
    return ZTManagementStore::Instance().ReadSubclient(m_AppId, read) ? 0 : ZTMGMT_NOT_FOUND;
}
