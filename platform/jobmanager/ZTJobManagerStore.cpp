/*
 * Keeps, under one mutex, an append-only record list, per-job state created on first Update, and a
 * quit script made of a poll counter and a start threshold.
 */
#include "platform/jobmanager/ZTJobManagerStore.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

// The registered reset empties the records, the job states and the quit script.
ZT_REGISTER_RESET("ZTJobManagerStore", { ZTJobManagerStore::Instance().Clear(); })

ZTJobManagerStore& ZTJobManagerStore::Instance()
{
    static ZTJobManagerStore* instance = new ZTJobManagerStore;  // never destroyed: used at exit
    return *instance;
}

std::vector<ZTJMRecord> ZTJobManagerStore::Records() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Records;
}

std::vector<ZTJMRecord> ZTJobManagerStore::Records(ZTJMRecord::What what) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<ZTJMRecord> out;
    for (const ZTJMRecord& record : m_Records) {
        if (record.what == what) {
            out.push_back(record);
        }
    }
    return out;
}

ZTJMJobState ZTJobManagerStore::Job(long long jobId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_Jobs.find(jobId);
    // Reads without inserting, so an unknown job gets the default state, such as filesToXfer -1.
    return found == m_Jobs.end() ? ZTJMJobState() : found->second;
}

void ZTJobManagerStore::SetQuitFromPoll(unsigned int nth)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Passing 0 turns the quit script off.
    m_QuitFrom = nth;
}

void ZTJobManagerStore::RequestQuit()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Quitting starts at the next poll: after 3 polls m_QuitFrom is 4, so the 4th poll answers
    // true.
    m_QuitFrom = m_Polls + 1;
}

unsigned int ZTJobManagerStore::QuitPolls() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Polls;
}

void ZTJobManagerStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Records.clear();
    m_Jobs.clear();
    m_QuitFrom = 0;
    m_Polls = 0;
}

void ZTJobManagerStore::Add(const ZTJMRecord& record)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Records.push_back(record);
}

bool ZTJobManagerStore::Poll()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_Polls;
    // With m_QuitFrom at 2, poll 1 answers false, and poll 2 and every later poll answer true.
    return m_QuitFrom != 0 && m_Polls >= m_QuitFrom;
}

void ZTJobManagerStore::Update(long long jobId, const std::function<void(ZTJMJobState&)>& change)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // operator[] creates a default state for a new job before the change runs.
    change(m_Jobs[jobId]);
}

std::string ZTJobManagerStore::ConnectDetail(const char* hostName, long long jobId, const char* jobToken)
{
    // Only whether a token was given enters the text; a null host shows as "(null)".
    bool hasToken = jobToken != nullptr && *jobToken != '\0';
    return FXFormat("host=%s job=%lld token=%s", hostName ? hostName : "(null)", jobId,
                    hasToken ? "********" : "(none)");
}
