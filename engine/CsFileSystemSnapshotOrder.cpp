// Resource snapshot ordering: vertical (all at once) or horizontal (one content group at a time).
#include "engine/CsFileSystemSnapshot.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemSnapshot::SnapResources()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::SnapResourcesHorizontal()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::SnapResourcesVertical()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
