#include "platform/core/CallPoints.h"

CallPoints& CallPoints::Instance()
{
    static CallPoints* instance = new CallPoints;  // never destroyed: stand-ins may run at exit
    return *instance;
}

boost::optional<CallFailure> CallPoints::Enter(const std::string& point, const std::string& detail)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    unsigned int nth = ++m_Counts[point];
    boost::optional<CallFailure> result;
    auto scripts = m_Scripts.find(point);
    if (scripts != m_Scripts.end()) {
        for (const Script& script : scripts->second) {
            if (script.detail ? *script.detail == detail : (script.nth == nth || (script.onward && nth >= script.nth))) {
                result = script.failure;
                break;
            }
        }
    }
    m_Journal.push_back(CallRecord{point, detail, nth, static_cast<bool>(result)});
    return result;
}

void CallPoints::FailNth(const std::string& point, unsigned int nth, CallFailure failure)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Scripts[point].push_back(Script{nth, false, failure, boost::none});
}

void CallPoints::FailFrom(const std::string& point, unsigned int nth, CallFailure failure)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Scripts[point].push_back(Script{nth, true, failure, boost::none});
}

void CallPoints::FailWhere(const std::string& point, const std::string& detail, CallFailure failure)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Scripts[point].push_back(Script{0, true, failure, detail});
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
