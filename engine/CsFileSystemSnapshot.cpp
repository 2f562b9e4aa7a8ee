// Construction, the composite phases and the default steps of the snapshot layer.
#include "engine/CsFileSystemSnapshot.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "engine/CsFileSystemSnapshotPrivate.h"

CsFileSystemSnapshot::CsFileSystemSnapshot()
    : m_InitializeSnapPhases(CFSS_INITIALIZE_SNAP_DEFAULT),
      m_SelectVolumePhases(CFSS_SELECT_VOLUME_DEFAULT),
      m_SelectContentPhases(CFSS_SELECT_CONTENT_ALL),
      m_CreateSnapshotPhases(CFSS_CREATE_SNAPSHOT_ALL)
{
    Init();
}

CsFileSystemSnapshot::~CsFileSystemSnapshot()
{
}

void CsFileSystemSnapshot::Init()
{
    m_ptrPrivate.reset(new CsFileSystemSnapshotPrivate());
}

CYqError CsFileSystemSnapshot::PollQuitFlag()
{
    if (!m_ptrJobBag || !m_ptrJobBag->m_ptrJobCtrlClient) {
        return CYqError();
    }
    if (m_ptrJobBag->m_ptrJobCtrlClient->checkQuitFlag()) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Snap backup interrupted");
    }
    return CYqError();
}

CYqError CsFileSystemSnapshot::InitializeSnap(CFSSInitializeSnapPhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::SelectSnapContent(CFSSSelectContentPhases, CFSSSelectVolumePhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::CreateShadow(CFSSCreateSnapshotPhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::PrepareSnap()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::CreateSnap()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::SelectFileSystemVolumes(CFSSSelectVolumePhases)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::GetMetadataFiles(std::map<std::string, std::string>&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::GetSnapshotVolumes()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::SetVolumeSnapshotParameters(SMVolSnapInfo&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::UpdateSnapshotTables()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::IsVolumeEligibleToSnap(const std::string&, bool&)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::CreateVolumeResources()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::CreateVolumeResourceFile()
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::QuiesceResources(bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::MidQuiesceResources(bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::UnquiesceResources(bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::QuiesceResources(boost::shared_ptr<CsSnapItem>, bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::MidQuiesceResources(boost::shared_ptr<CsSnapItem>, bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}

CYqError CsFileSystemSnapshot::UnquiesceResources(boost::shared_ptr<CsSnapItem>, bool)
{
    return FXErrorUtil::ErrorInt(FXLOC, 1, "%s is not built yet", __func__);
}
