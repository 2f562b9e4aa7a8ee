#include "platform/core/CallPoints.h"

CallPoints& CallPoints::Instance()
{
    static CallPoints* instance = new CallPoints;  // never destroyed: stand-ins may run at exit
    return *instance;
}

std::string UnfiredScript::Describe() const
{
    const std::string quoted = "\"" + point + "\"";
    if (detail) {
        return quoted + " with detail \"" + *detail + "\"";
    }
    return quoted + (onward ? " from call " : " call ") + std::to_string(nth) + (onward ? " on" : "");
}

boost::optional<CallFailure> CallPoints::Enter(const std::string& point, const std::string& detail)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    unsigned int nth = ++m_Counts[point];
    boost::optional<CallFailure> result;
    // Every script that matches the call fired, the first one gives the failure: a script written
    // twice is not taken for one that never fires.
    for (Script& script : m_Scripts) {
        if (script.point != point) {
            continue;
        }
        if (script.detail ? *script.detail == detail : (script.nth == nth || (script.onward && nth >= script.nth))) {
            script.fired = true;
            if (!result) {
                result = script.failure;
            }
        }
    }
    m_Journal.push_back(CallRecord{point, detail, nth, static_cast<bool>(result)});
    return result;
}

void CallPoints::Add(Script script)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Scripts.push_back(std::move(script));
}

void CallPoints::FailNth(const std::string& point, unsigned int nth, CallFailure failure)
{
    Add(Script{point, nth, false, failure, boost::none});
}

void CallPoints::FailFrom(const std::string& point, unsigned int nth, CallFailure failure)
{
    Add(Script{point, nth, true, failure, boost::none});
}

void CallPoints::FailWhere(const std::string& point, const std::string& detail, CallFailure failure)
{
    Add(Script{point, 0, true, failure, detail});
}

void CallPoints::MayStayUnfired(const std::string& point, const std::string& reason)
{
    if (reason.empty()) {
        return;  // an excuse without a reason is none
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (Script& script : m_Scripts) {
        if (script.point == point) {
            script.mayStayUnfired = true;
        }
    }
}

UnfiredScript CallPoints::Unfired(const Script& script)
{
    UnfiredScript unfired;
    unfired.point = script.point;
    unfired.nth = script.nth;
    unfired.onward = script.onward;
    unfired.detail = script.detail;
    return unfired;
}

std::vector<UnfiredScript> CallPoints::Unfired() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<UnfiredScript> out = m_Dropped;
    for (const Script& script : m_Scripts) {
        if (!script.fired && !script.mayStayUnfired) {
            out.push_back(Unfired(script));
        }
    }
    return out;
}

void CallPoints::ForgetUnfired()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Dropped.clear();
}

std::vector<CallRecord> CallPoints::Journal() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Journal;
}

std::vector<CallRecord> CallPoints::Journal(const std::string& prefix) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<CallRecord> out;
    for (const CallRecord& record : m_Journal) {
        if (record.point.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(record);
        }
    }
    return out;
}

std::vector<std::string> CallPoints::Points(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const CallRecord& record : Journal(prefix)) {
        out.push_back(record.point);
    }
    return out;
}

unsigned int CallPoints::Count(const std::string& point) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Counts.find(point);
    return found == m_Counts.end() ? 0 : found->second;
}

void CallPoints::Reset()
{
    std::vector<std::pair<std::string, std::function<void()>>> hooks;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Journal.clear();
        m_Counts.clear();
        for (const Script& script : m_Scripts) {
            if (!script.fired && !script.mayStayUnfired) {
                m_Dropped.push_back(Unfired(script));
            }
        }
        m_Scripts.clear();
        hooks = m_ResetHooks;
    }
    // Hooks run outside the lock: they may call stand-ins, which enter call points.
    for (auto& hook : hooks) {
        hook.second();
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Journal.clear();
    m_Counts.clear();
}

void CallPoints::ClearJournal()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Journal.clear();
}

void CallPoints::RegisterReset(const std::string& owner, std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (auto& existing : m_ResetHooks) {
        if (existing.first == owner) {
            existing.second = hook;
            return;
        }
    }
    m_ResetHooks.emplace_back(owner, hook);
}
