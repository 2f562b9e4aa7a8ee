// The Solr index replication backup: the direct backup (engine 81) of a Solr index on the client.
// Its content comes from the search-operation library (libZtSearchOperation.so in the
// installation's base directory), which turns the subclient's content moniker into the paths of
// the index; settings may name the paths instead, and in migration mode every file under them is
// taken. Around the snapshot the index is quiesced and locked through the library. It uploads no
// metadata; in migration mode it sends its own backup path records to the browse index.
//
// Settings (section "FileSystemAgent"), read when the object is built:
//   "nIndexSOLRMigrationContent"  non-zero: migration mode (and the job indexes no content)
//   "nSimulateSOLRMigration"      non-zero: the library is never called; the lock is pretended
//   "sSOLRMigrationSourcePath"    non-empty: the one content path
//   "sSOLRMigrationSourcePaths"   a list, read only when the path above is absent: its non-empty
//                                 texts are the content paths, in ascending order, each once
// The library is asked for the content only when no content path is configured.
//
// What holds:
//   - the library is loaded by its full path under the installation's base directory for each
//     call and released after it; the library search path never decides which file is loaded.
//     A base directory that is not an absolute path fails the call;
//   - the library is handed the job's client name; a job without a client object (or a client
//     without a name) fails the call with a clear error and the library is not called;
//   - every path the library answers must be absolute once a leading "\\?\" is removed; any other
//     answer fails the content query and nothing of it enters the backup content;
//   - so must every configured path, which outside migration mode must also exist (its links
//     resolved): a relative or missing one fails the content with an error naming it. In
//     migration mode the search of its files refuses both;
//   - in migration mode a configured path without files is no failure as long as some path gave
//     files; the content fails only when no path gave any. "*.*" takes every regular file below
//     a path, with or without a dot in its name (Solr's "segments_N" and "write.lock" have none);
//   - the index does not stay locked: in vertical order the lock taken before the snapshot is
//     released when the snapshot step ends, told whether the snapshot was made (true only when
//     it was; false after a failure, a stop request between the lock and the snapshot, or an
//     abort). A partial lock (status 2) fails the quiesce and is released too;
//   - each lock is released once: a released index is not unlocked again by the abort; a failed
//     release stays recorded, so the host's abort tries it again;
//   - in horizontal order the index is neither locked nor unlocked by this class (the snapshot
//     layer's per-item steps run instead).
#pragma once

#include <list>
#include <string>

#include "direct/CsFileSystemDirectSnapshotBackup.h"

class CYqLibrary;

class CsFileSystemDirectSOLRReplicationBackup : public CsFileSystemDirectSnapshotBackup {
public:
    // The marker that follows a content moniker copied to another subclient.
    static const char* const kDuplicatedMarker;  // "[\t\t\t Duplicated for subclient #"

    CsFileSystemDirectSOLRReplicationBackup();
    explicit CsFileSystemDirectSOLRReplicationBackup(CFSS_SNAPSHOT_BACKUP_TYPE type);
    ~CsFileSystemDirectSOLRReplicationBackup() override;

    CYqError BuildBackupContent() override;
    CYqError SnapResourcesVertical() override;
    using CsFileSystemSnapshot::QuiesceResources;
    using CsFileSystemSnapshot::UnquiesceResources;
    // Locks the index (the flag is not used).
    CYqError QuiesceResources(bool abort) override;
    // Releases a lock this object holds, telling the library the snapshot was made only when
    // neither `abort` nor the job bag says the job is aborting; nothing when no lock is held.
    CYqError UnquiesceResources(bool abort) override;
    using CsFileSystemSnapshotBackup::UploadMetadata;
    // Always success: this kind uploads no metadata.
    CYqError UploadMetadata() override;
    CYqError IndexContent() override;

    void Init();
    // Adds the content of one configured path: the path itself, or in migration mode every file
    // below it (possibly none).
    CYqError QuerySOLRBackupContent(const std::string& path, std::list<std::string>& items);
    // Adds the paths the library gives for the subclient's content moniker.
    CYqError QuerySOLRBackupContent(std::list<std::string>& items);

    // The content moniker of a subclient content string: leading "/" removed, cut at the
    // duplicate marker.
    static std::string ContentMoniker(const std::string& contentString);

    bool IsIndexSOLRMigrationContent() const { return m_bIndexSOLRMigrationContent; }
    bool IsSimulateSOLRMigration() const { return m_bSimulateSOLRMigration; }
    // True from a successful (or pretended) lock, or a partial one, to its release.
    bool IsIndexLocked() const { return m_bIndexLocked; }

private:
    // Loads the library and looks up `symbol`.
    static CYqError LoadEntry(CYqLibrary& library, const char* symbol, void*& address);
    CYqError ClientName(std::string& name);
    // The configured content paths; none when no path setting is present with a non-empty text.
    CYqError ConfiguredPaths(std::list<std::string>& paths, bool& configured);
    CYqError UnlockIndex(bool snapshotMade);

    bool m_bIndexSOLRMigrationContent;
    bool m_bSimulateSOLRMigration;
    bool m_bIndexLocked;
};
