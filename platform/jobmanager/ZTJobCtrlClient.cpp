/*
 * A job-control client with its own label counter. Init2 connects it to one job, checkQuitFlag
 * polls the store's quit script, and finishedWorkWithoutExit marks the job's work done.
 */
#include "platform/jobmanager/ZTJobCtrlClient.h"

#include <atomic>

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobManagerStore.h"

namespace {
// Kept apart from EvEvent's counter, so these labels number only job-control clients.
std::atomic<unsigned int> g_ObjectCount(0);
}  // namespace

ZT_REGISTER_RESET("ZTJobCtrlClient", { g_ObjectCount = 0; })

ZTJobCtrlClient::ZTJobCtrlClient(verboselevel level) : m_Level(level), m_bConnected(false), m_JobId(0)
{
    m_ObjectId = FXFormat("ZTJobCtrlClient#%u", ++g_ObjectCount);
}

ZTJobCtrlClient::~ZTJobCtrlClient() {}

bool ZTJobCtrlClient::Init2(long long jobId, const char* hostName, ControlFlags flags, ZTS_PLATFORMTYPE platform,
                            const char* jobToken, const char*)
{
    bool hasToken = jobToken != nullptr && *jobToken != '\0';
    std::string detail = ZTJobManagerStore::ConnectDetail(hostName, jobId, jobToken);
    // Entered before validation, so rejected connects are journaled too; the detail never carries
    // the token.
    if (CallPoints::Instance().Enter("ZTJobCtrlClient::Init2", detail)) {
        return false;
    }
    if (hostName == nullptr || *hostName == '\0' || jobId <= 0 || !hasToken) {
        return false;
    }
    m_JobId = jobId;
    m_HostName = hostName;
    m_JobToken = jobToken;
    m_bConnected = true;

    ZTJMRecord record;
    record.what = ZTJMRecord::Connect;
    record.object = m_ObjectId;
    record.jobId = jobId;
    record.kind = 1;
    record.text = m_HostName;
    // The verbose level given to the constructor is recorded with the connect.
    record.numbers = {flags, platform, m_Level};
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool ZTJobCtrlClient::checkQuitFlag()
{
    // Polled before the call point, so the poll is counted even when the call point fails.
    bool quit = ZTJobManagerStore::Instance().Poll();
    if (CallPoints::Instance().Enter("ZTJobCtrlClient::checkQuitFlag", quit ? "quit" : "go on")) {
        // A failed call point reads as a quit request, so the job stops.
        return true;
    }
    return quit;
}

bool ZTJobCtrlClient::finishedWorkWithoutExit(int timeout)
{
    if (CallPoints::Instance().Enter("ZTJobCtrlClient::finishedWorkWithoutExit", FXFormat("%d", timeout))) {
        return false;
    }
    // Uses the job id from Init2; before Init2 it is 0.
    ZTJobManagerStore::Instance().Update(m_JobId, [](ZTJMJobState& job) { job.workFinished = true; });
    ZTJMRecord record;
    record.what = ZTJMRecord::FinishedWork;
    record.object = m_ObjectId;
    record.jobId = m_JobId;
    record.numbers = {timeout};
    ZTJobManagerStore::Instance().Add(record);
    return true;
}
