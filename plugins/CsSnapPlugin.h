// The base of every snapshot plugin: an object that takes part in one snapshot job at fixed
// events (initialisation, before the snapshots, between their preparation and their creation,
// after them, at the end).
//
// What holds:
//   - a plugin shares the job bag and the snap bag with the rest of the job; it does not own them;
//   - IsEnabled of the base answers "not enabled" (integer code 2 without text), so a kind that
//     does not override it never takes part; every other event of the base succeeds;
//   - the priority is stored and never read: plugins receive events in the order in which they
//     were added to the sequencer;
//   - GetName(0) names the plugin's own type; a type without a name gives
//     "CSSNAP_PLUGIN_TYPE_UNKNOWN" and a level-0 line.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "context/CsJobBag.h"
#include "context/CsSnapBag.h"
#include "platform/core/CYqError.h"

enum CSSNAP_PLUGIN_TYPE : int32_t {
    CSSNAP_PLUGIN_TYPE_SNAPSHOT = 1,
    CSSNAP_PLUGIN_TYPE_PREPOST = 2,
    CSSNAP_PLUGIN_TYPE_QUIESCE = 3,
    CSSNAP_PLUGIN_TYPE_BLOCKLEVEL = 4,
    CSSNAP_PLUGIN_TYPE_BLOCKLEVEL_LITE = 5,
    CSSNAP_PLUGIN_TYPE_LREP = 6,
    CSSNAP_PLUGIN_TYPE_UNIX_BLOCKLEVEL = 8,
};

enum CSSNAP_PLUGIN_PRIORITY : int32_t {
    CSSNAP_PLUGIN_PRIORITY_NORMAL = 3,
};

enum CSSNAP_PLUGIN_SEQ_EVENT : int32_t {
    CSSNAP_PLUGIN_SEQ_EVENT_IS_ENABLED = 1,
    CSSNAP_PLUGIN_SEQ_EVENT_INITIALIZE = 2,
    CSSNAP_PLUGIN_SEQ_EVENT_PRE_SNAP = 3,
    CSSNAP_PLUGIN_SEQ_EVENT_MID_SNAP = 4,
    CSSNAP_PLUGIN_SEQ_EVENT_POST_SNAP = 5,
    CSSNAP_PLUGIN_SEQ_EVENT_FINALIZE = 6,
    CSSNAP_PLUGIN_SEQ_EVENT_RESERVED1 = 7,
    CSSNAP_PLUGIN_SEQ_EVENT_RESERVED2 = 8,
    CSSNAP_PLUGIN_SEQ_EVENT_RESERVED3 = 9,
};

typedef CSSNAP_PLUGIN_TYPE SnapPluginType;
typedef CSSNAP_PLUGIN_PRIORITY SnapPluginPriority;
typedef CSSNAP_PLUGIN_SEQ_EVENT SnapPluginSequenceEvent;

class CsSnapPlugin;
typedef boost::shared_ptr<CsSnapPlugin> CsSnapPluginPtr;

class CsSnapPlugin {
public:
    CsSnapPlugin();
    explicit CsSnapPlugin(CsJobBagPtr ptrJobBag);
    virtual ~CsSnapPlugin();

    CsSnapPlugin(const CsSnapPlugin&) = delete;
    CsSnapPlugin& operator=(const CsSnapPlugin&) = delete;

    void Init();

    CYqError PassBag(CsJobBagPtr ptrJobBag);
    CYqError PassBag(CsSnapBagPtr ptrSnapBag);
    CYqError PassBag(CsJobBagPtr ptrJobBag, CsSnapBagPtr ptrSnapBag);

    void SetPriority(CSSNAP_PLUGIN_PRIORITY priority) { m_Priority = priority; }
    CSSNAP_PLUGIN_PRIORITY GetPriority() const { return m_Priority; }
    CSSNAP_PLUGIN_TYPE GetType() const { return m_Type; }
    const CsJobBagPtr& GetJobBag() const { return m_ptrJobBag; }
    const CsSnapBagPtr& GetSnapBag() const { return m_ptrSnapBag; }

    virtual CYqError IsEnabled();
    virtual CYqError Initialize();
    virtual CYqError PreSnap();
    virtual CYqError MidSnap();
    virtual CYqError PostSnap();
    virtual CYqError Finalize();
    virtual CYqError ReservedEvent1();
    virtual CYqError ReservedEvent2();
    virtual CYqError ReservedEvent3();
    virtual std::string GetName(SnapPluginType type);

protected:
    CSSNAP_PLUGIN_PRIORITY m_Priority;
    CSSNAP_PLUGIN_TYPE m_Type;
    CsJobBagPtr m_ptrJobBag;
    CsSnapBagPtr m_ptrSnapBag;
};
