/*
 * Connects a backup-job client and stages phase-parameter fragments, a level change and a metadata
 * switch in the object until updateInfo commits them to the job's state in one Update.
 * setFilesToXfer and complete write the job's state directly, and every successful call appends a
 * record labelled by RecordOf. init must come first, because it sets the job id that every later
 * Update and record uses; until then that id is 0.
 */
#include "platform/jobmanager/ZTBkpJobClient.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobManagerStore.h"

namespace {
// True when the call point was made to fail; calls with nothing to report use the default detail.
bool Refused(const char* point, const std::string& detail = std::string())
{
    return static_cast<bool>(CallPoints::Instance().Enter(point, detail));
}

// A record of what the client sent, labelled with the sending object and its job.
ZTJMRecord RecordOf(const ZTBkpJobClient& client, ZTJMRecord::What what)
{
    ZTJMRecord record;
    record.what = what;
    record.object = client.ObjectId();
    record.jobId = client.getJobId();
    return record;
}
}  // namespace

ZTBkpJobClient::ZTBkpJobClient()
    : ZTJobClient("ZTBkpJobClient"), m_bConnected(false), m_bStagedLevelToFull(false), m_bStagedMetadataOff(false)
{
}

ZTBkpJobClient::~ZTBkpJobClient() {}

bool ZTBkpJobClient::init(const char* hostName, long long jobId, int clientType, ZTS_PLATFORMTYPE platform,
                          bool flag, const char* jobToken)
{
    bool hasToken = jobToken != nullptr && *jobToken != '\0';
    // The call point comes before validation, so invalid connects are journaled too, with the
    // token shown only as given or absent.
    if (Refused("ZTBkpJobClient::init", ZTJobManagerStore::ConnectDetail(hostName, jobId, jobToken))) {
        return false;
    }
    if (hostName == nullptr || *hostName == '\0' || jobId <= 0 || !hasToken) {
        return false;
    }
    m_HostName = hostName;
    m_JobToken = jobToken;
    m_bConnected = true;
    setJobId(jobId);

    ZTJMRecord record = RecordOf(*this, ZTJMRecord::Connect);
    record.kind = 0;
    record.text = m_HostName;
    record.numbers = {clientType, platform, flag};
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool ZTBkpJobClient::concatPhaseParams(const char* text, ZTJobStrCatAction action)
{
    // The call point is checked first; a null text is rejected only afterwards, and the journal
    // shows "(null)".
    if (Refused("ZTBkpJobClient::concatPhaseParams", text ? text : "(null)") || text == nullptr) {
        return false;
    }
    // Fragments are staged in call order; nothing reaches the job until updateInfo.
    m_StagedParams.emplace_back(text, action);
    ZTJMRecord record = RecordOf(*this, ZTJMRecord::PhaseParams);
    record.code = action;
    record.text = text;
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool ZTBkpJobClient::changeBkpLevelToFull()
{
    if (Refused("ZTBkpJobClient::changeBkpLevelToFull")) {
        return false;
    }
    m_bStagedLevelToFull = true;
    ZTJobManagerStore::Instance().Add(RecordOf(*this, ZTJMRecord::LevelToFull));
    return true;
}

bool ZTBkpJobClient::turnOffMetaDataCollection()
{
    if (Refused("ZTBkpJobClient::turnOffMetaDataCollection")) {
        return false;
    }
    m_bStagedMetadataOff = true;
    ZTJobManagerStore::Instance().Add(RecordOf(*this, ZTJMRecord::MetadataCollectionOff));
    return true;
}

bool ZTBkpJobClient::updateInfo(bool flag, bool* changed)
{
    if (Refused("ZTBkpJobClient::updateInfo", flag ? "1" : "0")) {
        return false;
    }
    // Computed before the commit, so *changed tells whether this call had anything to hand over,
    // even if the staged fragments leave the text as it was.
    bool staged = !m_StagedParams.empty() || m_bStagedLevelToFull || m_bStagedMetadataOff;
    std::string committed;
    ZTJobManagerStore::Instance().Update(getJobId(), [&](ZTJMJobState& job) {
        // Fragments apply in order: with "x" committed, staged APPEND "a", REPLACE "b" and APPEND
        // "c" give "xa", then "b", then "bc".
        for (const auto& fragment : m_StagedParams) {
            if (fragment.second == ZTJOB_STRCAT_APPEND) {
                job.phaseParams += fragment.first;
            } else {
                job.phaseParams = fragment.first;
            }
        }
        // These flags only ever turn on: a commit with nothing staged keeps an earlier true.
        job.levelChangedToFull = job.levelChangedToFull || m_bStagedLevelToFull;
        job.metadataCollectionOff = job.metadataCollectionOff || m_bStagedMetadataOff;
        committed = job.phaseParams;
    });
    // Cleared only after the commit; a refused call has already returned above and keeps them for
    // the next updateInfo.
    m_StagedParams.clear();
    m_bStagedLevelToFull = false;
    m_bStagedMetadataOff = false;
    if (changed != nullptr) {
        *changed = staged;
    }
    ZTJMRecord record = RecordOf(*this, ZTJMRecord::UpdateInfo);
    record.numbers = {flag};
    record.text = committed;
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool ZTBkpJobClient::setFilesToXfer(long long count)
{
    if (Refused("ZTBkpJobClient::setFilesToXfer", FXFormat("%lld", count))) {
        return false;
    }
    ZTJobManagerStore::Instance().Update(getJobId(), [count](ZTJMJobState& job) { job.filesToXfer = count; });
    ZTJMRecord record = RecordOf(*this, ZTJMRecord::FilesToXfer);
    record.numbers = {count};
    ZTJobManagerStore::Instance().Add(record);
    return true;
}

bool ZTBkpJobClient::complete(ZTJobStatus status, ZTJobStatusFor statusFor, int value, ZTPendingCause pendingCause)
{
    if (Refused("ZTBkpJobClient::complete", FXFormat("status=%d for=%d", status, statusFor))) {
        return false;
    }
    // Captured by value; the job is marked completed whatever status is reported.
    ZTJobManagerStore::Instance().Update(getJobId(), [=](ZTJMJobState& job) {
        job.completed = true;
        job.status = status;
        job.statusFor = statusFor;
    });
    ZTJMRecord record = RecordOf(*this, ZTJMRecord::Complete);
    record.numbers = {status, statusFor, value, pendingCause};
    ZTJobManagerStore::Instance().Add(record);
    return true;
}
