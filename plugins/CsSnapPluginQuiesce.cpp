/*
 * Gives the quiesce plugin type a class the sequencer can create. Both constructors run Init,
 * which sets normal priority and the type. Because IsEnabled answers "not found", AddEligibleItems
 * skips it, so its event methods are reached only when a caller lists it directly through AddItem.
 */
#include "plugins/CsSnapPluginQuiesce.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

CsSnapPluginQuiesce::CsSnapPluginQuiesce() : CsSnapPlugin()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginQuiesce::CsSnapPluginQuiesce(CsJobBagPtr ptrJobBag) : CsSnapPlugin(ptrJobBag)
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginQuiesce::~CsSnapPluginQuiesce() {}

void CsSnapPluginQuiesce::Init()
{
    ZTLOG_TRACE_IN();
    SetPriority(CSSNAP_PLUGIN_PRIORITY_NORMAL);
    m_Type = CSSNAP_PLUGIN_TYPE_QUIESCE;
}

CYqError CsSnapPluginQuiesce::IsEnabled()
{
    ZTLOG_TRACE_IN();
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
}

CYqError CsSnapPluginQuiesce::Initialize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginQuiesce::PreSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginQuiesce::PostSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginQuiesce::Finalize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}
