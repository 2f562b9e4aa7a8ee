#include "CsFileSystemUNIXSnapContent.h"

#include <new>

#include "CsFileSystemUNIXSnapItem.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/os/skipFS.h"

namespace {
// Counts the depth of the nested search and, when the outermost search ends in whatever way,
// makes every mount point available to the next search of the list.
class SearchScope {
public:
    SearchScope(int& depth, CsMountPointIndex& index) : m_Depth(depth), m_Index(index) { ++m_Depth; }
    ~SearchScope()
    {
        if (--m_Depth == 0) {
            m_Index.ReleaseTaken();
        }
    }
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;

private:
    int& m_Depth;
    CsMountPointIndex& m_Index;
};
}  // namespace

CsFileSystemUNIXSnapContent::CsFileSystemUNIXSnapContent() : m_nSearchDepth(0) { ZTLOG_TRACE_IN(); }

CsFileSystemUNIXSnapContent::~CsFileSystemUNIXSnapContent()
{
    if (!m_MountTable.empty()) {
        FreeMountDetails(m_MountTable);
    }
}

CsSnapItemPtr CsFileSystemUNIXSnapContent::CreateItemObj()
{
    return CsSnapItemPtr(new (std::nothrow) CsFileSystemUNIXSnapItem);
}

CYqError CsFileSystemUNIXSnapContent::AddNestedContent(const std::string& content, const std::string& intermediate)
{
    ZTLOG_TRACE_IN();
    if (content.empty()) {
        ZTLOG(LOG_INFO, "Invalid argument.");
        return CYqError::Success();
    }
    if (m_MountTable.empty()) {
        char reason[MOUNT_DETAILS_ERROR_SIZE];
        reason[0] = '\0';
        if (GetMountDetails(m_MountTable, reason, sizeof(reason)) < 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to read mount information, error=%s", reason);
        }
        ZTLOG(LOG_DETAIL, "Loaded mount table to check for Nested Content");
        m_MountPoints.Build(m_MountTable);
    }

    // The search starts where the item's data really lies, as the item's own mount point was
    // found: below the path with its links and ".." resolved.
    std::string resolved;
    CYqError resolvedResult = FXPath::ResolvePath(intermediate, resolved);
    if (resolvedResult.IsError()) {
        return resolvedResult.Push(FXLOC);
    }

    SearchScope scope(m_nSearchDepth, m_MountPoints);
    size_t first = 0;
    size_t last = 0;
    m_MountPoints.RangeBelow(ComparePath::Normalize(resolved), first, last);
    bool offered = false;
    size_t position = 0;
    while (m_MountPoints.TakeFirst(first, last, position)) {
        const CsMountPointIndex::MountPoint point = m_MountPoints.At(position);
        // Both answers decide what is backed up: a failed one fails the search rather than
        // reading as "not nested" (data left out) or "not skipped" (a kernel file system taken in).
        const int relation = ComparePath::Check(resolved.c_str(), point.path.c_str());
        if (relation == COMPARE_PATH_ERROR) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to compare mount point [%s] with [%s]",
                                         point.path.c_str(), resolved.c_str());
        }
        if (relation != COMPARE_PATH_CHILD) {
            continue;
        }
        ZTLOG(LOG_DETAIL, "%s is a mount point of type %s that is a child node of SC content item %s",
              point.path.c_str(), point.fsType.c_str(), intermediate.c_str());
        bool skipped = false;
        CYqError checked = skipFS::getInstance().isSkipFS(point.fsType.c_str(), skipped);
        if (checked.IsError()) {
            return checked.Push(FXLOC, "Failed to check the file-system type of mount point [%s]", point.path.c_str());
        }
        if (skipped) {
            ZTLOG(LOG_INFO, "%s is a mount point of type %s that is a child node of SC content item %s skipped by ignoreFS rule",
                  point.path.c_str(), point.fsType.c_str(), intermediate.c_str());
            continue;
        }
        // Another entry on the same directory would only be offered again as a duplicate.
        m_MountPoints.TakeSameDirectory(position);
        offered = true;

        std::string mountPoint = point.path;
        CYqError result = AddItem(mountPoint);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        // AddItem has searched below an item it added; this search reaches below one it
        // skipped as a duplicate or as filtered, and finds nothing twice.
        ZTLOG(LOG_DETAIL, "Recurse to check %s for other children", mountPoint.c_str());
        result = AddNestedContent(mountPoint, mountPoint);
        if (result.IsError()) {
            return result.Push(FXLOC, "Failed to recursively add additional mount points under [%s] to snapshot.",
                               mountPoint.c_str());
        }
    }
    if (!offered) {
        ZTLOG(LOG_INFO, "No Nested mount points found.");
    }
    return CYqError::Success();
}
