// A subclient of the management database: the named set of content of one application.
// The object reads its record in ZTManagementStore on every call.
//
// What holds, for every getter (the void* is a database handle; callers pass null):
//   - 0: the property is set and was written to the output;
//   - ZTMGMT_PROPERTY_NOT_SET: the property is not set; the output is untouched;
//   - ZTMGMT_NOT_FOUND: the store has no record for this subclient; the output is untouched;
//   - an injected failure returns its code (1 when that code is 0); the output is untouched.
// Call points: "Subclient::<getter name>", detail the application id.
#pragma once

#include <boost/optional.hpp>
#include <string>

#include "platform/core/ZTDate.h"

class BackupContent;

class Subclient {
public:
    Subclient(unsigned long tarnholdId, unsigned long appId);
    virtual ~Subclient();

    unsigned long getTarnholdId() const { return m_TarnholdId; }
    unsigned long getAppId() const { return m_AppId; }

    // File-extent backup properties.
    int IsFileExtentBackupDisabled(bool& disabled, void* db);
    int getBackupFilesAsExtents(bool& enabled, void* db);
    int getBigFileSize(long& sizeMB, void* db);
    int getExtentSize(int& sizeMB, void* db);

    // Job options.
    int isDefaultSubclient(bool& isDefault, void* db);
    int getName(std::string& name, void* db);
    int getSnapEngine(unsigned long& engineId, void* db);
    int getSnapProxy(unsigned long& proxyClientId, void* db);
    int isUseDCforBackup(bool& useDC, void* db);
    // Snapshot-mode properties: the block-level option, the block-level metadata flag, the DDR
    // replication set and the Meditech systems. Every subclient has the first three: a record
    // that does not set one answers 0 with the value 0. The systems follow the rule above.
    int getUseBlockLevelBackup(unsigned long& value, void* db);
    int getEnableMetadataBackup(long& value, void* db);
    int getDDRRepSetId(unsigned long& repSetId, void* db);
    int getMeditechSystems(std::string& systems, void* db);
    // The NFS mount options of a NAS share subclient, as one option string (never logged: it may
    // carry credentials).
    int getNASShareMountOptions(std::string& options, void* db);

    // Content and performance properties.
    int getLastBackupStartTime(int& unixSeconds, void* db);
    int getReadOnSamePhysicalDisk(bool& sameDisk, void* db);

    // The time as of which the later queries of this object read the subclient. The store keeps
    // the current configuration only, so the date selects nothing; it is kept (AsOfDate) and
    // shown in the journal detail of every later filter query. Answers 0. Call point
    // "Subclient::setDate" (detail: application id and date); a scripted failure answers its code
    // (1 for 0) and keeps the earlier date.
    virtual int setDate(const ZTDate& date);
    boost::optional<ZTDate> AsOfDate() const { return m_AsOfDate; }

    // The filter query: replaces the content with the subclient's filter strings of one kind
    // (ZTSubclientFilterKind: 2 include directories without pruning, 3 exclude directories and
    // prune, 4 include files, 5 exclude files), in the order the store holds them; a kind with
    // no string gives an empty content. The four numbers after the content are the platform's
    // own (callers pass 0, 1, 1, 0) and select nothing here. Answers 0; 87 for another kind,
    // ZTMGMT_NOT_FOUND without a record; the content is untouched then. Call point
    // "Subclient::getFilters" (detail: application id, kind and the date when one is set).
    virtual int getFilters(int kind, BackupContent& content, int reserved1, int reserved2, int reserved3,
                           int reserved4);

private:
    unsigned long m_TarnholdId;
    unsigned long m_AppId;
    boost::optional<ZTDate> m_AsOfDate;
};
