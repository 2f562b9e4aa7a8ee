// The entry point of the library: the host constructs one factory, hands GetSnapshotBackup its
// job's command line and receives the backup object of the job's kind (or null), which it then
// owns and drives through Initialize, Run, SetComplete or Abort.
//
// To tell the kind, the factory opens the job's management objects, reads the snapshot engine
// and the indexing version, loads the subclient content and runs the detection chain into the
// backup type mask; the mask selects the class.
//
// What holds:
//   - a job whose command line, job objects or content cannot be read gets no object, and the
//     log says why ("Failed to parse command line arguments." followed by the error); a content
//     line the content list refuses is such a failure: the kind is never chosen from part of
//     the content;
//   - so is a job whose kind rests on a value the management database did not give: the
//     application type, the snapshot engine and, for an array engine, the application type id
//     and whether it is a UNIX file-system backup set. Only a value that is not there (a property
//     not set, a type the store does not hold) counts as no detection; a refused read never makes
//     the job another kind;
//   - every call of GetSnapshotBackup(argc, argv) starts from a clean job state (mask 0x12, no
//     ids, no objects, no content): the objects of an earlier call are released, so a second call
//     neither leaks nor sees the first job's bits. The diagnostic switches stay cached for the
//     factory's life;
//   - the returned object does not depend on the factory: it shares the content list and nothing
//     else, so the factory may be destroyed at any time;
//   - only objects of the UNIX family receive the content list and the block-level flag;
//   - backup classes live in the layers above the engine and register how they are built
//     (RegisterBackupClass); a class the mask selects that no layer registered is logged as not
//     available and gives null.
// Single-threaded; no lock.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <memory>
#include <string>

#include "content/CFSSSnapshotBackupType.h"
#include "content/CsSnapContent.h"
#include "context/CsOptionBag.h"
#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/core/CYqError.h"

class ApplicationId;
class ZTClient;
class Subclient;
class AppType;

// The mask the factory builds: bits of CFSS_SNAPSHOT_BACKUP_TYPE.
typedef unsigned int SnapshotBackupType;

// The backup classes the mask can select, by the layer that builds them.
enum CFSS_BACKUP_CLASS {
    CFSS_BACKUP_CLASS_UNIX,
    CFSS_BACKUP_CLASS_UNIX_NETAPP,
    CFSS_BACKUP_CLASS_UNIX_CACHE,
    CFSS_BACKUP_CLASS_NAS_SHARE,
    CFSS_BACKUP_CLASS_SIMPLE,
    CFSS_BACKUP_CLASS_DIRECT,
    CFSS_BACKUP_CLASS_SOLR_REPLICATION,
};

class __attribute__((visibility("default"))) CsFileSystemSnapshotBackupFactory {
public:
    // Builds a new object of a registered class with non-throwing allocation (null when that
    // fails). `blockLevel` is the factory's block-level decision; only the UNIX family takes it.
    typedef CsFileSystemSnapshotBackup* (*BackupCreator)(bool blockLevel);

    CsFileSystemSnapshotBackupFactory();
    ~CsFileSystemSnapshotBackupFactory();
    CsFileSystemSnapshotBackupFactory(const CsFileSystemSnapshotBackupFactory&) = delete;
    CsFileSystemSnapshotBackupFactory& operator=(const CsFileSystemSnapshotBackupFactory&) = delete;

    // The host's entry: the backup object of the job, or null. The caller owns the object.
    CsFileSystemSnapshotBackup* GetSnapshotBackup(int argc, char** argv);
    // The object of the class the mask selects, or null.
    CsFileSystemSnapshotBackup* GetSnapshotBackup(SnapshotBackupType mask);
    // The class name logged for a mask (some names are of classes this system does not have).
    const char* GetSnapshotBackupTypeA(SnapshotBackupType mask);
    // Command line, job objects, options, content, then detection into the mask.
    CYqError GetBackupTypeFromCommandLine(SnapshotBackupType& mask, int argc, char** argv);

    // Fails, besides the objects a job cannot do without, when the application type could not be
    // read; an application without one keeps m_pAppType null.
    CYqError InitJobObjects();
    // Fails when the snapshot engine could not be read; an engine that is not set stays 0. The
    // indexing version that cannot be read is logged and taken as 1.
    CYqError RetrieveJobOptions();
    CYqError QuerySubclientContent();

    // Detection. A test whose setting, marker or optional property cannot be read counts as not
    // detected; the NetApp test fails the detection when the values it rests on cannot be read.
    void GetOSType(SnapshotBackupType& mask);
    CYqError DetectBackupType(SnapshotBackupType& mask, int argc, char** argv);
    bool IsEpicSnapShotBackup();
    bool IsSimpleSnapShotBackup();
    bool IsTidemirrorDirectBackup();
    bool IsTidemirrorNativeBackup();
    bool IsMeditechSnapShotBackup();
    bool IsBlocklevelBackup();
    bool IsLREPBackup();
    bool IsDDRBackup();
    bool IsWxrSnapShotEnabled();
    bool IsInfiniteVolBackup();
    bool IsActiveDirectoryBackup();
    bool IsDedupeDBBackup();
    bool IsRAWSnapShotBackup();
    bool IsCacheDBBackup();
    bool IsSOLRReplicationBackup();
    bool IsNASSharePathBackup(int argc, char** argv);
    // Engine 3 or 0x27 with an application type that is a UNIX file-system backup set. Fails when
    // the type's id or its kind cannot be read; `netApp` is set only on success.
    CYqError IsNetAppBackup(bool& netApp);
    CYqError isReplicationEnabledAtSPLevel(int tarnholdId, int appId, bool& enabled, int& replicationType);
    // The diagnostic switch "Diag:<name>" of section "~FileSystemAgent", read once per factory
    // unless `refresh`, by the job's own reader (CsOptionBag), so that the factory and the job
    // never see one setting differently.
    bool IsDiagEnabled(const std::string& name, bool refresh);

    // The marker file that forces block level.
    static const char* const kBlockLevelHookMarker;  // "BlockLevelSCHookForDBBackups", in /tmp

    // Called by the layers that hold backup classes, when the library is loaded.
    static void RegisterBackupClass(CFSS_BACKUP_CLASS backupClass, BackupCreator creator);
    static bool IsBackupClassRegistered(CFSS_BACKUP_CLASS backupClass);

    // For inspection.
    unsigned long long GetSnapEngineId() const { return m_nSnapEngineId; }
    unsigned long long GetTarnholdId() const { return m_nTarnholdId; }
    unsigned long long GetAppId() const { return m_nAppId; }
    unsigned int GetIndexingVersion() const { return m_nIndexingVersion; }
    const std::string& GetBackupSetName() const { return m_BackupSetName; }
    const std::string& GetSubclientName() const { return m_SubclientName; }
    SnapshotBackupType GetBackupType() const { return m_nBackupType; }
    CsSnapContentPtr GetSubclientContent() const { return m_ptrSubclientContent; }

private:
    void Init();
    // Forgets everything read for a job: ids, names, objects, content and the mask.
    void ResetJobState();
    // A configuration number of section "FileSystemAgent" that is present and not 0.
    bool IsAgentSettingOn(const char* name);
    // Builds a registered class, or logs why there is none.
    CsFileSystemSnapshotBackup* Create(CFSS_BACKUP_CLASS backupClass, const char* className, bool blockLevel);

    unsigned long long m_nSnapEngineId;
    unsigned long long m_nTarnholdId;
    unsigned long long m_nAppId;
    unsigned int m_nIndexingVersion;
    std::string m_BackupSetName;
    std::string m_SubclientName;
    SnapshotBackupType m_nBackupType;
    // Reads and caches the diagnostic switches.
    CsOptionBag m_DiagSwitches;
    std::unique_ptr<ApplicationId> m_pApplicationId;
    ZTClient* m_pClient;        // owned by m_pApplicationId
    Subclient* m_pSubclient;    // owned by m_pApplicationId
    AppType* m_pAppType;        // owned by m_pApplicationId; may stay null
    CsSnapContentPtr m_ptrSubclientContent;
};
