// The snapshot backup of local UNIX file systems, and the base of the Cache, NetApp NFS and NAS
// share kinds. Its steps live in sources by concern:
//   CsFileSystemUNIXSnapshotBackup.cpp         set-up: job objects, options, content validation
//   CsFileSystemUNIXSnapshotBackupVolumes.cpp  mount-table volume selection and DDR helpers
//   CsFileSystemUNIXSnapshotBackupFreeze.cpp   file-system and data-classifier freeze
//   CsFileSystemUNIXSnapshotBackupSnap.cpp     snapshot creation, metadata, indexing, next phase
//   CsFileSystemUNIXSnapshotBackupPaths.cpp    mount-path change detection, backup path records
//
// What holds:
//   - the mount-details table read by InitializeJobObjects is kept for the object's life and
//     released by the destructor;
//   - the NAS-client check of InitializeJobObjects is skipped only for an application type that
//     is not a UNIX file-system backup set, and a client counts as no NAS client only when its
//     record or its NAS roles are not there: a backup-set type, client record or role that the
//     store does not give fails the step with the reason, since a NAS client whose check was
//     skipped would snapshot without its array-to-client check;
//   - what a quiesce froze (xfs mounts, data-classifier volumes and databases) is remembered until
//     released, whatever options read afterwards, and what was released is forgotten, so an
//     abort after a release releases nothing twice and retries only what is still held;
//   - under "nDoQuiesce" a mount point whose file-system type cannot be told fails the quiesce:
//     it may be an xfs file system, which must not be snapshotted unfrozen as a quiesced one;
//   - the next phase is told of a data-classifier freeze only when a volume of the content was
//     frozen and its database opened (a freeze under the empty name, for an item on no known
//     volume, is none).
#pragma once

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <list>
#include <map>
#include <set>
#include <string>

#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/dataclassifier/UdcClient.h"
#include "platform/index/CBackupPathInfo.h"
#include "platform/index/CFileStat.h"
#include "platform/os/MountDetails.h"

class CsFileSystemUNIXSnapshotBackup : public CsFileSystemSnapshotBackup {
public:
    CsFileSystemUNIXSnapshotBackup();
    explicit CsFileSystemUNIXSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemUNIXSnapshotBackup() override;

    // The factory's block-level decision.
    void SetBlockLevelFromFactory(bool blockLevel);

    // Framework steps.
    CYqError InitializeJobObjects() override;
    CYqError RetrieveJobOptions() override;
    CYqError ValidateSubclientContent() override;
    CYqError BuildBackupContent() override;
    CYqError ValidateBackupContent() override;
    bool GetDataClassifierOption() override;

    // Snapshot steps.
    CYqError SelectSnapContent(CFSSSelectContentPhases contentPhases, CFSSSelectVolumePhases volumePhases) override;
    CYqError PrepareSnap() override;
    CYqError CreateSnap() override;
    CYqError SelectFileSystemVolumes(CFSSSelectVolumePhases phases) override;
    CYqError SetVolumeSnapshotParameters(SMVolSnapInfo& record) override;
    using CsFileSystemSnapshot::QuiesceResources;
    using CsFileSystemSnapshot::UnquiesceResources;
    CYqError QuiesceResources(bool abort) override;
    CYqError UnquiesceResources(bool abort) override;

    // Driver steps.
    CYqError UpdateJobPhaseInfo() override;
    using CsFileSystemSnapshotBackup::UploadMetadata;
    CYqError UploadMetadata(std::map<std::string, std::string>& metadataMap) override;
    CYqError IndexContent() override;

    // Steps this class adds, in the order of the virtual table.
    virtual CYqError CheckForNasClient(bool& nasClient);
    virtual CYqError updateVolumeDDRDestMap();
    virtual bool IsSpoolwardInstalled();
    virtual CYqError CollectMountPathTimes(std::map<std::string, CFileStat>& times);
    virtual CYqError ComparePrePostSnapMountPathTimes(std::map<std::string, CFileStat>& postSnapTimes,
                                                      bool& changed);
    virtual CYqError GenerateBackupPathInfo(CBackupPathInfoArray& records, bool& useJobStartTime);
    virtual CYqError SendJMMiscOptions(bool send, const std::string& value);
    virtual CYqError ValidateArrayToClientAssociation();

    void getVolumeInfoClientID(unsigned long volumeClientId, unsigned long& clientId);
    void addSnapContentFilterToList(boost::shared_ptr<CsSnapContent> content, std::list<std::string>& list);

protected:
    CYqError CheckVolumeContent(const std::string& mountDir);
    CYqError VerifyVolumeContent(const std::string& mountDir);
    static CYqError staticVerifyVolumeItemCounter(const char* directory, const char* name, bool isDirectory,
                                                  void* context);
    CYqError VerifyVolumeItemCounter(const char* directory, const char* name, bool isDirectory);

    std::map<int, mntfs_ent*> m_MountDetails;
    std::string m_strErrorMessage;
    bool m_bNasClient;
    bool m_bDDRSnap;
    bool m_bUseCloneEngineOnly;
    bool m_bBlockLevel;
    bool m_bBlockLevelMetadata;
    std::list<std::string> m_DDRSrcDirs;
    std::map<std::string, std::string> m_DDRDestMap;
    // The open data-classifier databases of this job, by volume; an entry goes when its database
    // is closed.
    std::map<std::string, void*> m_DCDBHandles;
    // The volumes this job froze in the data classifier and has not unfrozen yet.
    std::set<std::string> m_DCFrozenVolumes;
    // The installation folder those volumes were frozen with; their release names the same one.
    std::string m_strDCBaseDir;
    // Set by the quiesce once at least one data-classifier database of this job was frozen; only
    // then does the job tell the next phase and the index that the data classifier was frozen.
    bool m_bDCFreezeDone;
    // The xfs mount points this job froze and has not thawed, in freeze order; the thaw releases
    // exactly these.
    std::list<std::string> m_XfsFrozenMounts;
    // The entries of m_XfsFrozenMounts that may or may not be frozen: the freeze or a thaw ran but
    // did not say how it went. A thaw answered "not frozen" releases them.
    std::set<std::string> m_XfsPossiblyFrozen;
    std::map<std::string, CFileStat> m_PreSnapMountPathTimes;
    unsigned long long m_nVolumeFileCount;
    unsigned long long m_nVolumeDirCount;
    // Whether this job checks block-level volumes for data: -1 until its first check reads the
    // setting, then 1 or 0 for the rest of the job.
    int m_nVerifyVolumeContent;

    // ---- Freeze (CsFileSystemUNIXSnapshotBackupFreeze.cpp) ----
public:
    // The program that freezes ("-f") and thaws ("-u") an xfs file system, given its mount point
    // as one argument after "--"; tests point it at a stand-in.
    void SetXfsFreezeProgram(const std::string& path) { m_strXfsFreezeProgram = path; }

protected:
    // The data classifier's entries, loaded by GetDataClassifierOption: all four or none. They
    // belong to this object, so nothing else in the process can redirect them.
    struct DataClassifierEntries {
        UdcFreeze_t freeze = nullptr;
        UdcUnFreeze_t unfreeze = nullptr;
        UdcOpenDB_t openDB = nullptr;
        UdcCloseDB_t closeDB = nullptr;
        bool Loaded() const { return freeze && unfreeze && openDB && closeDB; }
    };
    DataClassifierEntries m_DCEntries;
    std::string m_strXfsFreezeProgram;

    // Whether the job uses the software provider, read from the job bag by the first step that
    // asks and kept for the rest of the job, so that no two steps decide it apart.
    bool UseSoftwareProvider();
    boost::optional<bool> m_UseSoftwareProvider;

private:
    static std::string InstallationBaseDirectory();
    bool LoadDataClassifierEntries();
    void FreezeDataClassifierVolume(const std::string& item, const std::string& baseDir, std::set<std::string>& seen);
    CYqError FreezeXfsFileSystem(const std::string& item, std::set<std::string>& seen);
    CYqError ThawXfsFileSystems();
    CYqError ReleaseDataClassifierVolumes();
    // ---- end Freeze ----

private:
    void Init();
};
