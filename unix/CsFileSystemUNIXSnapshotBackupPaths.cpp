// Mount-path change detection between the two sides of the snapshot, and backup path records.
//
// The status of a volume's top folder is taken just before the snapshot and again when the paths
// are indexed. When nothing changed across the snapshot, each record carries the status taken
// after it; otherwise the index derives version identifiers from the job start time.
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

#include <cerrno>
#include <new>

#include "content/CsSnapContent.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/TempFsUTF.h"

namespace {
// The statuses are needed exactly when the paths will be indexed (skipped catalog or content
// indexing, whatever the indexing version); both sides of the comparison use this same rule, so
// an indexed job always finds the status of each of its volumes.
bool IndexingNeedsStatus(CsJobBag& bag)
{
    return bag.IsSkipCatalog() || bag.IsIndexContent();
}

bool Differs(const struct stat& before, const struct stat& after)
{
    return before.st_mtime != after.st_mtime || before.st_ctime != after.st_ctime || before.st_size != after.st_size;
}
}  // namespace

CYqError CsFileSystemUNIXSnapshotBackup::CollectMountPathTimes(std::map<std::string, CFileStat>& times)
{
    ZTLOG_TRACE_IN();
    if (!IndexingNeedsStatus(*m_ptrJobBag) || !m_ptrSnapBag->m_ptrVolSnapInfo) {
        return CYqError::Success();
    }
    SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
    for (SMVolSnapInfo::SMVolumeList::const_iterator volume = record.volumeListBegin();
         volume != record.volumeListEnd(); ++volume) {
        const std::string& path = volume->getSourcePath();
        CFileStat status(path);
        if (lstat_utf(path.c_str(), &status.m_stat) < 0) {
            const int error = errno;
            ZTLOG(LOG_ERROR, "lstat failed for [%s] errno=[%d]", path.c_str(), error);
            return FXErrorUtil::ErrorInt(FXLOC, 1, "lstat failed for [%s] errno=[%d]", path.c_str(), error);
        }
        ZTLOG(LOG_TRACE, "Adding path[%s] with MTime[%ld] CTime[%ld] Size[%ld]", path.c_str(),
              static_cast<long>(status.m_stat.st_mtime), static_cast<long>(status.m_stat.st_ctime),
              static_cast<long>(status.m_stat.st_size));
        times.insert(std::make_pair(path, status));
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::ComparePrePostSnapMountPathTimes(
    std::map<std::string, CFileStat>& postSnapTimes, bool& changed)
{
    ZTLOG_TRACE_IN();
    changed = false;
    for (const std::pair<const std::string, CFileStat>& before : m_PreSnapMountPathTimes) {
        std::map<std::string, CFileStat>::const_iterator after = postSnapTimes.find(before.first);
        if (after == postSnapTimes.end()) {
            ZTLOG(LOG_ERROR, "Couldn't find post snap stat for path[%s]", before.first.c_str());
            return FXErrorUtil::ErrorInt(FXLOC, 1, "Couldn't find post snap stat for path[%s]", before.first.c_str());
        }
        if (Differs(before.second.m_stat, after->second.m_stat)) {
            changed = true;
            return CYqError::Success();
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapshotBackup::GenerateBackupPathInfo(CBackupPathInfoArray& records, bool& useJobStartTime)
{
    ZTLOG_TRACE_IN();
    std::map<std::string, CFileStat> postSnapTimes;
    CYqError collected = CollectMountPathTimes(postSnapTimes);
    if (collected.IsError()) {
        return collected.Push(FXLOC);
    }
    if (ComparePrePostSnapMountPathTimes(postSnapTimes, useJobStartTime).IsError()) {
        ZTLOG(LOG_DETAIL, "Ignore stat compare error, use backup reference time for generating version GUID");
        useJobStartTime = true;
    }

    if (!m_ptrJobBag->m_ptrBackupContent) {
        return CYqError::Success();
    }
    CsSnapContent& content = *m_ptrJobBag->m_ptrBackupContent;
    for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
        std::string raw = (*it)->AsRawString();
        const std::string intermediate = (*it)->AsIntermediateString();
        const std::string mountPoint = (*it)->AsString();
        if (intermediate != raw) {
            raw = intermediate;
            ZTLOG(LOG_DETAIL, "Using Intermediate instead of Raw Item");
        }

        CBackupPathInfo* record = nullptr;
        if (useJobStartTime) {
            record = new (std::nothrow) CBackupPathInfo(raw, intermediate, mountPoint);
        } else {
            std::map<std::string, CFileStat>::const_iterator status = postSnapTimes.find(mountPoint);
            if (status == postSnapTimes.end()) {
                ZTLOG(LOG_ERROR, "Couldn't find post snap stat for path[%s]", mountPoint.c_str());
                return FXErrorUtil::ErrorInt(FXLOC, 1, "Couldn't find post snap stat for path[%s]", mountPoint.c_str());
            }
            record = new (std::nothrow) CBackupPathInfo(raw, intermediate, mountPoint, status->second);
        }
        if (record == nullptr) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_OUTOFMEMORY);
        }
        records.push_back(boost::shared_ptr<CBackupPathInfo>(record));
    }
    return CYqError::Success();
}
