/*
 * Gives the snapshot plugin type a class: both constructors run Init to set normal priority and
 * the type. IsEnabled always answers "not found", so AddEligibleItems logs it and drops it before
 * listing. Its events only trace and succeed, which matters only when a caller lists it through
 * AddItem; it then takes every event without changing the job.
 */
#include "plugins/CsSnapPluginSnapshot.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CsSnapPluginSnapshot::CsSnapPluginSnapshot() : CsSnapPlugin()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginSnapshot::CsSnapPluginSnapshot(CsJobBagPtr ptrJobBag) : CsSnapPlugin(ptrJobBag)
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginSnapshot::~CsSnapPluginSnapshot() {}

void CsSnapPluginSnapshot::Init()
{
    ZTLOG_TRACE_IN();
    SetPriority(CSSNAP_PLUGIN_PRIORITY_NORMAL);
    m_Type = CSSNAP_PLUGIN_TYPE_SNAPSHOT;
}

CYqError CsSnapPluginSnapshot::IsEnabled()
{
    ZTLOG_TRACE_IN();
    // This is the "not found" code rather than a plain error: any other error would make
    // AddEligibleItems fail the whole job.
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
}

CYqError CsSnapPluginSnapshot::Initialize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginSnapshot::PreSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginSnapshot::PostSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginSnapshot::Finalize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}
