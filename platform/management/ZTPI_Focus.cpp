/*
 * Keeps one process-wide focus name behind a mutex, in a heap object reached through State(), so
 * every ZTPI_Focus call and the call-point reset see the same name. setFocus checks its call point
 * and the name before it takes the lock. getFocus copies the name out under the lock.
 * getFocusClientName copies the name, releases the lock, and only then looks the name up in
 * ZTManagementStore.
 */
#include "platform/management/ZTPI_Focus.h"

#include <mutex>

#include "platform/core/CallPoints.h"
#include "platform/management/ZTManagementStore.h"

namespace {
const char* const kDefaultFocus = "Instance001";

struct FocusState {
    std::mutex mutex;
    std::string name = kDefaultFocus;
};

FocusState& State()
{
    static FocusState* state = new FocusState;  // never destroyed: callers may run at exit
    return *state;
}
}  // namespace

ZT_REGISTER_RESET("ZTPI_Focus", {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().name = kDefaultFocus;
})

int ZTPI_Focus::setFocus(const char* name)
{
    if (CallPoints::Instance().Enter("ZTPI_Focus::setFocus", name ? name : "")) {
        return 1;
    }
    if (name == nullptr || *name == '\0') {
        return 1;
    }
    std::lock_guard<std::mutex> guard(State().mutex);
    State().name = name;
    return 0;
}

std::string ZTPI_Focus::getFocus()
{
    CallPoints::Instance().Enter("ZTPI_Focus::getFocus");
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().name;
}

std::string ZTPI_Focus::getFocusClientName(bool)
{
    std::string focus;
    {
        // The lock covers only the copy. The call point and the store lookup then run without the
        // focus mutex held.
        std::lock_guard<std::mutex> guard(State().mutex);
        focus = State().name;
    }
    if (CallPoints::Instance().Enter("ZTPI_Focus::getFocusClientName", focus)) {
        return std::string();
    }
    boost::optional<ZTInstallationRecord> record = ZTManagementStore::Instance().GetInstallation(focus);
    return record && record->clientName ? *record->clientName : std::string();
}
