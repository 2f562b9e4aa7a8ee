/*
 * Gives the default behaviour of a snapshot plugin. The constructors set priority NORMAL and type
 * 0 through Init, and PassBag stores shared pointers to the job and snap bags. Every event method
 * only traces and succeeds, except IsEnabled. GetName turns a plugin type into its enum name.
 */
#include "plugins/CsSnapPlugin.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"

// Init writes these same two values again, so a later call to it puts priority and type back to
// the defaults without touching the bags.
CsSnapPlugin::CsSnapPlugin() : m_Priority(CSSNAP_PLUGIN_PRIORITY_NORMAL), m_Type(static_cast<CSSNAP_PLUGIN_TYPE>(0))
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPlugin::CsSnapPlugin(CsJobBagPtr ptrJobBag)
    : m_Priority(CSSNAP_PLUGIN_PRIORITY_NORMAL), m_Type(static_cast<CSSNAP_PLUGIN_TYPE>(0))
{
    ZTLOG_TRACE_IN();
    Init();
    // The bag is stored after Init, which leaves the bags alone.
    m_ptrJobBag = ptrJobBag;
}

CsSnapPlugin::~CsSnapPlugin() {}

void CsSnapPlugin::Init()
{
    ZTLOG_TRACE_IN();
    m_Priority = CSSNAP_PLUGIN_PRIORITY_NORMAL;
    m_Type = static_cast<CSSNAP_PLUGIN_TYPE>(0);
}

CYqError CsSnapPlugin::PassBag(CsJobBagPtr ptrJobBag)
{
    ZTLOG_TRACE_IN();
    m_ptrJobBag = ptrJobBag;
    return CYqError::Success();
}

CYqError CsSnapPlugin::PassBag(CsSnapBagPtr ptrSnapBag)
{
    ZTLOG_TRACE_IN();
    m_ptrSnapBag = ptrSnapBag;
    return CYqError::Success();
}

CYqError CsSnapPlugin::PassBag(CsJobBagPtr ptrJobBag, CsSnapBagPtr ptrSnapBag)
{
    ZTLOG_TRACE_IN();
    m_ptrJobBag = ptrJobBag;
    m_ptrSnapBag = ptrSnapBag;
    return CYqError::Success();
}

CYqError CsSnapPlugin::IsEnabled()
{
    ZTLOG_TRACE_IN();
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND);
}

CYqError CsSnapPlugin::Initialize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::PreSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::MidSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::PostSnap()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::Finalize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::ReservedEvent1()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::ReservedEvent2()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPlugin::ReservedEvent3()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

std::string CsSnapPlugin::GetName(SnapPluginType type)
{
    ZTLOG_TRACE_IN();
    // A type of 0 means the plugin's own type. Example: GetName(0) on a base plugin reads m_Type
    // 0, which no case matches, so it answers CSSNAP_PLUGIN_TYPE_UNKNOWN.
    int32_t value = type == 0 ? m_Type : type;
    switch (value) {
    case CSSNAP_PLUGIN_TYPE_SNAPSHOT:
        return "CSSNAP_PLUGIN_TYPE_SNAPSHOT";
    case CSSNAP_PLUGIN_TYPE_PREPOST:
        return "CSSNAP_PLUGIN_TYPE_PREPOST";
    case CSSNAP_PLUGIN_TYPE_QUIESCE:
        return "CSSNAP_PLUGIN_TYPE_QUIESCE";
    case CSSNAP_PLUGIN_TYPE_BLOCKLEVEL:
        return "CSSNAP_PLUGIN_TYPE_BLOCKLEVEL";
    case CSSNAP_PLUGIN_TYPE_BLOCKLEVEL_LITE:
        return "CSSNAP_PLUGIN_TYPE_BLOCKLEVEL_LITE";
    case CSSNAP_PLUGIN_TYPE_LREP:
        return "CSSNAP_PLUGIN_TYPE_LREP";
    case CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL:
        return "CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL";
    // Values with no case, such as 0 or 7, fall through to the log line below.
    default:
        break;
    }
    ZTLOG(LOG_INFO, "Plugin type [%d] has no name", value);
    return "CSSNAP_PLUGIN_TYPE_UNKNOWN";
}
