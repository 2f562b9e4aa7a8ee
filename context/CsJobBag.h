// The context of one backup job: its settings as keyed values with their defaults
// (ZTPYMSnapJobConfig), and its live objects: the job-manager clients, the application handle
// and the objects it hands out, the content lists, the host's arguments, the queued events, the
// timing counters and the job-failed list with its lock.
//
// What holds:
//   - a new bag holds the 63 defaults (every number 0 but PerfCounterLoggingInterval 30, every
//     flag false but JobOptionAllowOverlapSCContent true, every text empty); "JobInfoCopyId" and
//     "JobOptionCreateFilterFile" have no default until set;
//   - accessors are the typed operations of CsOptionBag on their key: setters pass the store's
//     error on, getters log a failed read and return 0, "" or false. Numbers written directly
//     as int, long long or unsigned long long read back through the number getters;
//   - the queue keeps events in queuing order; an event of code 0 or of a type outside 0..3 is
//     refused with an error and never queued;
//   - the job-failed list is one path per line: a path holding a line break (or a NUL) is
//     refused and logged, never written, so it cannot forge a second entry;
//   - the bag owns m_pJobResults (closed and deleted with the bag); the raw management objects
//     belong to the ApplicationId and are never freed here;
//   - the job token is never written to a log line or error text in the clear.
// Only AddToJobResultFailedList locks (m_Lock); everything else belongs to the job's thread.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "context/CsOptionBag.h"
#include "context/EventMessageItem_t.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/management/ApplicationId.h"
#include "platform/core/CAverageCounter.h"
#include "platform/core/FXCriticalSection.h"
#include "platform/index/StoreResults.h"
#include "platform/management/Subclient.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/jobmanager/ZTJobCtrlClient.h"

class CsSnapContent;
// The application's objects that the ApplicationId hands out and owns.
class AppType;
class AppInstance;
class BackupSet;

class CsJobBag : public CsOptionBag {
public:
    CsJobBag();
    ~CsJobBag() override;

    // Value kinds of the key table.
    enum KeyKind { KeyNumber, KeyText, KeyFlag };
    struct KeyDefault {
        const char* key;
        KeyKind kind;
        long long number;
        bool flag;
    };
    // The keys Init writes, in the order it writes them, with their defaults.
    static const std::vector<KeyDefault>& DefaultKeys();

    // Numbers.
    longlong_t GetJobID();
    longlong_t GetTarnholdID();
    longlong_t GetAppID();
    longlong_t GetClientID();
    longlong_t GetBackupType();
    CYqError SetBackupType(longlong_t value);
    longlong_t GetJobStartTime();
    CYqError SetJobStartTime(longlong_t value);
    longlong_t GetJobRefTime();
    CYqError SetJobRefTime(longlong_t value);
    longlong_t GetAppTypeID();
    longlong_t GetSnapEngineType();
    CYqError SetSnapEngineType(longlong_t value);
    longlong_t GetIndexingVersion();
    longlong_t GetPrevCatalogJobId();
    CYqError SetPrevCatalogJobId(longlong_t value);
    longlong_t GetPrevCatalogJobRefTime();
    CYqError SetPrevCatalogJobRefTime(longlong_t value);
    longlong_t GetSnapProxyClientID();
    longlong_t GetPerfCounterLoggingInterval();
    longlong_t GetLastFullJobId();
    CYqError SetLastFullJobId(longlong_t value);
    longlong_t GetLastIncJobId();
    CYqError SetLastIncJobId(longlong_t value);
    longlong_t GetLastSynthFullJobId();
    CYqError SetLastSynthFullJobId(longlong_t value);
    CYqError SetCopyId(longlong_t value);
    // Stored as a text, read as a number: 0 unless something writes a number there.
    longlong_t GetInstanceID();

    // Texts.
    std::string GetJobToken();
    std::string GetSpoolwardName();
    std::string GetSubclientName();
    std::string GetJobResultsDir();
    CYqError SetJobResultsDir(std::string& value);
    std::string GetPrevChangeJournalInfoFile();
    CYqError SetPrevChangeJournalInfoFile(std::string& value);
    std::string GetChangeJournalInfoFile();
    std::string GetFilterFileName();

    // Flags.
    bool IsUseSoftwareProvider();
    CYqError SetUseSoftwareProvider(bool value);
    bool IsUseDataClassifier();
    CYqError SetUseDataClassifier(bool value);
    bool IsVolumeResourcesCollected();
    bool IsDefaultSubclient();
    bool IsBackupSystemState();
    CYqError SetBackupSystemState(bool value);
    bool IsBackupBlkLevel();
    CYqError SetBackupBlkLevel(bool value);
    bool IsBackupBlkLevelMetadataCollected();
    CYqError SetBackupBlkLevelMetadataCollected(bool value);
    bool IsSystemStateSupported();
    CYqError SetSystemStateSupported(bool value);
    bool IsOfflineBackupMode();
    bool IsAllowOverlappingSubclient();
    bool IsFollowMountPoints();
    bool IsIncrementalImageMode();
    CYqError SetIncrementalImageMode(bool value);
    bool IsSkipCatalog();
    CYqError SetSkipCatalog(bool value);
    bool IsGlancepath();
    CYqError SetGlancepath(bool value);
    bool IsFailJob();
    CYqError SetFailJob(bool value);
    bool IsConvertToFull();
    CYqError SetConvertToFull(bool value);
    bool IsIndexContent();
    CYqError SetIndexContent(bool value);
    bool IsCreateChangeJournalInfoFile();
    CYqError SetCreateChangeJournalInfoFile(bool value);
    bool IsAfterSynth();
    CYqError SetAfterSynth(bool value);
    CYqError SetDiffAfterSynthFull(bool value);
    CYqError SetClusterVirtualClient(bool value);
    bool IsRunPreSnapTasksBeforeCreate();
    CYqError SetRunPreSnapTasksBeforeCreate(bool value);
    CYqError SetCacheDBBackup(bool value);
    bool IsSubclientPropertiesCollected();
    CYqError SetSubclientPropertiesCollected(bool value);
    bool IsApplicationCatalog();
    bool IsFileExtentSCPropertyCollected();
    CYqError SetFileExtentSCPropertyCollected(bool value);
    // Kept as the number 1 or 0.
    bool IsRunAnalytics();
    CYqError SetRunAnalytics(bool value);
    bool IsQuiesceMidSnapshot();
    CYqError SetQuiesceMidSnapshot(bool value);
    bool IsPreSnapScriptExecuted();
    CYqError SetPreSnapScriptExecuted(bool value);
    bool IsJobStatusAborting();
    CYqError SetJobStatusAborting(bool value);
    // No default: false, with a logged read failure, until the options step sets it.
    bool IsCreateFilterFile();
    CYqError SetCreateFilterFile(bool value);

    // The host's arguments after the program name; null and empty entries are skipped. Appends:
    // a second call adds a second copy.
    CYqError SetCommandLineArgs(int argc, char** argv);

    // Next-phase parameters: fragments joined by exactly one blank unless a side brings its own.
    CYqError AddNextPhaseParams(std::string& text);
    CYqError SetNextPhaseParams(std::string& text);
    std::string GetNextPhaseParams();

    // Queues one event for the completion step.
    CYqError AddEventMessage(EventMessageType type, int code, const std::vector<std::string>& args);
    CYqError AddEventMessage(EventMessageType type, int code);
    CYqError AddEventMessage(EventMessageType type, int code, const std::string& arg);
    CYqError AddEventMessage(EventMessageType type, int code, const std::string& arg1, const std::string& arg2);
    CYqError AddPendingEventMessage(int code);

    // Adds one line to the job-failed list, when the job has one; failures are only logged.
    void AddToJobResultFailedList(const std::string& path);

    boost::shared_ptr<ZTBkpJobClient> m_ptrBkpJobClient;
    boost::shared_ptr<ZTJobCtrlClient> m_ptrJobCtrlClient;
    boost::shared_ptr<ApplicationId> m_ptrApplicationId;
    AppType* m_pAppType;
    AppInstance* m_pInstance;
    Subclient* m_pSubclient;
    BackupSet* m_pBackupSet;
    boost::shared_ptr<CsSnapContent> m_ptrSubclientContent;
    boost::shared_ptr<CsSnapContent> m_ptrBackupContent;
    boost::shared_ptr<CsSnapContent> m_ptrFilterNoDirs;
    boost::shared_ptr<CsSnapContent> m_ptrFilterYesDirsNoPrune;
    boost::shared_ptr<CsSnapContent> m_ptrFilterNoDirsPrune;
    boost::shared_ptr<CsSnapContent> m_ptrFilterNoFiles;
    boost::shared_ptr<CsSnapContent> m_ptrFilterYesFiles;
    boost::shared_ptr<CsSnapContent> m_ptrFilterReserved;
    boost::shared_ptr<CsSnapContent> m_ptrFilterExtraExclude;
    std::vector<std::string> m_CommandLineArgs;
    std::vector<EventMessageItem_t> m_EventMessages;
    std::vector<boost::shared_ptr<CAverageCounter>> m_PerfCounters;
    boost::shared_ptr<CAverageCounter> m_ptrQuiesceCounter;
    boost::shared_ptr<CAverageCounter> m_ptrUnquiesceCounter;
    boost::shared_ptr<CAverageCounter> m_ptrPrepareSnapCounter;
    boost::shared_ptr<CAverageCounter> m_ptrCreateSnapCounter;
    boost::shared_ptr<CAverageCounter> m_ptrPostCreateSnapCounter;
    StoreResults* m_pJobResults;
    FXCriticalSection m_Lock;
    long long m_nSuccessfulSnaps;
    long long m_nFailedContent;

private:
    CsJobBag(const CsJobBag&) = delete;
    CsJobBag& operator=(const CsJobBag&) = delete;

    void Init();
};

typedef boost::shared_ptr<CsJobBag> CsJobBagPtr;
