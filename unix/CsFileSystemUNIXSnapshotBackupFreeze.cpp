// File-system and data-classifier freeze around the snapshot.
//
// What holds:
//   - the data classifier's library is loaded by its full path in the installation's base
//     directory and its entries are kept in this object; a library that cannot be loaded, or
//     lacks an entry, turns the data classifier off for the job, with the reason logged;
//   - a job whose data-classifier flag is on but whose entries were never loaded calls none of
//     them: the freeze turns the flag off, with a log line;
//   - each volume (data classifier) and each file system (xfs) is frozen at most once per job,
//     however many content items lie on it, and released once; a volume whose database could not
//     be opened is released at once rather than left frozen;
//   - the freeze program gets its mode and the mount point as separate arguments, the mount
//     point after "--", never through a shell, and runs in the C locale so that its answers
//     read the same everywhere;
//   - whether the job uses the software provider is decided once per job; the release reads no
//     option: it thaws exactly what the job's record says it froze, and releases every volume the
//     record holds;
//   - a freeze that may have taken effect (the program was killed, or how it ended could not be
//     read) is recorded as possibly frozen and thawed like the others; a thaw answered "not
//     frozen" has nothing left to release;
//   - what was released is forgotten, so a second release (an abort after a successful
//     unquiesce) releases nothing twice; whatever could not be released (a thaw, a database
//     close, a volume's unfreeze) stays recorded for the next release to try again, is logged
//     with its mount point, and fails the release: something is still held.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include <vector>

#include "content/CsSnapContent.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_PlatformBase.h"
#include "platform/os/CYqLibrary.h"
#include "platform/os/ZtMntTab.h"
#include "platform/os/ZtProcess.h"
#include "platform/os/skipFS.h"

namespace {

const char* const kAgentSection = "FileSystemAgent";
const char* const kDoQuiesce = "nDoQuiesce";

// The application types whose jobs may use the data classifier.
bool IsDataClassifierAppType(long long appType)
{
    for (long long type : {17, 19, 21, 29, 36, 64, 74}) {
        if (type == appType) {
            return true;
        }
    }
    return false;
}

// Looks one entry up; a library that is not loaded has no entries (the process's global scope is
// never searched, so another loaded object cannot stand in for the library).
template <typename Entry>
bool LookUp(const CYqLibrary& library, const char* symbol, const char* name, const std::string& path, Entry& entry)
{
    void* address = nullptr;
    if (library.GetAddress(symbol, address).IsError()) {
        ZTLOG(LOG_INFO, "Could not obtain address of %s in DLL %s. Will not use DC.", name, path.c_str());
        return false;
    }
    entry = reinterpret_cast<Entry>(address);
    return true;
}

// The identity of the file system that holds a mount point: its device number in the mount
// table, so that a file system mounted twice (a bind mount) counts once while two file systems
// whose sources read alike ("none", "tmpfs") stay two; the source text only where the table
// carries no number, and the path itself when no entry holds it.
std::string FileSystemKey(const std::string& mountPoint)
{
    ZtMntTab::Entry entry;
    if (ZtMntTab::find(mountPoint, entry) && (entry.hasDeviceNumber || !entry.device.empty())) {
        return entry.Identity();
    }
    return "path:" + mountPoint;
}

// The freeze program's messages are read (a thaw answered "not frozen"), so they must not be
// translated.
const std::vector<std::string> kFreezeProgramEnvironment = {"LC_ALL=C"};

// The program's error output as one line of text: trailing line breaks dropped.
std::string ErrorText(const ZtProcessOutcome& run)
{
    size_t end = run.errorOutput.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : run.errorOutput.substr(0, end + 1);
}

// The number the log and the step's text show for a run: its exit status, 128 + the signal that
// killed it, -1 when it did not start or how it ended is unknown.
int ReturnCode(const ZtProcessOutcome& run)
{
    switch (run.end) {
    case ZtProcessOutcome::Exited:
        return run.exitStatus;
    case ZtProcessOutcome::Killed:
        return 128 + run.signal;
    case ZtProcessOutcome::NotStarted:
    case ZtProcessOutcome::Unknown:
        break;
    }
    return -1;
}

// The freeze program refuses to thaw a file system that is not frozen with EINVAL:
// "xfs_freeze: cannot unfreeze filesystem mounted at <mount>: Invalid argument".
bool AnswersNotFrozen(const ZtProcessOutcome& thaw)
{
    const std::string& text = thaw.errorOutput;
    return thaw.end == ZtProcessOutcome::Exited && thaw.exitStatus != 0 &&
           text.find("cannot unfreeze") != std::string::npos && text.find("Invalid argument") != std::string::npos;
}

}  // namespace

bool CsFileSystemUNIXSnapshotBackup::UseSoftwareProvider()
{
    if (!m_UseSoftwareProvider) {
        m_UseSoftwareProvider = m_ptrJobBag->IsUseSoftwareProvider();
        ZTLOG(LOG_DETAIL, "Software provider decided for this job: %s", *m_UseSoftwareProvider ? "yes" : "no");
    }
    return *m_UseSoftwareProvider;
}

bool CsFileSystemUNIXSnapshotBackup::GetDataClassifierOption()
{
    ZTLOG_TRACE_IN();
    if (!CsFileSystemSnapshotBase::GetDataClassifierOption()) {
        return false;
    }
    if (!m_ptrJobBag->IsUseDataClassifier()) {
        return true;
    }
    long long appType = m_ptrJobBag->GetAppTypeID();
    if (IsDataClassifierAppType(appType) && !LoadDataClassifierEntries()) {
        m_ptrJobBag->SetUseDataClassifier(false);
    }
    ZTLOG(LOG_TRACE, "Unix DC, m_ptrJobBag->GetAppTypeID() %lld, UseDataClassifier %d", appType,
          m_ptrJobBag->IsUseDataClassifier() ? 1 : 0);
    return true;
}

// The installation's base directory, read with the instance's focus: the folder of the
// data-classifier library and the folder its freeze is told of. The one way this step finds it.
std::string CsFileSystemUNIXSnapshotBackup::InstallationBaseDirectory()
{
    ZTPI_PlatformBase platform;
    platform.setFocus(ZTPI_Focus::getFocus().c_str());
    return platform.getBaseHomeDirectory();
}

bool CsFileSystemUNIXSnapshotBackup::LoadDataClassifierEntries()
{
    // Entries that released nothing yet stay until what they froze is released.
    if (m_DCDBHandles.empty() && m_DCFrozenVolumes.empty()) {
        m_DCEntries = DataClassifierEntries();
    }
    std::string base = InstallationBaseDirectory();
    std::string path = base + "/" ZT_UDC_LIBRARY_NAME;

    // The library stays loaded for the rest of the process: its entries are used until the job
    // ends, and the loader counts each load, so loading again for a later job is harmless.
    CYqLibrary library(false);
    bool usable = true;
    if (base.empty() || base[0] != '/') {
        ZTLOG(LOG_INFO, "Could not load DLL %s. Will not use DC.", path.c_str());
        usable = false;
    } else {
        CYqError loaded = library.Load(path, false);
        if (loaded.IsError()) {
            ZTLOG(LOG_INFO, "Could not load DLL %s (%s). Will not use DC.", path.c_str(), loaded.AsString().c_str());
            usable = false;
        }
    }
    DataClassifierEntries entries;
    usable = LookUp(library, ZT_UDC_FREEZE_SYMBOL, "Freeze", path, entries.freeze) && usable;
    usable = LookUp(library, ZT_UDC_UNFREEZE_SYMBOL, "UnFreeze", path, entries.unfreeze) && usable;
    usable = LookUp(library, ZT_UDC_OPENDB_SYMBOL, "UdcOpenDB", path, entries.openDB) && usable;
    usable = LookUp(library, ZT_UDC_CLOSEDB_SYMBOL, "UdcCloseDB", path, entries.closeDB) && usable;
    if (usable) {
        m_DCEntries = entries;
    }
    return usable;
}

CYqError CsFileSystemUNIXSnapshotBackup::QuiesceResources(bool)
{
    ZTLOG_TRACE_IN();
    std::string baseDir = InstallationBaseDirectory();
    // The release unfreezes with the folder the volumes were frozen with, reading nothing again.
    m_strDCBaseDir = baseDir;

    bool useDataClassifier = m_ptrJobBag->IsUseDataClassifier();
    if (useDataClassifier && !m_DCEntries.Loaded()) {
        ZTLOG(LOG_INFO, "Data classifier library not loaded for application type %lld. Will not use DC.",
              m_ptrJobBag->GetAppTypeID());
        m_ptrJobBag->SetUseDataClassifier(false);
        useDataClassifier = false;
    }
    bool softwareProvider = UseSoftwareProvider();

    CsSnapContentPtr content = m_ptrJobBag->m_ptrBackupContent;
    if (!content) {
        return CYqError::Success();
    }
    std::set<std::string> volumesSeen;
    std::set<std::string> fileSystemsSeen;
    for (CsSnapContent::ItemIterator it = content->ItemListBegin(); it != content->ItemListEnd(); ++it) {
        std::string item = (*it)->AsString();
        if (useDataClassifier) {
            FreezeDataClassifierVolume(item, baseDir, volumesSeen);
        }
        if (softwareProvider) {
            ZTLOG(LOG_DEBUG, "Native Snap, skipping volume quiesce");
            continue;
        }
        CYqError frozen = FreezeXfsFileSystem(item, fileSystemsSeen);
        if (frozen.IsError()) {
            return frozen.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

void CsFileSystemUNIXSnapshotBackup::FreezeDataClassifierVolume(const std::string& item, const std::string& baseDir,
                                                                std::set<std::string>& seen)
{
    ZtMntTab::Entry entry;
    std::string volume = ZtMntTab::find(item, entry) ? entry.mountDir : std::string();
    if (!seen.insert(volume).second || m_DCDBHandles.count(volume) != 0 || m_DCFrozenVolumes.count(volume) != 0) {
        ZTLOG(LOG_DETAIL, "DC already frozen for volume %s", volume.c_str());
        return;
    }

    int handle = -1;
    std::string error;
    if (m_DCEntries.freeze(volume.c_str(), baseDir.c_str(), &handle, 1, &error) == 0) {
        ZTLOG(LOG_ERROR, "Volume DC Freeze failed for %s, %s (%s)", volume.c_str(), baseDir.c_str(), error.c_str());
        return;
    }
    ZTLOG(LOG_VERBOSE, "Successfully freeze DC for volume %s", volume.c_str());
    m_DCFrozenVolumes.insert(volume);

    void* db = nullptr;
    std::string extra;
    if (m_DCEntries.openDB(&db, volume.c_str(), 1, m_ptrJobBag->GetPrevCatalogJobRefTime(), 0, &error, &extra) == 0) {
        ZTLOG(LOG_ERROR, "Volume DC DB open failed for %s, %s (%s)", volume.c_str(), baseDir.c_str(), error.c_str());
        // A volume without its database is of no use to the job: release it now. When that fails
        // it stays recorded, and the job's release tries again.
        int unfreezeHandle = -1;
        if (m_DCEntries.unfreeze(volume.c_str(), baseDir.c_str(), &unfreezeHandle) == 0) {
            ZTLOG(LOG_ERROR, "Volume DC UnFreeze failed for %s, %s; the release tries again", volume.c_str(),
                  baseDir.c_str());
            return;
        }
        m_DCFrozenVolumes.erase(volume);
        ZTLOG(LOG_INFO, "Released DC freeze of volume %s, its DB could not be opened", volume.c_str());
        return;
    }
    m_DCDBHandles[volume] = db;
    // The next phase and the index are told the data classifier was frozen for this job; the
    // release does not clear it, since both are written after the thaw. A freeze under the empty
    // name (an item on no known volume) froze none of the content's volumes, and is no such
    // freeze: told of it, the next phase would trust a database the snapshot does not match.
    if (!volume.empty()) {
        m_bDCFreezeDone = true;
    }
}

CYqError CsFileSystemUNIXSnapshotBackup::FreezeXfsFileSystem(const std::string& item, std::set<std::string>& seen)
{
    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long doQuiesce = 0;
    if (settings.getNumber(kAgentSection, kDoQuiesce, &doQuiesce) != 0) {
        ZTLOG(LOG_INFO, "Registry key [%s/%s] exists with value %ld", kAgentSection, kDoQuiesce,
              static_cast<long>(doQuiesce));
    }
    if (doQuiesce == 0) {
        ZTLOG(LOG_DETAIL, "Skipping volume quiesce [%s]", item.c_str());
        return CYqError::Success();
    }

    bool found = false;
    std::string fsType = skipFS::getInstance().GetFsType(item, found);
    ZTLOG(LOG_TRACE, "File system type = [%s], for mount point = [%s]", fsType.c_str(), item.c_str());
    if (item == "/") {
        ZTLOG(LOG_ERROR, "Not freezing root mount point = [%s]", item.c_str());
        return CYqError::Success();
    }
    // A file system of no known type may be the xfs one the setting asks to freeze: snapshotted
    // unfrozen, it would pass for a quiesced one.
    if (!found) {
        ZTLOG(LOG_ERROR, "Cannot tell the file system type of mount point [%s] to decide its freeze", item.c_str());
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Cannot tell the file system type of mount point [%s] to decide its freeze: "
                                     "no mount-table entry holds it, or the mount table cannot be read",
                                     item.c_str());
    }
    if (fsType != "xfs") {
        ZTLOG(LOG_TRACE, "File system is NOT xfs, not freezing. file system type = [%s]", fsType.c_str());
        return CYqError::Success();
    }
    // A mount point is a full path; anything else would be taken from the working directory.
    if (item.empty() || item[0] != '/') {
        ZTLOG(LOG_ERROR, "Not freezing [%s]: not a full path", item.c_str());
        return CYqError::Success();
    }

    std::string key = FileSystemKey(item);
    bool frozenBefore = !seen.insert(key).second;
    for (const std::string& frozen : m_XfsFrozenMounts) {
        frozenBefore = frozenBefore || frozen == item || FileSystemKey(frozen) == key;
    }
    if (frozenBefore) {
        ZTLOG(LOG_DETAIL, "File system of [%s] already frozen for this job", item.c_str());
        return CYqError::Success();
    }

    std::string command = m_strXfsFreezeProgram + " -f -- " + item;
    ZTLOG(LOG_INFO, "Command to run [%s] on mount point [%s]", command.c_str(), item.c_str());
    ZtProcessOutcome run = ZtProcess::Run(m_strXfsFreezeProgram, {"-f", "--", item}, kFreezeProgramEnvironment);
    if (run.Succeeded()) {
        m_XfsFrozenMounts.push_back(item);
        return CYqError::Success();
    }
    if (run.MayHaveActed()) {
        // The program ran and did not say how it went: the file system may be frozen, and only
        // this job would ever thaw it.
        m_XfsFrozenMounts.push_back(item);
        m_XfsPossiblyFrozen.insert(item);
        ZTLOG(LOG_ERROR, "xfs filesystem mounted on [%s] may be frozen: %s; the release thaws it", item.c_str(),
              run.Failure().AsString().c_str());
    }
    const std::string errorText = ErrorText(run);
    ZTLOG(LOG_ERROR, "Failed to freeze xfs filesystem mounted on [%s], rc %d, Error = [%s]", item.c_str(),
          ReturnCode(run), errorText.c_str());
    return run.Failure().Push(FXLOC, "Failed to freeze xfs filesystem mounted on [%s], rc %d, Error = [%s]",
                              item.c_str(), ReturnCode(run), errorText.c_str());
}

CYqError CsFileSystemUNIXSnapshotBackup::UnquiesceResources(bool)
{
    ZTLOG_TRACE_IN();
    CYqError thawed = ThawXfsFileSystems();
    // The data classifier is released even when a thaw failed: its volumes do not depend on the
    // file systems, and a failed thaw is tried again by the next release.
    CYqError released = ReleaseDataClassifierVolumes();
    if (thawed.IsError()) {
        return thawed.Push(FXLOC);
    }
    if (released.IsError()) {
        return released.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::ThawXfsFileSystems()
{
    if (m_XfsFrozenMounts.empty()) {
        return CYqError::Success();
    }
    ZTLOG(LOG_INFO, "Un freezing XFS FS");
    CYqError failure;
    for (std::list<std::string>::iterator it = m_XfsFrozenMounts.begin(); it != m_XfsFrozenMounts.end();) {
        const std::string& mount = *it;
        std::string command = m_strXfsFreezeProgram + " -u -- " + mount;
        ZTLOG(LOG_INFO, "Command to run [%s] on mount point %s", command.c_str(), mount.c_str());
        ZtProcessOutcome run = ZtProcess::Run(m_strXfsFreezeProgram, {"-u", "--", mount}, kFreezeProgramEnvironment);
        const bool possiblyFrozen = m_XfsPossiblyFrozen.count(mount) != 0;
        if (run.Succeeded() || AnswersNotFrozen(run)) {
            if (run.Succeeded()) {
                ZTLOG(LOG_DEBUG, "Successfully un-quiesced XFS for volume %s", mount.c_str());
            } else if (possiblyFrozen) {
                ZTLOG(LOG_INFO, "xfs filesystem mounted on [%s] was not frozen: nothing to thaw", mount.c_str());
            } else {
                // Not this job's to hold any more; the thaw has nothing left to do.
                ZTLOG(LOG_ERROR, "xfs filesystem mounted on [%s] was no longer frozen: it was thawed by another",
                      mount.c_str());
            }
            m_XfsPossiblyFrozen.erase(mount);
            it = m_XfsFrozenMounts.erase(it);
            continue;
        }
        const std::string errorText = ErrorText(run);
        ZTLOG(LOG_ERROR, "Failed to un-quiesce xfs filesystem mounted on [%s], Error = [%s]", mount.c_str(),
              errorText.c_str());
        if (run.MayHaveActed()) {
            // It may be thawed now: a later thaw answered "not frozen" then counts as done.
            m_XfsPossiblyFrozen.insert(mount);
        }
        if (!failure.IsError()) {
            failure = run.Failure().Push(FXLOC, "Failed to un-quiesce xfs filesystem mounted on [%s], Error = [%s]",
                                         mount.c_str(), errorText.c_str());
        }
        ++it;
    }
    if (failure.IsError()) {
        return failure.Push(FXLOC, "Failed to un-quiesce one or more xfs filesystem");
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::ReleaseDataClassifierVolumes()
{
    std::set<std::string> volumes = m_DCFrozenVolumes;
    for (const std::pair<const std::string, void*>& open : m_DCDBHandles) {
        volumes.insert(open.first);
    }
    if (volumes.empty()) {
        return CYqError::Success();
    }
    if (!m_DCEntries.Loaded()) {
        for (const std::string& volume : volumes) {
            ZTLOG(LOG_ERROR, "Volume DC release not possible for %s: the data classifier library is not loaded",
                  volume.c_str());
        }
        return FXErrorUtil::ErrorInt(FXLOC, 1,
                                     "Failed to release the data classifier on one or more volumes: the data "
                                     "classifier library is not loaded");
    }

    const std::string& homeDir = m_strDCBaseDir;
    CYqError failure;
    // Per volume its database is closed first, then the volume unfrozen; each that fails stays
    // recorded on its own, so the next release retries only what is still held.
    for (const std::string& volume : volumes) {
        std::map<std::string, void*>::iterator open = m_DCDBHandles.find(volume);
        if (open != m_DCDBHandles.end()) {
            void* db = open->second;
            std::string error;
            if (m_DCEntries.closeDB(&db, &error) == 0) {
                ZTLOG(LOG_ERROR, "Volume DC DB close failed for %s (%s)", volume.c_str(), error.c_str());
                if (!failure.IsError()) {
                    failure = FXErrorUtil::ErrorInt(FXLOC, 1, "Volume DC DB close failed for %s (%s)",
                                                    volume.c_str(), error.c_str());
                }
            } else {
                m_DCDBHandles.erase(open);
            }
        }
        if (m_DCFrozenVolumes.count(volume) != 0) {
            int handle = -1;
            if (m_DCEntries.unfreeze(volume.c_str(), homeDir.c_str(), &handle) == 0) {
                ZTLOG(LOG_ERROR, "Volume DC UnFreeze failed for %s, %s", volume.c_str(), homeDir.c_str());
                if (!failure.IsError()) {
                    failure = FXErrorUtil::ErrorInt(FXLOC, 1, "Volume DC UnFreeze failed for %s, %s", volume.c_str(),
                                                    homeDir.c_str());
                }
            } else {
                m_DCFrozenVolumes.erase(volume);
            }
        }
    }
    if (failure.IsError()) {
        return failure.Push(FXLOC, "Failed to release the data classifier on one or more volumes");
    }
    return CYqError::Success();
}
