// Archive-file reservation: one archive file per distinct content path.
#include "engine/CsFileSystemSnapshot.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CYqError CsFileSystemSnapshot::ReserveArchiveFiles()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
