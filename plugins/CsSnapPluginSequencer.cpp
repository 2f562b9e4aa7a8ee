/*
 * Holds the job's ordered list of plugins, together with the job and snapshot bags they share. It
 * builds that list and dispatches each plugin event across it. A caller builds the list with
 * AddEligibleItems or AddItem, hands bags over with PassBag, and raises events through the named
 * methods, which all funnel through RaiseEvent into Event. AddEligibleItems gives each new plugin
 * the bags held at that moment, so bags passed later reach listed plugins only through PassBag's
 * forwarding. Plugins are allocated with nothrow, so a failed allocation shows up as an empty
 * pointer, which AddItem refuses.
 */
#include "plugins/CsSnapPluginSequencer.h"

#include <new>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTDebugFunction.h"
#include "plugins/CsSnapPluginLREP.h"
#include "plugins/CsSnapPluginPrePost.h"
#include "plugins/CsSnapPluginQuiesce.h"
#include "plugins/CsSnapPluginSnapshot.h"
#include "plugins/CsSnapPluginUNIXBlockLevel.h"

CsSnapPluginSequencer::CsSnapPluginSequencer()
{
    ZTLOG_TRACE_IN();
    // Init gives the sequencer a fresh job bag, so GetJobBag is not empty right after default
    // construction.
    Init();
}

CsSnapPluginSequencer::CsSnapPluginSequencer(CsJobBagPtr ptrJobBag)
{
    ZTLOG_TRACE_IN();
    Init();
    // Replaces the bag Init made. The snapshot bag stays unset until a PassBag call that takes
    // one.
    m_ptrJobBag = ptrJobBag;
}

CsSnapPluginSequencer::~CsSnapPluginSequencer() {}

void CsSnapPluginSequencer::Init()
{
    ZTLOG_TRACE_IN();
    // A bag of its own until the backup object passes the job's bags.
    m_ptrJobBag.reset(new CsJobBag);
}

// Hands the sequencer's bags on to every plugin already listed; the first failure stops it.
template <typename Pass>
CYqError CsSnapPluginSequencer::PassToPlugins(Pass pass)
{
    // Plugins after a failing one do not receive the bag, while those before it keep it. The
    // sequencer itself already holds the new bag by then.
    for (CsSnapPluginPtr& plugin : m_PluginList) {
        CYqError result = pass(*plugin);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

CYqError CsSnapPluginSequencer::PassBag(CsJobBagPtr ptrJobBag)
{
    ZTLOG_TRACE_IN();
    m_ptrJobBag = ptrJobBag;
    // The lambda reads the member, not the argument, so each plugin gets exactly what the
    // sequencer now holds.
    return PassToPlugins([this](CsSnapPlugin& plugin) { return plugin.PassBag(m_ptrJobBag); });
}

CYqError CsSnapPluginSequencer::PassBag(CsSnapBagPtr ptrSnapBag)
{
    ZTLOG_TRACE_IN();
    // Only the snapshot bag changes here; plugins keep whatever job bag they had.
    m_ptrSnapBag = ptrSnapBag;
    return PassToPlugins([this](CsSnapPlugin& plugin) { return plugin.PassBag(m_ptrSnapBag); });
}

CYqError CsSnapPluginSequencer::PassBag(CsJobBagPtr ptrJobBag, CsSnapBagPtr ptrSnapBag)
{
    ZTLOG_TRACE_IN();
    m_ptrJobBag = ptrJobBag;
    m_ptrSnapBag = ptrSnapBag;
    return PassToPlugins([this](CsSnapPlugin& plugin) { return plugin.PassBag(m_ptrJobBag, m_ptrSnapBag); });
}

CYqError CsSnapPluginSequencer::AddItem(SnapPluginType type, SnapPluginPriority priority)
{
    ZTLOG_TRACE_IN();
    // No IsEnabled check is made here, unlike AddEligibleItems, so any type with a class joins the
    // list at the given priority.
    CsSnapPluginPtr plugin = CreatePlugin(type, priority);
    if (!plugin) {
        // Both an unknown type and a failed allocation end here with code 1.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to instantiate plugin class");
    }
    CYqError result = AddItem(plugin);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsSnapPluginSequencer::AddItem(CsSnapPluginPtr ptrPlugin)
{
    ZTLOG_TRACE_IN();
    // Every event walks the list and calls each plugin: an empty pointer would crash there.
    if (!ptrPlugin) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Refusing an empty plugin pointer.");
    }
    // Duplicates of a type are accepted, and events then reach each copy in list order.
    m_PluginList.push_back(ptrPlugin);
    return CYqError::Success();
}

CYqError CsSnapPluginSequencer::RemoveItem(PluginList::iterator& item)
{
    ZTLOG_TRACE_IN();
    if (m_PluginList.empty()) {
        return CYqError::Success();
    }
    // Erasing at the end position would not fail: it would silently drop the last plugin. That is
    // the position ItemExists leaves untouched when it finds nothing, so only an element is erased.
    for (PluginList::iterator it = m_PluginList.begin(); it != m_PluginList.end(); ++it) {
        if (it == item) {
            // Erasing invalidates iterators at and after this position, the caller's item
            // included, so it must not be used afterwards.
            m_PluginList.erase(it);
            return CYqError::Success();
        }
    }
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to erase plugin object.");
}

// These are vector iterators: AddItem and RemoveItem can invalidate them.
CsSnapPluginSequencer::PluginList::iterator CsSnapPluginSequencer::ItemListBegin() { return m_PluginList.begin(); }

CsSnapPluginSequencer::PluginList::iterator CsSnapPluginSequencer::ItemListEnd() { return m_PluginList.end(); }

CYqError CsSnapPluginSequencer::AddEligibleItems()
{
    ZTLOG_TRACE_IN();
    // Snapshot and quiesce always answer "not found", so only prepost, LREP and block level can
    // join, and they join in that order.
    static const SnapPluginType kTypes[] = {CSSNAP_PLUGIN_TYPE_SNAPSHOT, CSSNAP_PLUGIN_TYPE_PREPOST,
                                            CSSNAP_PLUGIN_TYPE_QUIESCE, CSSNAP_PLUGIN_TYPE_LREP,
                                            CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL};
    for (SnapPluginType type : kTypes) {
        // Every type is created at normal priority.
        CsSnapPluginPtr plugin = CreatePlugin(type, CSSNAP_PLUGIN_PRIORITY_NORMAL);
        if (!plugin) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to instantiate plugin class.");
        }
        // Each plugin gets the bags before IsEnabled, because LREP and block level read the job
        // bag to decide.
        CYqError result = plugin->PassBag(m_ptrJobBag, m_ptrSnapBag);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        CYqError enabled = plugin->IsEnabled();
        // This test comes before IsError because "not found" is itself an error value. Swapping
        // the two tests would fail the job for every skipped plugin.
        if (FXErrorUtil::IsInt(enabled, CSSNAP_ERR_NOT_FOUND)) {
            ZTLOG(LOG_INFO, "Plugin [%s] not enabled, skipping.", plugin->GetName(static_cast<SnapPluginType>(0)).c_str());
            continue;
        }
        if (enabled.IsError()) {
            // A plugin that cannot tell whether it belongs to the job fails the job: run, it may do
            // work the job does not stand for; left out, the job would succeed without its work
            // (a block-level backup without its block tracking, a snapshot not replicated).
            const std::string name = plugin->GetName(static_cast<SnapPluginType>(0));
            ZTLOG(LOG_ERROR, "Plugin [%s] failed to tell whether it is enabled: %s", name.c_str(),
                  enabled.AsString().c_str());
            return enabled.Push(FXLOC, "Plugin [%s] failed to tell whether it is enabled", name.c_str());
        }
        result = AddItem(plugin);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

CsSnapPluginPtr CsSnapPluginSequencer::CreatePlugin(SnapPluginType type, SnapPluginPriority priority)
{
    ZTLOG_TRACE_IN();
    ZTLOG(LOG_INFO, "Instantiating plugin class type [%d]", static_cast<int>(type));
    CsSnapPlugin* plugin = nullptr;
    switch (type) {
    case CSSNAP_PLUGIN_TYPE_SNAPSHOT:
        plugin = new (std::nothrow) CsSnapPluginSnapshot();
        break;
    case CSSNAP_PLUGIN_TYPE_PREPOST:
        plugin = new (std::nothrow) CsSnapPluginPrePost();
        break;
    case CSSNAP_PLUGIN_TYPE_QUIESCE:
        plugin = new (std::nothrow) CsSnapPluginQuiesce();
        break;
    case CSSNAP_PLUGIN_TYPE_LREP:
        plugin = new (std::nothrow) CsSnapPluginLREP();
        break;
    case CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL:
        plugin = new (std::nothrow) CsSnapPluginUNIXBlockLevel();
        break;
    default:
        // An unknown type is logged at info level and leaves plugin null, which is then reported
        // like a failed allocation.
        ZTLOG(LOG_INFO, "No plugin class for plugin type [%d]", static_cast<int>(type));
        break;
    }
    // The shared pointer takes ownership at once, so the plugin is released when the last holder
    // drops it.
    CsSnapPluginPtr result(plugin);
    if (!result) {
        ZTLOG(LOG_ERROR, "Failed to instantiate plugin class.");
        return result;
    }
    // The requested priority replaces the normal one that Init set during construction.
    result->SetPriority(priority);
    return result;
}

CYqError CsSnapPluginSequencer::ItemExists(SnapPluginType type, PluginList::iterator& item)
{
    bool found = false;
    // The loop does not stop at a match. For example, with the list [prepost, block level,
    // prepost] and prepost asked for, item ends at position 2.
    for (PluginList::iterator it = m_PluginList.begin(); it != m_PluginList.end(); ++it) {
        if ((*it)->GetType() == type) {
            found = true;
            item = it;
        }
    }
    if (found) {
        // Finding the type is also reported as an error code, so callers must test for the exists
        // code rather than for success.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_EXISTS);
    }
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Item not found");
}

CYqError CsSnapPluginSequencer::Event(SnapPluginSequenceEvent event)
{
    // The tracer is built only at trace level and is held in a unique_ptr, so it is released on
    // every return path.
    std::unique_ptr<ZTDebugFunction> tracer;
    if (g_ptrLogWriter->GetLogLevel() >= LOG_TRACE) {
        tracer.reset(new ZTDebugFunction(g_ptrLogWriter, 2, __PRETTY_FUNCTION__, __LINE__, LOG_TRACE, 0, 0xFFFFFFFF,
                                         "Trace in Event %d", static_cast<int>(event)));
    }
    for (CsSnapPluginPtr& plugin : m_PluginList) {
        CYqError result;
        switch (event) {
        case CSSNAP_PLUGIN_SEQ_EVENT_IS_ENABLED:
            // Unlike AddEligibleItems, a "not found" answer counts as an error here and stops the
            // dispatch. Raised on a list holding an always-"not found" plugin, this event fails at
            // that plugin.
            result = plugin->IsEnabled();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_INITIALIZE:
            result = plugin->Initialize();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_PRE_SNAP:
            result = plugin->PreSnap();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_MID_SNAP:
            result = plugin->MidSnap();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_POST_SNAP:
            result = plugin->PostSnap();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_FINALIZE:
            result = plugin->Finalize();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_RESERVED1:
            result = plugin->ReservedEvent1();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_RESERVED2:
            result = plugin->ReservedEvent2();
            break;
        case CSSNAP_PLUGIN_SEQ_EVENT_RESERVED3:
            result = plugin->ReservedEvent3();
            break;
        default:
            // The switch sits inside the loop, so an invalid event is refused at the first plugin,
            // and with an empty list it is never checked.
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid plugin event [%d]",
                                         static_cast<int>(event));
        }
        if (result.IsError()) {
            // Logs the type and name of the failing plugin. Later plugins do not receive the
            // event.
            ZTLOG(LOG_ERROR, "Error encoutered during processing plugin [%d -> %s]", static_cast<int>(plugin->GetType()),
                  plugin->GetName(static_cast<SnapPluginType>(0)).c_str());
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

CYqError CsSnapPluginSequencer::RaiseEvent(SnapPluginSequenceEvent event, const FXCodeLocation& location)
{
    CYqError result = Event(event);
    if (result.IsError()) {
        // The caller's location is pushed on top of Event's own, so the error shows both where
        // dispatch failed and which named event raised it.
        return result.Push(location);
    }
    return CYqError::Success();
}

CYqError CsSnapPluginSequencer::Initialize()
{
    ZTLOG_TRACE_IN();
    // Each named event method passes its own location, so a failure's trail names the phase.
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_INITIALIZE, FXLOC);
}

CYqError CsSnapPluginSequencer::PreSnap()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_PRE_SNAP, FXLOC);
}

CYqError CsSnapPluginSequencer::MidSnap()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_MID_SNAP, FXLOC);
}

CYqError CsSnapPluginSequencer::PostSnap()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_POST_SNAP, FXLOC);
}

CYqError CsSnapPluginSequencer::Finalize()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_FINALIZE, FXLOC);
}

CYqError CsSnapPluginSequencer::ReservedEvent1()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_RESERVED1, FXLOC);
}

CYqError CsSnapPluginSequencer::ReservedEvent2()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_RESERVED2, FXLOC);
}

CYqError CsSnapPluginSequencer::ReservedEvent3()
{
    ZTLOG_TRACE_IN();
    return RaiseEvent(CSSNAP_PLUGIN_SEQ_EVENT_RESERVED3, FXLOC);
}
