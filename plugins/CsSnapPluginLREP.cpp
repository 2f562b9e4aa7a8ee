/*
 * Decides whether the replication plugin takes part in the current job. It first checks a
 * diagnostic switch in the job bag. Only then does it build a media-manager client focused on this
 * process's instance and ask about replication for the job's application. Both constructors go
 * through Init, which fixes normal priority and the type the sequencer matches on. The four event
 * methods only trace and succeed, so an enabled plugin adds no work to the job's phases.
 */
#include "plugins/CsSnapPluginLREP.h"

#include "context/SXSnapDiagId.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/snapmanager/ZTMMSnapAPI.h"
#include "platform/management/ZTPI_Base.h"
#include "platform/management/ZTPI_Focus.h"
#include "plugins/MediaManagerPlatformKind.h"

CsSnapPluginLREP::CsSnapPluginLREP() : CsSnapPlugin()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginLREP::CsSnapPluginLREP(CsJobBagPtr ptrJobBag) : CsSnapPlugin(ptrJobBag)
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginLREP::~CsSnapPluginLREP() {}

void CsSnapPluginLREP::Init()
{
    ZTLOG_TRACE_IN();
    SetPriority(CSSNAP_PLUGIN_PRIORITY_NORMAL);
    m_Type = CSSNAP_PLUGIN_TYPE_LREP;
}

CYqError CsSnapPluginLREP::IsEnabled()
{
    ZTLOG_TRACE_IN();
    // The bag is checked first because every later test reads it. A plugin without a bag answers
    // code 1, not "not enabled", and AddEligibleItems treats that as a failure of the whole job.
    if (!m_ptrJobBag) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "No job bag to test the replication plugin against.");
    }
    if (!m_ptrJobBag->IsDiagEnabled(SXSnapDiagId::idEnableAdvancedPlugins, false)) {
        ZTLOG(LOG_INFO, "Advanced plugins not enabled.");
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
    }

    // The platform object is focused on this process's instance before its platform type is read,
    // and the media manager is built for that type.
    ZTPI_Base platform;
    std::string focus = ZTPI_Focus::getFocus();
    platform.ZTPI_EventManager::setFocus(focus.c_str());
    ZTMMSnapAPI mediaManager(MediaManagerPlatformKind(platform.getPlatformType()));

    bool enabled = false;
    int replicationType = 0;
    std::string error;
    // A non-zero return means the query itself failed, which is kept apart from replication being
    // off. On success the call fills enabled and replicationType.
    if (mediaManager.isReplicationEnabled(static_cast<unsigned long long>(m_ptrJobBag->GetAppID()), 0, enabled,
                                          replicationType, error) != 0) {
        std::string message =
            "Error querying whether replication is enabled at the storage policy level. Error :[" + error + "]";
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", message.c_str());
    }
    // All three must hold. For example, engine type 3 with replication enabled but of type 2 still
    // answers "not enabled".
    if (m_ptrJobBag->GetSnapEngineType() == 3 && enabled && replicationType == 1) {
        ZTLOG(LOG_INFO, "Found LREP replication enabled");
        return CYqError::Success();
    }
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
}

CYqError CsSnapPluginLREP::Initialize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginLREP::PreSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginLREP::PostSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginLREP::Finalize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}
