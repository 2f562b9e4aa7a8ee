// Decides which snapshot plugins take part in a job and raises the plugin events on them.
//
// What holds:
//   - AddEligibleItems tries the types 1, 2, 3, 6, 8 in that order: each plugin is created, given
//     the sequencer's bags and asked IsEnabled. "Not enabled" (integer code 2) skips it with
//     "Plugin [%s] not enabled, skipping." at level 0; any other error stops the list there and
//     comes back with the plugin named (logged at level -1): a plugin that cannot tell whether
//     it belongs neither takes part nor lets the job run without it;
//   - events reach the plugins in the order they were added; the first plugin that fails stops
//     the dispatch, and its error comes back with the sequencer's locations pushed;
//   - an event value outside 1 to 9 is refused as soon as a plugin would receive it; with an
//     empty list every event succeeds;
//   - nothing is undone on failure: plugins stay in the list.
#pragma once

#include <vector>

#include "plugins/CsSnapPlugin.h"

class CsSnapPluginSequencer {
public:
    typedef std::vector<boost::shared_ptr<CsSnapPlugin> > PluginList;

    CsSnapPluginSequencer();
    explicit CsSnapPluginSequencer(CsJobBagPtr ptrJobBag);
    virtual ~CsSnapPluginSequencer();

    CsSnapPluginSequencer(const CsSnapPluginSequencer&) = delete;
    CsSnapPluginSequencer& operator=(const CsSnapPluginSequencer&) = delete;

    void Init();

    CYqError PassBag(CsJobBagPtr ptrJobBag);
    CYqError PassBag(CsSnapBagPtr ptrSnapBag);
    CYqError PassBag(CsJobBagPtr ptrJobBag, CsSnapBagPtr ptrSnapBag);

    virtual CYqError AddItem(SnapPluginType type, SnapPluginPriority priority);
    virtual CYqError AddItem(CsSnapPluginPtr ptrPlugin);
    // Success on an empty list; the end position fails with code 1 "Failed to erase plugin
    // object." and removes nothing. `item` is not updated.
    virtual CYqError RemoveItem(PluginList::iterator& item);
    virtual PluginList::iterator ItemListBegin();
    virtual PluginList::iterator ItemListEnd();
    virtual CYqError AddEligibleItems();
    virtual CYqError Initialize();
    virtual CYqError PreSnap();
    virtual CYqError MidSnap();
    virtual CYqError PostSnap();
    virtual CYqError Finalize();
    virtual CYqError ReservedEvent1();
    virtual CYqError ReservedEvent2();
    virtual CYqError ReservedEvent3();
    // Never success: integer code 3 with `item` on the last plugin of the type, or code 2
    // "Item not found" with `item` unchanged.
    virtual CYqError ItemExists(SnapPluginType type, PluginList::iterator& item);
    // An empty pointer when the type has no class or the allocation failed.
    virtual CsSnapPluginPtr CreatePlugin(SnapPluginType type, SnapPluginPriority priority);
    virtual CYqError Event(SnapPluginSequenceEvent event);

    const CsJobBagPtr& GetJobBag() const { return m_ptrJobBag; }
    const CsSnapBagPtr& GetSnapBag() const { return m_ptrSnapBag; }

protected:
    PluginList m_PluginList;
    CsJobBagPtr m_ptrJobBag;
    CsSnapBagPtr m_ptrSnapBag;

private:
    template <typename Pass>
    CYqError PassToPlugins(Pass pass);
    CYqError RaiseEvent(SnapPluginSequenceEvent event, const FXCodeLocation& location);
};
