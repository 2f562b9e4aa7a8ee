/*
 * Collects text arguments on an event object and sends them with one of four severities. Each send
 * takes the pending arguments, passes the call point, then appends an Event record carrying the
 * object's label and job id.
 */
#include "platform/jobmanager/EvEvent.h"

#include <atomic>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobManagerStore.h"

namespace {
// One counter is shared by EvEvent and every derived class, so labels number all such objects
// together: a first EvEvent and then a ZTBkpJobClient are "EvEvent#1" and "ZTBkpJobClient#2".
std::atomic<unsigned int> g_ObjectCount(0);
}  // namespace

ZT_REGISTER_RESET("EvEvent", { g_ObjectCount = 0; })

EvEvent::EvEvent() : EvEvent("EvEvent") {}

EvEvent::EvEvent(const char* className) : m_JobId(0)
{
    m_ObjectId = FXFormat("%s#%u", className, ++g_ObjectCount);
}

EvEvent::~EvEvent() {}

EvEvent& EvEvent::operator<<(const char* text)
{
    addArgument(text, EV_ARG_TYPE_TEXT);
    return *this;
}

bool EvEvent::addArgument(const char* text, int type)
{
    // The call point is entered before the null and type checks, so rejected arguments are still
    // journaled.
    if (CallPoints::Instance().Enter("EvEvent::addArgument", text ? text : "(null)")) {
        return false;
    }
    if (text == nullptr || type != EV_ARG_TYPE_TEXT) {
        return false;
    }
    m_Arguments.push_back(text);
    return true;
}

void EvEvent::setJobId(long long jobId)
{
    // The call point's outcome is not checked; the job id is set either way.
    CallPoints::Instance().Enter("EvEvent::setJobId", FXFormat("%lld", jobId));
    m_JobId = jobId;
}

std::vector<std::string> EvEvent::TakeArguments()
{
    std::vector<std::string> taken;
    taken.swap(m_Arguments);
    return taken;
}

std::string EvEvent::Describe(int code, const std::vector<std::string>& args)
{
    // Code 31 with the arguments "a" and "b" gives "code=0x1f args=[a|b]".
    std::string detail = FXFormat("code=0x%x args=[", static_cast<unsigned int>(code));
    for (size_t i = 0; i < args.size(); ++i) {
        detail += (i ? "|" : "") + args[i];
    }
    return detail + "]";
}

bool EvEvent::Send(const char* point, int kind, int code, long long value, int flags)
{
    // Arguments are taken before the call point, so a refused send still discards them.
    std::vector<std::string> args = TakeArguments();
    if (CallPoints::Instance().Enter(point, Describe(code, args))) {
        return false;
    }
    ZTJMRecord record;
    record.what = ZTJMRecord::Event;
    record.object = m_ObjectId;
    record.jobId = m_JobId;
    record.kind = kind;
    record.code = code;
    record.args = args;
    record.numbers = {value, flags};
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool EvEvent::InfoEvent(int code, long long value, int flags)
{
    return Send("EvEvent::InfoEvent", ZTJM_EVENT_INFO, code, value, flags);
}

bool EvEvent::MinorEvent(int code, long long value, int flags)
{
    return Send("EvEvent::MinorEvent", ZTJM_EVENT_MINOR, code, value, flags);
}

bool EvEvent::MajorEvent(int code, long long value, int flags)
{
    return Send("EvEvent::MajorEvent", ZTJM_EVENT_MAJOR, code, value, flags);
}

bool EvEvent::CriticalEvent(int code, long long value, int flags)
{
    return Send("EvEvent::CriticalEvent", ZTJM_EVENT_CRITICAL, code, value, flags);
}
