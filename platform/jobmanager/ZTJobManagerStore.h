// What the job manager has received from this process: the state behind the job-manager client
// stand-ins (EvEvent, ZTJobClient, ZTBkpJobClient, ZTJobCtrlClient, App_MiscOptions), and the
// one entry point through which tests read it and script the quit flag.
//
// What holds:
//   - Records() lists, in the order they reached the job manager, every event, pending cause,
//     staged phase-parameter text, updateInfo, backup-level change, files-to-transfer count,
//     metadata switch, completion status, finished-work call, miscellaneous option and
//     connection. A call that failed (an injected call-point failure) reached nothing and is
//     not recorded; the call-point journal still shows it.
//   - Per job: the committed next-phase parameters (what updateInfo made official), whether the
//     level was changed to full, the completion status and the miscellaneous options.
//   - The quit flag: false until scripted. SetQuitFromPoll(k) makes the k-th poll (counted from
//     the last reset, over all job-control clients of the process) and every later one answer
//     true; RequestQuit() makes every later poll answer true.
//   - The job token is never recorded: connection records hold the host and job id only.
// Reset of the call points empties the store and clears the quit script. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum ZTJMEventKind {
    ZTJM_EVENT_INFO = 0,
    ZTJM_EVENT_MINOR = 1,
    ZTJM_EVENT_MAJOR = 2,
    ZTJM_EVENT_CRITICAL = 3,
};

struct ZTJMRecord {
    enum What {
        Event,                  // kind: ZTJMEventKind; code; args; numbers: the two values after the code
        PendingCause,           // kind: 0 setPendingCause, 1 ...AndCriticalEvent, 2 ...AndEvent; code; args;
                                // numbers: every other argument in call order (flags as 0/1, the id
                                // list as its size, -1 when absent); text: the id list, blank-separated
        PhaseParams,            // text: the fragment; code: the ZTJobStrCatAction
        UpdateInfo,             // numbers: the flag; text: the committed phase parameters afterwards
        LevelToFull,            //
        FilesToXfer,            // numbers: the count
        MetadataCollectionOff,  //
        Complete,               // numbers: status, status-for, the int, the pending cause
        FinishedWork,           // numbers: the timeout
        MiscOption,             // code: the option; text: the value; numbers: the two ints, Tarnhold id
        Connect,                // text: host; kind: 0 backup-job client, 1 job-control client
    };

    What what = Event;
    std::string object;  // the sending object's label, such as "ZTBkpJobClient#2"
    long long jobId = 0;
    int kind = 0;
    int code = 0;
    std::vector<std::string> args;
    std::vector<long long> numbers;
    std::string text;
};

struct ZTJMJobState {
    std::string phaseParams;  // committed by updateInfo
    bool levelChangedToFull = false;
    bool metadataCollectionOff = false;
    long long filesToXfer = -1;  // -1: never set
    bool completed = false;
    int status = 0;
    int statusFor = 0;
    bool workFinished = false;
    std::map<int, std::string> miscOptions;
};

class ZTJobManagerStore {
public:
    static ZTJobManagerStore& Instance();

    std::vector<ZTJMRecord> Records() const;
    std::vector<ZTJMRecord> Records(ZTJMRecord::What what) const;
    // The state of one job; a job never mentioned gives the default state.
    ZTJMJobState Job(long long jobId) const;

    void SetQuitFromPoll(unsigned int nth);
    void RequestQuit();
    unsigned int QuitPolls() const;

    void Clear();

    // For the client stand-ins: Add appends a record, Poll counts one quit poll and answers it,
    // Update changes one job's state.
    void Add(const ZTJMRecord& record);
    bool Poll();
    void Update(long long jobId, const std::function<void(ZTJMJobState&)>& change);

    // The journal detail of a connection: host and job id, and only whether a token was given.
    static std::string ConnectDetail(const char* hostName, long long jobId, const char* jobToken);

private:
    ZTJobManagerStore() = default;

    mutable std::mutex m_Mutex;
    std::vector<ZTJMRecord> m_Records;
    std::map<long long, ZTJMJobState> m_Jobs;
    unsigned int m_QuitFrom = 0;  // 0: never
    unsigned int m_Polls = 0;
};
