/*
 * Holds the per-job state of a snap job: a keyed bag of numbers, texts and flags that Init seeds
 * from the DefaultKeys table. It also holds pointers for the app type, instance, subclient, backup
 * set and job results, two counters, queued event messages and command-line arguments. The named
 * getters and setters are thin wrappers that map a name to a ZTPYMSnapJobConfig key and call
 * GetValue, GetString, GetBool or their setters. Event messages, arguments and next-phase
 * parameters accumulate across calls. Failed paths go straight to the owned results file under
 * m_Lock.
 */
#include "CsJobBag.h"

#include <cstring>

#include "context/OneLineText.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/auto_lock.h"

// Built once on first use as a function-local static and shared by every bag. Each entry gives a
// key, its kind, a number default (read only for KeyNumber) and a flag default (read only for
// KeyFlag); text keys always start empty. The only non-zero defaults are 30 for the
// performance-counter logging interval and true for allowing overlapping subclient content.
const std::vector<CsJobBag::KeyDefault>& CsJobBag::DefaultKeys()
{
    static const std::vector<KeyDefault> keys = {
    {ZTPYMSnapJobConfig::idJobInfoJobID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoTarnholdID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoAppID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoClientID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoBackupType, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoStartTime, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoRefTime, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoAppTypeID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoSnapEngineType, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoIndexingVersion, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoPrevCatlogSnapJobID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoPrevCatlogRefTime, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoSnapProxyClientID, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoPerfCounterLoggingInterval, CsJobBag::KeyNumber, 30, false},
    {ZTPYMSnapJobConfig::idJobInfoLastFullJobId, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoLastIncJobId, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoLastSynthFullJobId, CsJobBag::KeyNumber, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoJobToken, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoInstanceName, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoTolvaneName, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoInstanceID, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoSpoolward, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoSubclientName, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoNextPhaseParams, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoJobResultsDir, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoPrevChangeJournalInfoFile, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoChangeJournalInfoFile, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionUseSoftwareProvider, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionUseDataClassifier, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionDataClassifierResourcesCollected, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionVolumeResourcesCollected, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionDefaultBackupSet, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionDefaultSubclient, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionBackupSystemState, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionSystemStateSupported, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionIndexOverride, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionSkipMounts, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionAllowOverlapSCContent, CsJobBag::KeyFlag, 0, true},
    {ZTPYMSnapJobConfig::idJobOptionFollowMountPoints, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionIncrementalImageMode, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionSkipCatalog, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionGlancepath, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionFailJob, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionConvertToFULL, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionIndexContent, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionAfterSynth, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionIncAfterSynthFull, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionDiffAfterSynthFull, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoFilterFile, CsJobBag::KeyText, 0, false},
    {ZTPYMSnapJobConfig::idJobInfoClusterVirtualClient, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionPreSnapTasksBeforeCreate, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionCacheDBBackup, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionSubclientPropertiesCollected, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionApplicationCatalog, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionFileExtentSCPropertyCollected, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionRunAnalytics, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionQuiesceMidSnapshot, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobOptionPreSnapScriptExecuted, CsJobBag::KeyFlag, 0, false},
    {ZTPYMSnapJobConfig::idJobStatusAbortJob, CsJobBag::KeyFlag, 0, false},
    };
    return keys;
}

CsJobBag::CsJobBag()
    : m_pAppType(nullptr),
      m_pInstance(nullptr),
      m_pSubclient(nullptr),
      m_pBackupSet(nullptr),
      m_pJobResults(nullptr),
      m_nSuccessfulSnaps(0),
      m_nFailedContent(0)
{
    ZTLOG_TRACE_IN();
    // Init writes every key in the table, so a listed key reads its default before any setter
    // runs. It also repeats the member resets already done by the initializer list.
    Init();
}

void CsJobBag::Init()
{
    ZTLOG_TRACE_IN();
    for (const KeyDefault& entry : DefaultKeys()) {
        switch (entry.kind) {
        // The cast makes the written value unsigned long long whatever type the table's number
        // field has, so every numeric default goes through the same Write overload.
        case KeyNumber: Write(entry.key, static_cast<unsigned long long>(entry.number)); break;
        // Text keys are seeded with the empty string, and the entry's number and flag fields are
        // ignored for them.
        case KeyText: Write(entry.key, ""); break;
        case KeyFlag: Write(entry.key, entry.flag); break;
        }
    }
    m_pAppType = nullptr;
    m_pInstance = nullptr;
    m_pSubclient = nullptr;
    m_pBackupSet = nullptr;
    m_pJobResults = nullptr;
    // The counters return to zero along with the pointers, so after Init a bag matches a newly
    // built one in these members.
    m_nSuccessfulSnaps = 0;
    m_nFailedContent = 0;
}

// The bag owns m_pJobResults. The file is closed first, and a close failure is only logged; the
// object is deleted either way.
CsJobBag::~CsJobBag()
{
    if (m_pJobResults != nullptr) {
        if (m_pJobResults->closeFile() != 0) {
            ZTLOG(LOG_ERROR, "buResults.closeFile failed");
        }
        delete m_pJobResults;
        m_pJobResults = nullptr;
    }
}

// Each numeric getter returns GetValue for its key. Keys listed in DefaultKeys read 0 until set,
// except the logging interval.
longlong_t CsJobBag::GetJobID() { return GetValue(ZTPYMSnapJobConfig::idJobInfoJobID); }
longlong_t CsJobBag::GetTarnholdID() { return GetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID); }
longlong_t CsJobBag::GetAppID() { return GetValue(ZTPYMSnapJobConfig::idJobInfoAppID); }
longlong_t CsJobBag::GetClientID() { return GetValue(ZTPYMSnapJobConfig::idJobInfoClientID); }
longlong_t CsJobBag::GetBackupType() { return GetValue(ZTPYMSnapJobConfig::idJobInfoBackupType); }
// The numeric setters return SetValue's CYqError unchanged, so callers see any failure of the bag
// write.
CYqError CsJobBag::SetBackupType(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoBackupType, value); }
longlong_t CsJobBag::GetJobStartTime() { return GetValue(ZTPYMSnapJobConfig::idJobInfoStartTime); }
CYqError CsJobBag::SetJobStartTime(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoStartTime, value); }
longlong_t CsJobBag::GetJobRefTime() { return GetValue(ZTPYMSnapJobConfig::idJobInfoRefTime); }
CYqError CsJobBag::SetJobRefTime(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoRefTime, value); }
longlong_t CsJobBag::GetAppTypeID() { return GetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID); }
longlong_t CsJobBag::GetSnapEngineType() { return GetValue(ZTPYMSnapJobConfig::idJobInfoSnapEngineType); }
CYqError CsJobBag::SetSnapEngineType(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoSnapEngineType, value); }
longlong_t CsJobBag::GetIndexingVersion() { return GetValue(ZTPYMSnapJobConfig::idJobInfoIndexingVersion); }
longlong_t CsJobBag::GetPrevCatalogJobId() { return GetValue(ZTPYMSnapJobConfig::idJobInfoPrevCatlogSnapJobID); }
CYqError CsJobBag::SetPrevCatalogJobId(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoPrevCatlogSnapJobID, value); }
longlong_t CsJobBag::GetPrevCatalogJobRefTime() { return GetValue(ZTPYMSnapJobConfig::idJobInfoPrevCatlogRefTime); }
CYqError CsJobBag::SetPrevCatalogJobRefTime(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoPrevCatlogRefTime, value); }
longlong_t CsJobBag::GetSnapProxyClientID() { return GetValue(ZTPYMSnapJobConfig::idJobInfoSnapProxyClientID); }
// Reads 30 until a value is stored, because this is the table's one non-zero numeric default.
longlong_t CsJobBag::GetPerfCounterLoggingInterval() { return GetValue(ZTPYMSnapJobConfig::idJobInfoPerfCounterLoggingInterval); }
longlong_t CsJobBag::GetLastFullJobId() { return GetValue(ZTPYMSnapJobConfig::idJobInfoLastFullJobId); }
CYqError CsJobBag::SetLastFullJobId(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoLastFullJobId, value); }
longlong_t CsJobBag::GetLastIncJobId() { return GetValue(ZTPYMSnapJobConfig::idJobInfoLastIncJobId); }
CYqError CsJobBag::SetLastIncJobId(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoLastIncJobId, value); }
longlong_t CsJobBag::GetLastSynthFullJobId() { return GetValue(ZTPYMSnapJobConfig::idJobInfoLastSynthFullJobId); }
CYqError CsJobBag::SetLastSynthFullJobId(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoLastSynthFullJobId, value); }
CYqError CsJobBag::SetCopyId(longlong_t value) { return SetValue(ZTPYMSnapJobConfig::idJobInfoCopyId, value); }
// Most jobs carry no instance id: the key keeps its text default, and that is no error worth a
// line on every call. A number stored there is read as any other.
longlong_t CsJobBag::GetInstanceID()
{
    if (KindOf(ZTPYMSnapJobConfig::idJobInfoInstanceID) != CBag::KindNumber) {
        return 0;
    }
    return GetValue(ZTPYMSnapJobConfig::idJobInfoInstanceID);
}

// Text getters return GetString for their key. Listed keys are seeded empty, so an unset name or
// path reads as an empty string.
std::string CsJobBag::GetJobToken() { return GetString(ZTPYMSnapJobConfig::idJobInfoJobToken); }
std::string CsJobBag::GetSpoolwardName() { return GetString(ZTPYMSnapJobConfig::idJobInfoSpoolward); }
std::string CsJobBag::GetSubclientName() { return GetString(ZTPYMSnapJobConfig::idJobInfoSubclientName); }
std::string CsJobBag::GetJobResultsDir() { return GetString(ZTPYMSnapJobConfig::idJobInfoJobResultsDir); }
// The text setters take a non-const reference but only pass it on to SetString.
CYqError CsJobBag::SetJobResultsDir(std::string& value) { return SetString(ZTPYMSnapJobConfig::idJobInfoJobResultsDir, value); }
std::string CsJobBag::GetPrevChangeJournalInfoFile() { return GetString(ZTPYMSnapJobConfig::idJobInfoPrevChangeJournalInfoFile); }
CYqError CsJobBag::SetPrevChangeJournalInfoFile(std::string& value) { return SetString(ZTPYMSnapJobConfig::idJobInfoPrevChangeJournalInfoFile, value); }
std::string CsJobBag::GetChangeJournalInfoFile() { return GetString(ZTPYMSnapJobConfig::idJobInfoChangeJournalInfoFile); }
std::string CsJobBag::GetFilterFileName() { return GetString(ZTPYMSnapJobConfig::idJobInfoFilterFile); }
std::string CsJobBag::GetNextPhaseParams() { return GetString(ZTPYMSnapJobConfig::idJobInfoNextPhaseParams); }
CYqError CsJobBag::SetNextPhaseParams(std::string& value) { return SetString(ZTPYMSnapJobConfig::idJobInfoNextPhaseParams, value); }

// Each flag getter and setter maps onto GetBool or SetBool for one key. Every flag in the table
// starts false except the overlap option.
bool CsJobBag::IsUseSoftwareProvider() { return GetBool(ZTPYMSnapJobConfig::idJobOptionUseSoftwareProvider); }
CYqError CsJobBag::SetUseSoftwareProvider(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionUseSoftwareProvider, value); }
bool CsJobBag::IsUseDataClassifier() { return GetBool(ZTPYMSnapJobConfig::idJobOptionUseDataClassifier); }
CYqError CsJobBag::SetUseDataClassifier(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionUseDataClassifier, value); }
bool CsJobBag::IsVolumeResourcesCollected() { return GetBool(ZTPYMSnapJobConfig::idJobOptionVolumeResourcesCollected); }
bool CsJobBag::IsDefaultSubclient() { return GetBool(ZTPYMSnapJobConfig::idJobOptionDefaultSubclient); }
bool CsJobBag::IsBackupSystemState() { return GetBool(ZTPYMSnapJobConfig::idJobOptionBackupSystemState); }
CYqError CsJobBag::SetBackupSystemState(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionBackupSystemState, value); }
bool CsJobBag::IsBackupBlkLevel() { return GetBool(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel); }
CYqError CsJobBag::SetBackupBlkLevel(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel, value); }
bool CsJobBag::IsBackupBlkLevelMetadataCollected() { return GetBool(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected); }
CYqError CsJobBag::SetBackupBlkLevelMetadataCollected(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected, value); }
bool CsJobBag::IsSystemStateSupported() { return GetBool(ZTPYMSnapJobConfig::idJobOptionSystemStateSupported); }
CYqError CsJobBag::SetSystemStateSupported(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionSystemStateSupported, value); }
bool CsJobBag::IsOfflineBackupMode() { return GetBool(ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode); }
// Reads true until set otherwise, because this is the only flag the table seeds as true.
bool CsJobBag::IsAllowOverlappingSubclient() { return GetBool(ZTPYMSnapJobConfig::idJobOptionAllowOverlapSCContent); }
bool CsJobBag::IsFollowMountPoints() { return GetBool(ZTPYMSnapJobConfig::idJobOptionFollowMountPoints); }
bool CsJobBag::IsIncrementalImageMode() { return GetBool(ZTPYMSnapJobConfig::idJobOptionIncrementalImageMode); }
CYqError CsJobBag::SetIncrementalImageMode(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionIncrementalImageMode, value); }
bool CsJobBag::IsSkipCatalog() { return GetBool(ZTPYMSnapJobConfig::idJobOptionSkipCatalog); }
CYqError CsJobBag::SetSkipCatalog(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionSkipCatalog, value); }
bool CsJobBag::IsGlancepath() { return GetBool(ZTPYMSnapJobConfig::idJobOptionGlancepath); }
CYqError CsJobBag::SetGlancepath(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionGlancepath, value); }
bool CsJobBag::IsFailJob() { return GetBool(ZTPYMSnapJobConfig::idJobOptionFailJob); }
CYqError CsJobBag::SetFailJob(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionFailJob, value); }
bool CsJobBag::IsConvertToFull() { return GetBool(ZTPYMSnapJobConfig::idJobOptionConvertToFULL); }
CYqError CsJobBag::SetConvertToFull(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionConvertToFULL, value); }
bool CsJobBag::IsIndexContent() { return GetBool(ZTPYMSnapJobConfig::idJobOptionIndexContent); }
CYqError CsJobBag::SetIndexContent(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionIndexContent, value); }
bool CsJobBag::IsCreateChangeJournalInfoFile() { return GetBool(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile); }
CYqError CsJobBag::SetCreateChangeJournalInfoFile(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionCreateChangeJournalInfoFile, value); }
bool CsJobBag::IsAfterSynth() { return GetBool(ZTPYMSnapJobConfig::idJobOptionAfterSynth); }
CYqError CsJobBag::SetAfterSynth(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionAfterSynth, value); }
// Some flags have only a setter here and others only a getter; each key stays readable and
// writable through GetBool and SetBool either way.
CYqError CsJobBag::SetDiffAfterSynthFull(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionDiffAfterSynthFull, value); }
CYqError CsJobBag::SetClusterVirtualClient(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobInfoClusterVirtualClient, value); }
bool CsJobBag::IsRunPreSnapTasksBeforeCreate() { return GetBool(ZTPYMSnapJobConfig::idJobOptionPreSnapTasksBeforeCreate); }
CYqError CsJobBag::SetRunPreSnapTasksBeforeCreate(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionPreSnapTasksBeforeCreate, value); }
CYqError CsJobBag::SetCacheDBBackup(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionCacheDBBackup, value); }
bool CsJobBag::IsSubclientPropertiesCollected() { return GetBool(ZTPYMSnapJobConfig::idJobOptionSubclientPropertiesCollected); }
CYqError CsJobBag::SetSubclientPropertiesCollected(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionSubclientPropertiesCollected, value); }
bool CsJobBag::IsApplicationCatalog() { return GetBool(ZTPYMSnapJobConfig::idJobOptionApplicationCatalog); }
bool CsJobBag::IsFileExtentSCPropertyCollected() { return GetBool(ZTPYMSnapJobConfig::idJobOptionFileExtentSCPropertyCollected); }
CYqError CsJobBag::SetFileExtentSCPropertyCollected(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionFileExtentSCPropertyCollected, value); }
bool CsJobBag::IsQuiesceMidSnapshot() { return GetBool(ZTPYMSnapJobConfig::idJobOptionQuiesceMidSnapshot); }
CYqError CsJobBag::SetQuiesceMidSnapshot(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionQuiesceMidSnapshot, value); }
bool CsJobBag::IsPreSnapScriptExecuted() { return GetBool(ZTPYMSnapJobConfig::idJobOptionPreSnapScriptExecuted); }
CYqError CsJobBag::SetPreSnapScriptExecuted(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionPreSnapScriptExecuted, value); }
// The abort flag is a plain bag flag like the others, and setting it changes no other state in the
// bag.
bool CsJobBag::IsJobStatusAborting() { return GetBool(ZTPYMSnapJobConfig::idJobStatusAbortJob); }
CYqError CsJobBag::SetJobStatusAborting(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobStatusAbortJob, value); }
bool CsJobBag::IsCreateFilterFile() { return GetBool(ZTPYMSnapJobConfig::idJobOptionCreateFilterFile); }
CYqError CsJobBag::SetCreateFilterFile(bool value) { return SetBool(ZTPYMSnapJobConfig::idJobOptionCreateFilterFile, value); }

// Read as a number, so any non-zero value counts as set; SetRunAnalytics stores 1 or 0 through
// SetValue.
bool CsJobBag::IsRunAnalytics() { return GetValue(ZTPYMSnapJobConfig::idJobOptionRunAnalytics) != 0; }

CYqError CsJobBag::SetRunAnalytics(bool value)
{
    return SetValue(ZTPYMSnapJobConfig::idJobOptionRunAnalytics, value ? 1 : 0);
}

// Appends to m_CommandLineArgs without clearing it, so repeated calls accumulate, and the result
// is always success. argv[0] and any null or empty entries are skipped: with argc 4 and argv
// {"prog", "-j", "", "5"}, the list gains "-j" and "5".
CYqError CsJobBag::SetCommandLineArgs(int argc, char** argv)
{
    // A null argv ends the loop before any index is read, whatever argc says. An argc of 0 or 1
    // stores nothing.
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] != '\0') {
            m_CommandLineArgs.push_back(argv[i]);
        }
    }
    return CYqError::Success();
}

// Appends text to the stored next-phase parameters, adding one space only when neither side
// already has one. "-a 1" plus "-b" gives "-a 1 -b", and "-a 1 " plus "-b" also gives "-a 1 -b",
// with no doubled space.
CYqError CsJobBag::AddNextPhaseParams(std::string& text)
{
    // Empty text returns early, leaving the stored value untouched; this also keeps text.front()
    // below from being called on an empty string.
    if (text.empty()) {
        return CYqError::Success();
    }
    std::string params = GetNextPhaseParams();
    // An empty stored value gets no leading space, so the first call stores the text unchanged.
    if (!params.empty() && params.back() != ' ' && text.front() != ' ') {
        params += ' ';
    }
    params += text;
    // The combined string replaces the stored one, and SetNextPhaseParams's result is returned to
    // the caller.
    return SetNextPhaseParams(params);
}

// Queues one event for later sending. The queue keeps call order and accepts duplicates, since
// nothing compares against earlier entries.
CYqError CsJobBag::AddEventMessage(EventMessageType type, int code, const std::vector<std::string>& args)
{
    // Zero is refused before the type is checked, so a zero code with a bad type reports the
    // event-id error.
    if (code == 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid Event ID");
    }
    // The completion step knows how to send these four types only; anything else would be
    // queued as a success and then silently dropped.
    switch (type) {
    case FSS_EVENT_INFO:
    case FSS_EVENT_MINOR:
    case FSS_EVENT_MAJOR:
    // All four accepted types fall through to the same break; any other value returns before
    // anything is queued.
    case FSS_EVENT_PENDING_CAUSE: break;
    default:
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid event type [%d] for Event ID [0x%x]",
                                     static_cast<int>(type), static_cast<unsigned int>(code));
    }
    // Only reached when both checks pass, so a refused call leaves m_EventMessages unchanged.
    m_EventMessages.emplace_back(type, code, args);
    return CYqError::Success();
}

// The shorter overloads build the argument vector and delegate here, so they get the same
// zero-code and type checks.
CYqError CsJobBag::AddEventMessage(EventMessageType type, int code)
{
    return AddEventMessage(type, code, std::vector<std::string>());
}

CYqError CsJobBag::AddEventMessage(EventMessageType type, int code, const std::string& arg)
{
    // A single argument becomes a one-element vector; an empty string is still passed on as an
    // argument.
    return AddEventMessage(type, code, std::vector<std::string>{arg});
}

CYqError CsJobBag::AddEventMessage(EventMessageType type, int code, const std::string& arg1, const std::string& arg2)
{
    return AddEventMessage(type, code, std::vector<std::string>{arg1, arg2});
}

// A pending cause carries no arguments, and a zero code is still refused.
CYqError CsJobBag::AddPendingEventMessage(int code)
{
    return AddEventMessage(FSS_EVENT_PENDING_CAUSE, code);
}

// Adds one path as one line of the job results file. When there is no results file, the call does
// nothing and logs nothing.
void CsJobBag::AddToJobResultFailedList(const std::string& path)
{
    if (m_pJobResults == nullptr) {
        return;
    }
    // One line is one entry: a path that holds a line break would forge a second entry, and one
    // that holds a NUL would be listed cut short. Neither is written.
    if (!OneLineText::Fits(path)) {
        ZTLOG(LOG_ERROR, "Failed to add [%s] to Job failed list. The path holds a line break or NUL character.",
              OneLineText::Printable(path).c_str());
        return;
    }
    // The guard holds m_Lock only around the write. The checks above run without it, so a refused
    // path never waits on other writers.
    auto_lock guard(&m_Lock, true);
    // A non-zero putLine result is logged and the path dropped. Nothing is returned to the caller
    // and the write is not retried.
    if (m_pJobResults->putLine(path.c_str(), false) != 0) {
        ZTLOG(LOG_ERROR, "Failed to add [%s] to Job failed list.", path.c_str());
    }
}
