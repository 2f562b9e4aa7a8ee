#include "platform/core/CallPoints.h"

#include <algorithm>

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

size_t CallPoints::PointOf(const std::string& name)
{
    // Names live in a deque, whose elements keep their address as it grows, so the string_view
    // keys of m_Points stay valid; they view m_Names.back() rather than the argument.
    auto found = m_Points.find(name);
    if (found != m_Points.end()) {
        return found->second;
    }
    m_Names.push_back(name);
    m_Counts.push_back(0);
    // A new point takes its journaling from the current prefixes, so points first seen after
    // JournalOnly are narrowed too.
    m_Journaled.push_back(JournalsPoint(name));
    const size_t point = m_Names.size() - 1;
    m_Points.emplace(m_Names.back(), point);
    return point;
}

bool CallPoints::JournalsPoint(const std::string& name) const
{
    if (m_bJournalAll) {
        return true;
    }
    for (const std::string& prefix : m_JournalPrefixes) {
        // An empty prefix matches every name.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

CallRecord CallPoints::RecordOf(const Entry& entry) const
{
    return CallRecord{m_Names[entry.point], entry.detail, entry.nth, entry.failed};
}

boost::optional<CallFailure> CallPoints::Enter(const std::string& point, const std::string& detail)
{
    size_t number;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        number = PointOf(point);
    }
    return EnterPoint(number, detail);
}

boost::optional<CallFailure> CallPoints::EnterLiteral(const char* point, const std::string& detail)
{
    size_t number;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        auto known = m_Literals.find(point);
        // The text check lets an address reused for a different name fall back to the lookup by
        // name, and the entry is then repointed.
        if (known != m_Literals.end() && m_Names[known->second] == point) {
            number = known->second;
        } else {
            number = PointOf(point);
            m_Literals[point] = number;
        }
    }
    return EnterPoint(number, detail);
}

boost::optional<CallFailure> CallPoints::EnterPoint(size_t number, const std::string& detail)
{
    boost::optional<CallFailure> result;
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        const std::string& point = m_Names[number];
        // Counted before matching so the first call is 1; the count covers every call since the
        // last reset, journaled or not.
        unsigned int nth = ++m_Counts[number];
        // Every script that matches the call fired, the first one gives the failure: a script
        // written twice is not taken for one that never fires.
        for (Script& script : m_Scripts) {
            if (script.point != point) {
                continue;
            }
            // A detail script ignores nth; otherwise FailNth with 3 matches call 3 only, while
            // FailFrom with 3 matches calls 3, 4 and on.
            if (script.detail ? *script.detail == detail
                              : (script.nth == nth || (script.onward && nth >= script.nth))) {
                script.fired = true;
                if (!result) {
                    result = script.failure;
                }
            }
        }
        if (m_Journaled[number]) {
            // failed records whether any script gave this call a failure.
            m_Journal.push_back(Entry{number, detail, nth, static_cast<bool>(result)});
        }
        for (auto it = m_AfterCall.begin(); it != m_AfterCall.end();) {
            // Only an exact match of point and count fires, and the action is erased as it is
            // taken, so it runs once.
            if (it->first.first == point && it->first.second == nth) {
                actions.push_back(std::move(it->second));
                it = m_AfterCall.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Actions run outside the lock: they may call stand-ins, which enter call points.
    for (std::function<void()>& action : actions) {
        action();
    }
    return result;
}

void CallPoints::AfterCall(const std::string& point, unsigned int nth, std::function<void()> action)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_AfterCall.emplace_back(std::make_pair(point, nth), std::move(action));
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
    // nth is 0 and never read, since a script with a detail matches by detail alone.
    Add(Script{point, 0, true, failure, detail});
}

void CallPoints::MayStayUnfired(const std::string& point, const std::string& reason)
{
    if (reason.empty()) {
        return;  // an excuse without a reason is none
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Only scripts added so far are excused; a failure scripted for the point later still counts
    // when unfired.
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
    std::vector<CallRecord> out;
    out.reserve(m_Journal.size());
    for (const Entry& entry : m_Journal) {
        out.push_back(RecordOf(entry));
    }
    return out;
}

std::vector<CallRecord> CallPoints::Journal(const std::string& prefix) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<CallRecord> out;
    for (const Entry& entry : m_Journal) {
        if (m_Names[entry.point].compare(0, prefix.size(), prefix) == 0) {
            out.push_back(RecordOf(entry));
        }
    }
    return out;
}

std::vector<std::string> CallPoints::Points(const std::string& prefix) const
{
    std::vector<std::string> out;
    // No lock here: Journal takes it, and the mutex is not recursive.
    for (const CallRecord& record : Journal(prefix)) {
        out.push_back(record.point);
    }
    return out;
}

unsigned int CallPoints::Count(const std::string& point) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Points.find(point);
    // An unknown point reads 0 and is not added to the names.
    return found == m_Points.end() ? 0 : m_Counts[found->second];
}

void CallPoints::Reset()
{
    std::vector<std::pair<std::string, std::function<void()>>> hooks;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Journal.clear();
        std::fill(m_Counts.begin(), m_Counts.end(), 0u);
        m_bJournalAll = true;
        m_JournalPrefixes.clear();
        // Journaling of every call comes back with the default, for each known point.
        std::fill(m_Journaled.begin(), m_Journaled.end(), 1);
        for (const Script& script : m_Scripts) {
            if (!script.fired && !script.mayStayUnfired) {
                m_Dropped.push_back(Unfired(script));
            }
        }
        m_Scripts.clear();
        m_AfterCall.clear();
        // Hooks are copied so they run unlocked, and a hook that registers another does not
        // disturb the loop.
        hooks = m_ResetHooks;
    }
    // Hooks run outside the lock: they may call stand-ins, which enter call points.
    for (auto& hook : hooks) {
        hook.second();
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Journal.clear();
    std::fill(m_Counts.begin(), m_Counts.end(), 0u);
}

void CallPoints::ClearJournal()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Journal.clear();
}

void CallPoints::JournalOnly(const std::vector<std::string>& prefixes)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_bJournalAll = false;
    m_JournalPrefixes = prefixes;
    for (size_t number = 0; number < m_Names.size(); ++number) {
        // Recomputed for every known point; with no prefixes none is journaled.
        m_Journaled[number] = JournalsPoint(m_Names[number]);
    }
}

void CallPoints::RegisterReset(const std::string& owner, std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (auto& existing : m_ResetHooks) {
        // The same owner replaces its hook in place, keeping its turn in the order, so registering
        // twice never runs it twice.
        if (existing.first == owner) {
            existing.second = hook;
            return;
        }
    }
    m_ResetHooks.emplace_back(owner, hook);
}
