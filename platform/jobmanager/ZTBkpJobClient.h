// The backup-job client of the job manager: connection, next-phase parameters, backup level,
// file count, metadata switch and the job's final status. Also a job client (pending causes)
// and an event sender (EvEvent) for the job.
//
// What holds:
//   - init connects for one job: it needs a host, a job id above 0 and a job token, and sets the
//     object's job id (every record carries it). The token is kept for the connection only: it
//     is never journaled, recorded or logged.
//   - concatPhaseParams, changeBkpLevelToFull and turnOffMetaDataCollection are staged in the
//     client; updateInfo hands everything staged to the job manager at once, in order
//     (ZTJOB_STRCAT_APPEND appends the text to the job's phase parameters, any other action
//     replaces them) and sets *changed to whether anything was staged. A failed updateInfo keeps
//     the staged changes for the next one.
//   - complete records the final status pair of the job; setFilesToXfer the count.
//   - Each call, staged or not, is recorded in ZTJobManagerStore when it succeeds.
// Call points: "ZTBkpJobClient::init" (detail: host and job id, the token masked),
// "ZTBkpJobClient::concatPhaseParams" (detail: the text), "ZTBkpJobClient::updateInfo",
// "ZTBkpJobClient::changeBkpLevelToFull", "ZTBkpJobClient::setFilesToXfer",
// "ZTBkpJobClient::turnOffMetaDataCollection", "ZTBkpJobClient::complete". A failure returns
// false and changes nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/jobmanager/ZTJobClient.h"

typedef int ZTJobStatus;
typedef int ZTJobStatusFor;
typedef int ZTPendingCause;
typedef int ZTJobStrCatAction;

const ZTJobStatus ZTJOB_STATUS_SUCCESS = 1;
const ZTJobStatus ZTJOB_STATUS_FAILED = 2;
const ZTJobStatus ZTJOB_STATUS_PARTIAL_SUCCESS = 3;

const ZTJobStrCatAction ZTJOB_STRCAT_REPLACE = 1;
const ZTJobStrCatAction ZTJOB_STRCAT_APPEND = 2;

class ZTBkpJobClient : public ZTJobClient {
public:
    ZTBkpJobClient();
    ~ZTBkpJobClient() override;

    bool init(const char* hostName, long long jobId, int clientType, ZTS_PLATFORMTYPE platform, bool flag,
              const char* jobToken);

    bool concatPhaseParams(const char* text, ZTJobStrCatAction action);
    bool changeBkpLevelToFull();
    bool turnOffMetaDataCollection();
    bool updateInfo(bool flag, bool* changed);

    bool setFilesToXfer(long long count);
    bool complete(ZTJobStatus status, ZTJobStatusFor statusFor, int value, ZTPendingCause pendingCause);

    bool IsConnected() const { return m_bConnected; }
    const std::string& HostName() const { return m_HostName; }

private:
    bool m_bConnected;
    std::string m_HostName;
    std::string m_JobToken;
    std::vector<std::pair<std::string, ZTJobStrCatAction>> m_StagedParams;
    bool m_bStagedLevelToFull;
    bool m_bStagedMetadataOff;
};
