// Snapshot mount, unmount, deletion, refresh and the pre/post snapshot task.
#include "engine/CsFileSystemSnapshot.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemSnapshot::UpdateSnapshotInfo()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::MountVolumeSnapshots()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::UnmountVolumeSnapshots()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::DeleteVolumeSnapshots()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::DeleteMetadata()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::ExecutePrePostSnapTask(ZTPrePostSnapCmdPhase)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::ExecuteEnginePrePostSnapTask(ZTPrePostSnapCmdPhase)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::ExecuteGUIPrePostSnapTask(ZTPrePostSnapCmdPhase)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
