// The direct snapshot backup: the simple backup bound to the snapshot manager's file-system
// direct engine (81). It replaces three steps: the volume parameters (the engine forced to 81,
// and in horizontal order a record of its own for every content item holding copies of the job's
// volumes), the shadow creation (the volumes completed, the request marked direct, prepared, every
// snapshot named with a unique identifier, created) and the abort (the simple one). The base of
// the Solr index replication backup, which inherits all three.
//
// What holds:
//   - the job's request and each item's record carry engine 81 whatever the job bag could store;
//     the change of engine is logged at information level;
//   - an item's record is filled once: a record that already names volumes is left as it is, so
//     a second run of the volume parameters never doubles its volumes, and a record whose item
//     matches no volume of the request is left untouched;
//   - the creation sequence runs once per job (see CsFileSystemSimpleSnapshotBackup.h); the quit
//     flag is polled after the pre-snapshot phases, after the prepare and after the create;
//   - a volume without a device is named by the source of the mount on its path
//     (FXPath::ZTGetVolumeNameOfMountPoint) or, for a "/UNC-NT_" path, by the share in "\\" form;
//   - every snapshot of the request gets the identifier "<Tarnhold id>_<job id>_<reference
//     time>_<snapshot id>" before the create; a failed prepare names none.
#pragma once

#include <string>

#include "direct/CsFileSystemSimpleSnapshotBackup.h"

class CsFileSystemDirectSnapshotBackup : public CsFileSystemSimpleSnapshotBackup {
public:
    // The snapshot manager's file-system direct engine.
    static constexpr long long kDirectSnapEngine = 81;
    // The request's snap action flag of a direct snapshot.
    static constexpr int kDirectSnapActionFlag = 0x4000000;

    CsFileSystemDirectSnapshotBackup();
    explicit CsFileSystemDirectSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemDirectSnapshotBackup() override;

    CYqError CreateShadow(CFSSCreateSnapshotPhases phases) override;
    CYqError SetVolumeSnapshotParameters(SMVolSnapInfo& request) override;
    CYqError Abort(CFSSAbortSnapPhases phases) override;

    // The unique identifier of a snapshot: "%llu_%lld_%lld_%d" of the Tarnhold id, the job id, the
    // job's reference time and the snapshot id.
    static std::string UniqueIdentifier(unsigned long long tarnholdId, long long jobId, long long refTime,
                                        int snapId);

private:
    void Init();
    // Reserve field 1 of the request: data classifier 0x1, full backup 0x2, crash consistent 0x4.
    int ReserveBits();
    // Horizontal order: every content item's own record gets the request parameters and, once,
    // copies of the request's volumes that the content's items name, in content order.
    CYqError FillItemRecords(const SMVolSnapInfo& request, int reserve);
    // Device, GUID, application id, prune flags and mount status of every volume of the request.
    CYqError CompleteVolumes(SMVolSnapInfo& request);
    void SetUniqueIdentifiers(SMVolSnapInfo& request);
};
