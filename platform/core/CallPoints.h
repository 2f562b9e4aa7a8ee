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
// All operations are thread-safe.
#pragma once

#include <boost/optional.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct CallFailure {
    long long code = -1;
    std::string message = "injected failure";

    // The code a failed call answers with where 0 means success: a scripted 0 answers whenZero
    // instead, so that a failure never reads as success.
    int ResultCode(int whenZero) const { return code != 0 ? static_cast<int>(code) : whenZero; }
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

    // Makes the nth call (from 1, counted since the last reset) of the point fail.
    void FailNth(const std::string& point, unsigned int nth, CallFailure failure = CallFailure());
    // Makes every call of the point from the nth on fail.
    void FailFrom(const std::string& point, unsigned int nth, CallFailure failure = CallFailure());

    // Makes every call of the point whose detail is exactly `detail` fail, such as the read of
    // one key of a bag among many.
    void FailWhere(const std::string& point, const std::string& detail, CallFailure failure = CallFailure());

    std::vector<CallRecord> Journal() const;
    // The journal limited to the points whose name begins with the prefix.
    std::vector<CallRecord> Journal(const std::string& prefix) const;
    // The points of the journal, in order, limited by the prefix: a compact form for assertions.
    std::vector<std::string> Points(const std::string& prefix = std::string()) const;
    unsigned int Count(const std::string& point) const;

    // Clears journal, counters and failures, then runs the reset hooks.
    void Reset();
    // Clears only the journal; counters and scripted failures stay.
    void ClearJournal();
    // A stand-in registers how its state is emptied; hooks run in registration order.
    void RegisterReset(const std::string& owner, std::function<void()> hook);

private:
    CallPoints() = default;

    struct Script {
        unsigned int nth;
        bool onward;
        CallFailure failure;
        boost::optional<std::string> detail;  // when set, only calls with this detail fail
    };

    mutable std::mutex m_Mutex;
    std::vector<CallRecord> m_Journal;
    std::map<std::string, unsigned int> m_Counts;
    std::map<std::string, std::vector<Script>> m_Scripts;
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
