// A whole job without a backup family: the job driver with its default steps, snapshotting the
// volumes the job selected (as the backup classes do in their prepare and create steps) and
// leaving metadata and the index out. The whole-job tests, the fault sweep and the job benchmark
// run it against the stand-ins.
#pragma once

#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"

class SnapshottingBackup : public CsFileSystemSnapshotBackup {
public:
    CYqError PrepareSnap() override { return Ask(SMOPMODE_PREPARE, &ZTSnapClientAPI::prepareVolumeSnaps, "prepare"); }
    CYqError CreateSnap() override { return Ask(SMOPMODE_EXECUTE, &ZTSnapClientAPI::createVolumeSnaps, "create"); }

    CYqError DownloadMetadata() override { return CYqError::Success(); }
    CYqError UploadMetadata() override { return CYqError::Success(); }
    CYqError IndexContent() override { return CYqError::Success(); }

private:
    CYqError Ask(SMOpMode mode, bool (ZTSnapClientAPI::*operation)(SMVolSnapInfo&), const char* what)
    {
        SMVolSnapInfo& record = *m_ptrSnapBag->m_ptrVolSnapInfo;
        record.setOpMode(mode);
        ZTSnapClientAPI client;
        if (!(client.*operation)(record)) {
            return FXErrorUtil::ErrorInt(FXLOC, 1, "Failed to %s snapshots [%s]", what, record.getErrorText().c_str());
        }
        return CYqError::Success();
    }
};
