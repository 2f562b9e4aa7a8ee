// The media manager's snapshot interface: storage-policy replication of an application.
//
// What holds:
//   - isReplicationEnabled returns 0 and fills `enabled` and `replicationType` with what the
//     media manager knows of the application (SetReplication); an application it knows nothing
//     of answers not enabled, type 0. The error text is left as it was on success.
//   - on failure it returns a non-zero code, fills `error` with the reason and leaves `enabled`
//     and `replicationType` as they were. An injected failure returns its code (1 for code 0)
//     and its message.
//   - the application id is taken at its full 64-bit width.
// Call point: "ZTMMSnapAPI::isReplicationEnabled", detail "kind=<kind> app=<id> copy=<n>".
// SetReplication is the stand-in's entry point for tests (and the job runner): it is the state
// that a reset of the call points empties.
#pragma once

#include <string>

#include "platform/snapmanager/ZTMMbase.h"

class ZTMMSnapAPI : public ZTMMbase {
public:
    explicit ZTMMSnapAPI(int platformKind) : ZTMMbase(platformKind), m_nLastError(0), m_sLastError() {}
    ~ZTMMSnapAPI() override {}

    int isReplicationEnabled(unsigned long long appId, int copyId, bool& enabled, int& replicationType,
                             std::string& error);

    int getLastError() const { return m_nLastError; }
    const std::string& getLastErrorText() const { return m_sLastError; }

    static void SetReplication(unsigned long long appId, bool enabled, int replicationType);

private:
    int m_nLastError;
    std::string m_sLastError;
};
