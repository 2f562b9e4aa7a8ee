// A platform object of the client installation: the platform base (focus, management server's
// host name, last error) and the client's job results directory. It takes an event object as
// its debug sink; the sink may be null and is only kept, never written to by the stand-in.
//
// What holds:
//   - getJobResultsDirectory(client name) gives the base folder of the job results folders of
//     that client (ZTClientRecord::jobResultsDirectory in ZTManagementStore), or null when the
//     client or its folder is not known (getLastError then says ZTMGMT_NOT_FOUND or
//     ZTMGMT_PROPERTY_NOT_SET); the text lives as long as the object, until the next call. The
//     folder is given as it is recorded: callers that build paths from it refuse a relative one.
// Call point: "ZTPI_Frellick::getJobResultsDirectory" (detail: the client name); a failure
// answers null and sets the last error to its code.
#pragma once

#include <string>

#include "platform/management/ZTPI_PlatformBase.h"

class EvEvent;

class ZTPI_Frellick : public ZTPI_PlatformBase {
public:
    explicit ZTPI_Frellick(EvEvent* debug);
    ~ZTPI_Frellick() override;

    const char* getJobResultsDirectory(const char* clientName);

    EvEvent* getDebugSink() const { return m_pDebug; }

private:
    EvEvent* m_pDebug;
    std::string m_sJobResultsDirectory;
};
