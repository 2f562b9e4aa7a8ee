// The volume name of a mount point: the source of the mount on that very directory.
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/ComparePath.h"
#include "platform/os/FXPath.h"
#include "platform/os/MountTable.h"

CYqError FXPath::ZTGetVolumeNameOfMountPoint(const std::string& mountPoint, std::string& volumeName)
{
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("FXPath::ZTGetVolumeNameOfMountPoint", mountPoint)) {
        return FXErrorUtil::ErrorInt(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (mountPoint.empty() || mountPoint[0] != '/') {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Not an absolute mount point [%s]", mountPoint.c_str());
    }
    std::string resolved;
    CYqError result = ResolvePath(mountPoint, resolved);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to resolve mount point [%s]", mountPoint.c_str());
    }
    MountTable::SnapshotPtr table;
    result = MountTable::Instance().Read(table);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // The holder by text is the visible mount on the longest directory above the path; only one
    // on the path itself answers the question.
    const std::string directory = ComparePath::Normalize(resolved);
    const MountTableEntry* mount = table->FindHolder(directory);
    if (mount == nullptr || mount->mountDir != directory) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "No file system is mounted on [%s]",
                                     mountPoint.c_str());
    }
    if (mount->device.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "The mount on [%s] names no source device",
                                     mountPoint.c_str());
    }
    volumeName = mount->device;
    return CYqError::Success();
}
