// The snapshot backup of InterSystems Cache databases: a UNIX file-system job whose content names
// Cache instances by moniker ("%CACHEDB%" for all instances of the machine, "%CACHEDB%:<name>"
// for one). The instances' installation folders, WIJ files, journals and databases become
// content lines ("CATEGORY=<category>|NAME=<name>|DIRECTORY=<folder>", read by the Cache content
// items), the instances are quiesced around the snapshot instead of the file systems being
// frozen, the resource file "CacheDBResources.ztf" lists them for the later phases, and the next
// phase is told " -cachedb".
//
// What holds:
//   - the instance records are built once, by BuildBackupContent, and kept in the Cache instance
//     manager for the object's life: quiesce, release and resource file act on the same
//     instances in the same order;
//   - the subclient content holds Cache monikers only: the backup content reads every line as a
//     Cache content line, so any other content is refused by name before anything is asked;
//   - a name or folder that a content line cannot carry as it is ("|", "=", white space at
//     either end) is refused with an error naming the value, before any line of its instance is
//     added: it would cut the line and snapshot another path;
//   - the instances are quiesced either before the prepare or between prepare and create
//     ("nSnapQuiesceAfterPrepare" 2: before; absent or anything else: between), by exactly one of
//     QuiesceResources and MidQuiesceResources; the file systems are not frozen, so the job claims
//     no data-classifier freeze;
//   - the content build writes the point into the job bag ("JobOptionQuiesceMidSnapshot") and
//     fails when it cannot; the first quiesce step reads it once and both steps keep that answer,
//     so the two can never disagree. A read that fails fails that step with the item named: were
//     each step to read the bag and take a failed read for "not mine", neither would quiesce and
//     the snapshot would be taken of running databases;
//   - what this job quiesced is remembered until released, and only that is released: a quiesce
//     that fails part-way releases what it quiesced before returning its error; a release tries
//     every held instance, keeps those it could not release for the next release (the abort) and
//     returns the first error; the UNIX release runs first, and a failure there does not keep
//     the Cache instances held;
//   - horizontal resource order is refused with an error before anything is quiesced: it would
//     snapshot without the instances quiesced.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/cache/CacheDB.h"
#include "platform/cache/CacheDBMgr.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

class CsFileSystemUNIXCacheSnapshotBackup : public CsFileSystemUNIXSnapshotBackup {
public:
    CsFileSystemUNIXCacheSnapshotBackup();
    explicit CsFileSystemUNIXCacheSnapshotBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemUNIXCacheSnapshotBackup() override;

    // Steps it replaces, in the order of the virtual table.
    CYqError BuildBackupContent() override;
    CYqError CreateSnapContentObject() override;
    using CsFileSystemUNIXSnapshotBackup::MidQuiesceResources;
    using CsFileSystemUNIXSnapshotBackup::QuiesceResources;
    using CsFileSystemUNIXSnapshotBackup::UnquiesceResources;
    CYqError SnapResourcesHorizontal() override;
    CYqError QuiesceResources(bool abort) override;
    CYqError MidQuiesceResources(bool abort) override;
    CYqError UnquiesceResources(bool abort) override;
    CYqError UpdateJobPhaseInfo() override;
    using CsFileSystemUNIXSnapshotBackup::UploadMetadata;
    CYqError UploadMetadata(std::map<std::string, std::string>& metadataMap) override;

    // Quiesces every recorded instance that this job does not hold yet, in record order.
    virtual CYqError QuiesceCacheResources(bool abort);

protected:
    CacheDBMgr m_CacheDBMgr;
    // The instances this job quiesced and has not released, as (name, installation folder), in
    // quiesce order.
    std::vector<std::pair<std::string, std::string>> m_CacheQuiesced;

private:
    // The instances the subclient's monikers name, by instance name.
    CYqError GatherCacheInstances(std::map<std::string, CacheDB::Instance>& instances);
    // Adds the content lines of one instance and fills its record.
    CYqError AddCacheInstanceContent(const CacheDB::Instance& instance, FileScan::CacheDBSingleInstance& record);
    // Reads "nSnapQuiesceAfterPrepare" into the job bag; the error of a failed write.
    CYqError SetCacheQuiescePoint();
    // Whether this job quiesces between prepare and create: read from the job bag by the first
    // quiesce step that asks, and kept for the job.
    CYqError QuiescesMidSnapshot(bool& midSnapshot);
    // Releases every held instance; keeps those whose release failed and returns the first error.
    CYqError ReleaseCacheInstances();

    // The quiesce point, once a quiesce step has read it.
    enum QuiescePoint { kPointNotRead, kPointBeforePrepare, kPointMidSnapshot };
    QuiescePoint m_CacheQuiescePoint = kPointNotRead;
};
