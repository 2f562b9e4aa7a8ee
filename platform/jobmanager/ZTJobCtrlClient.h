// The job-control client of the job manager: the quit flag, and the end of a job's work.
//
// What holds:
//   - Init2 connects for one job: it needs a job id above 0, a host and a job token; the token is
//     kept for the connection only and never journaled, recorded or logged;
//   - checkQuitFlag counts one poll in ZTJobManagerStore and answers what the store's quit
//     script says for that poll (false unless a test scripted otherwise); a poll whose call
//     point is made to fail answers true, as a lost job manager means the job must stop;
//   - finishedWorkWithoutExit is recorded as a FinishedWork record and marks the job's work
//     finished.
// Call points: "ZTJobCtrlClient::Init2" (detail: host and job id, the token masked),
// "ZTJobCtrlClient::checkQuitFlag", "ZTJobCtrlClient::finishedWorkWithoutExit". A failed Init2
// or finishedWorkWithoutExit returns false and records nothing.
#pragma once

#include <string>

#include "platform/jobmanager/ZTJobClient.h"

typedef int ControlFlags;

class ZTJobCtrlClient {
public:
    typedef int verboselevel;

    explicit ZTJobCtrlClient(verboselevel level);
    virtual ~ZTJobCtrlClient();
    ZTJobCtrlClient(const ZTJobCtrlClient&) = delete;
    ZTJobCtrlClient& operator=(const ZTJobCtrlClient&) = delete;

    bool Init2(long long jobId, const char* hostName, ControlFlags flags, ZTS_PLATFORMTYPE platform,
               const char* jobToken, const char* reserved);
    bool checkQuitFlag();
    bool finishedWorkWithoutExit(int timeout);

    bool IsConnected() const { return m_bConnected; }
    long long JobId() const { return m_JobId; }
    const std::string& ObjectId() const { return m_ObjectId; }

private:
    std::string m_ObjectId;
    verboselevel m_Level;
    bool m_bConnected;
    long long m_JobId;
    std::string m_HostName;
    std::string m_JobToken;
};
