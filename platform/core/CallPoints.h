// The one mechanism every stand-in of the platform uses.
//
// Each stand-in operation is a named call point ("ZTSnapClientAPI::createSnap", "CBag::Write", ...).
// On every call the stand-in calls Enter(point, detail) first:
//   - the call is appended to the journal, in order, with the detail the stand-in gives;
//   - when a test has scripted a failure for this call of the point (the Nth, or every call from
//     the Nth on), Enter returns it and the stand-in fails the way the real service would (an
//     error result, false, a null object, the scripted code).
// Reset() clears the journal, the counters and the scripted failures, and runs every reset hook
// that stand-ins registered, so that all stand-in state (stores, snapshots, events, settings) is
// back to empty. Tests call it in their set-up.
//
// The journal keeps every call, unless a process that runs whole jobs and reads only a few points
// afterwards (the runner, the benchmarks) narrows it with JournalOnly: a job journals a few calls
// for each content path, so a whole journal grows with the content. Reset() keeps every call
// again, so a test always reads the whole journal.
//
// A scripted failure that no call ever met proves nothing: each script remembers whether it fired,
// and Unfired() names those that did not, including those a Reset() dropped since the last
// ForgetUnfired(), so that a test resetting between cases of a table is checked for every case.
// A script that a test means never to fire says so with MayStayUnfired and a reason.
//
// All operations are thread-safe.
#pragma once

#include <boost/optional.hpp>
#include <deque>
#include <functional>
#include <unordered_map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct CallFailure {
    long long code = -1;
    std::string message = "injected failure";

    // The code a failed call answers with where 0 means success: a scripted 0 answers whenZero
    // instead, so that a failure never reads as success.
    int ResultCode(int whenZero) const { return code != 0 ? static_cast<int>(code) : whenZero; }
};

// A scripted failure that no call met: the nth call of the point (or every call from the nth on),
// or every call with the detail.
struct UnfiredScript {
    std::string point;
    unsigned int nth = 0;
    bool onward = false;
    boost::optional<std::string> detail;

    // "CBag::Write" call 2 / "CBag::Write" from call 2 on / "CBag::Read" with detail "JobInfoAppID"
    std::string Describe() const;
};

struct CallRecord {
    std::string point;
    std::string detail;
    unsigned int nth = 0;  // which call of this point, from 1
    bool failed = false;
};

class CallPoints {
public:
    static CallPoints& Instance();

    // Journals the call; returns the failure when this call must fail.
    boost::optional<CallFailure> Enter(const std::string& point, const std::string& detail = std::string());
    // The same for a point named by a literal, as the stand-ins name theirs: the name is looked
    // up by its address (checked against its text), so a call copies no name.
    template <size_t N>
    boost::optional<CallFailure> Enter(const char (&point)[N], const std::string& detail = std::string())
    {
        return EnterLiteral(point, detail);
    }

    // Makes the nth call (from 1, counted since the last reset) of the point fail.
    void FailNth(const std::string& point, unsigned int nth, CallFailure failure = CallFailure());
    // Makes every call of the point from the nth on fail.
    void FailFrom(const std::string& point, unsigned int nth, CallFailure failure = CallFailure());

    // Makes every call of the point whose detail is exactly `detail` fail, such as the read of
    // one key of a bag among many.
    void FailWhere(const std::string& point, const std::string& detail, CallFailure failure = CallFailure());

    // Lets the failures scripted so far for the point stay unfired without a test noticing: only
    // for a test whose point is that the call is not made. The reason must not be empty.
    void MayStayUnfired(const std::string& point, const std::string& reason);

    // The scripted failures that never fired, in the order they were scripted: those still
    // scripted, after those that a Reset() dropped since the last ForgetUnfired().
    std::vector<UnfiredScript> Unfired() const;
    // Forgets the unfired scripts that earlier resets dropped; the scripts in force stay.
    void ForgetUnfired();

    // Runs `action` once, right after the nth call of the point (counted since the last reset),
    // outside the lock; Reset() drops it. The world stops a job after a named call with it.
    void AfterCall(const std::string& point, unsigned int nth, std::function<void()> action);

    std::vector<CallRecord> Journal() const;
    // The journal limited to the points whose name begins with the prefix.
    std::vector<CallRecord> Journal(const std::string& prefix) const;
    // The points of the journal, in order, limited by the prefix: a compact form for assertions.
    std::vector<std::string> Points(const std::string& prefix = std::string()) const;
    unsigned int Count(const std::string& point) const;

    // Clears journal, counters and failures, then runs the reset hooks. The failures that never
    // fired are kept for Unfired().
    void Reset();
    // Clears only the journal; counters and scripted failures stay.
    void ClearJournal();
    // Until the next Reset(), the journal keeps only the calls of points whose name begins with
    // one of the prefixes (none: no call). Counters, scripted failures and after-call actions
    // still see every call.
    void JournalOnly(const std::vector<std::string>& prefixes);
    // A stand-in registers how its state is emptied; hooks run in registration order.
    void RegisterReset(const std::string& owner, std::function<void()> hook);

private:
    CallPoints() = default;

    struct Script {
        std::string point;
        unsigned int nth;
        bool onward;
        CallFailure failure;
        boost::optional<std::string> detail;  // when set, only calls with this detail fail
        bool fired = false;
        bool mayStayUnfired = false;
    };
    static UnfiredScript Unfired(const Script& script);
    void Add(Script script);

    // A journal entry names its point by number: the names are kept once, for the process.
    struct Entry {
        size_t point;
        std::string detail;
        unsigned int nth;
        bool failed;
    };
    boost::optional<CallFailure> EnterLiteral(const char* point, const std::string& detail);
    boost::optional<CallFailure> EnterPoint(size_t point, const std::string& detail);
    size_t PointOf(const std::string& name);  // under the lock
    bool JournalsPoint(const std::string& name) const;  // under the lock
    CallRecord RecordOf(const Entry& entry) const;

    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Journal;
    std::deque<std::string> m_Names;                       // every point's name, never dropped
    std::unordered_map<std::string_view, size_t> m_Points;  // name -> number, viewing m_Names
    std::unordered_map<const char*, size_t> m_Literals;     // a literal's address -> number
    std::vector<unsigned int> m_Counts;                     // calls since the last reset, by number
    bool m_bJournalAll = true;
    std::vector<std::string> m_JournalPrefixes;  // while !m_bJournalAll
    std::vector<char> m_Journaled;               // by number: the point's calls are journaled
    std::vector<Script> m_Scripts;  // few at a time, in the order they were scripted
    std::vector<UnfiredScript> m_Dropped;
    std::vector<std::pair<std::pair<std::string, unsigned int>, std::function<void()>>> m_AfterCall;
    std::vector<std::pair<std::string, std::function<void()>>> m_ResetHooks;
};

// Registers a reset hook once, at load time of the stand-in's object file.
#define ZT_REGISTER_RESET(owner, body)                                               \
    namespace {                                                                      \
    const bool zt_reset_registered_ = [] {                                           \
        CallPoints::Instance().RegisterReset(owner, [] body);                        \
        return true;                                                                 \
    }();                                                                             \
    }
