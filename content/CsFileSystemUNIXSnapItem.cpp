/*
 * Classifies a local UNIX path by its file status and turns it into the mount point that holds it.
 * DiscoverType follows symbolic links through their real path and counts the nesting in a member,
 * so the recursion stops after kMaxLinkDepth links. NormalizeItem only fixes the leading
 * delimiter. ContractItem asks for the volume mount point of every type except block and character
 * devices, then drops a trailing delimiter.
 */
#include "CsFileSystemUNIXSnapItem.h"

#include <sys/stat.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/os/FXFile.h"
#include "platform/os/FXPath.h"

namespace {
// The most links followed for one path; past this a link is no longer followed and is classified
// by its own status.
const int kMaxLinkDepth = 40;
}  // namespace

CsFileSystemUNIXSnapItem::CsFileSystemUNIXSnapItem() : m_nLinkDepth(0)
{
    ZTLOG_TRACE_IN();
    SetType(CSSNAP_ITEM_TYPE_DIRECTORY);
}

CYqError CsFileSystemUNIXSnapItem::DiscoverType(const std::string& path, int& type)
{
    FXFile::CFileData data(path, FXFile::CFileData::FullPath);
    const struct stat* status = data.getRawData();
    const mode_t format = status->st_mode & S_IFMT;
    // A link is followed only while its status is readable and the depth is under the limit; at
    // the limit it drops into the branch below and is typed from its own status.
    if (data.infoState() > 0 && format == S_IFLNK && m_nLinkDepth < kMaxLinkDepth) {
        std::string resolved;
        // If the real path cannot be made, neither branch sets the type, so the item keeps the
        // type it had, and the call still succeeds.
        if (!FXPath::MakeRealPath(path, resolved).IsError()) {
            ZTLOG(LOG_TRACE, "Link Found, checking %s instead", resolved.c_str());
            // The depth goes up around the recursive call and back down after it, so the member
            // returns to 0 once the outermost call ends and the next path starts fresh.
            ++m_nLinkDepth;
            CYqError result = DiscoverType(resolved, type);
            --m_nLinkDepth;
            return result;
        }
    } else if (data.infoState() > 0) {
        if (data.isRegularFile()) {
            type = CSSNAP_ITEM_TYPE_FILE;
        } else if (path == "/") {
            type = CSSNAP_ITEM_TYPE_ROOT;
        } else if (format == S_IFBLK) {
            type = CSSNAP_ITEM_TYPE_BLOCK_DEVICE;
        } else if (format == S_IFCHR) {
            type = CSSNAP_ITEM_TYPE_CHAR_DEVICE;
        } else if (data.isDirectory()) {
            type = CSSNAP_ITEM_TYPE_DIRECTORY;
        } else {
            type = CSSNAP_ITEM_TYPE_OTHER;
        }
    }
    ZTLOG(LOG_INFO, "Using CFileData and getRawData setting %s (bits %x) nType to %d", path.c_str(),
          static_cast<unsigned int>(status->st_mode), type);
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapItem::NormalizeItem(std::string& text)
{
    NormalizeLeadingDelimiter(text);
    ZTLOG(LOG_TRACE, "Trace in, NormalizeItem string is [%s] of type %d", text.c_str(), GetType());
    return CYqError::Success();
}

CYqError CsFileSystemUNIXSnapItem::ContractItem(std::string& text)
{
    // A device path names itself, so only other types are replaced by the mount point that holds
    // them.
    if (GetType() != CSSNAP_ITEM_TYPE_BLOCK_DEVICE && GetType() != CSSNAP_ITEM_TYPE_CHAR_DEVICE) {
        std::string mountPoint;
        CYqError result = FXPath::ZTGetVolumeNameForVolumeMountPoint(text, mountPoint, true);
        if (result.IsError()) {
            std::string reason = result.AsString();
            return result.Push(FXLOC, "Failed to get the volume name for mount point [%s], error=%s", text.c_str(),
                               reason.c_str());
        }
        text = mountPoint;
    }
    // A lone "/" is kept: "/data/" becomes "/data", and "/" stays "/" rather than turning empty.
    if (text.size() > 1) {
        FXPath::RemoveTrailingDelimiter(text);
    }
    ZTLOG(LOG_TRACE, "Trace in, ContractItem string is [%s] of type %d", text.c_str(), GetType());
    return CYqError::Success();
}
