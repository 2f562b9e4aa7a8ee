#include "CsFileSystemSnapshotBase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "content/CsSnapContentFactory.h"
#include "framework/CsFileSystemSnapshotBasePrivate.h"
#include "platform/AppType.h"
#include "platform/ArMgrClientAPI.h"
#include "platform/BackupSet.h"
#include "platform/CLogWriterInterface.h"
#include "platform/CYqDirectory.h"
#include "platform/CYqPath.h"
#include "platform/CYqUTFOSAPI.h"
#include "platform/ClientProperties.h"
#include "platform/EvBkpTask.h"
#include "platform/FXErrorUtil.h"
#include "platform/FXFolder.h"
#include "platform/FXPath.h"
#include "platform/FXString.h"
#include "platform/StoreResults.h"
#include "platform/ZTClient.h"
#include "platform/ZTPI_ApplicationAgentBase.h"
#include "platform/ZTPI_Focus.h"
#include "platform/ZTPI_Frellick.h"
#include "platform/ZTPlatformInfo.h"
#include "platform/shouldUseIndexingV2.h"

namespace {
const char* const kAgentSection = "FileSystemAgent";
const char* const kJobTokenOption = "-jt";
const char* const kStarLine = "********************************************************************";
// The platform's constants for a backup job's two job-manager connections.
const int kBkpJobClientType = 1;
const ControlFlags kJobCtrlFlags = 1;
const ZTS_PLATFORMTYPE kJobManagerPlatform = 4;

const unsigned int kErrorNoPreviousJob = 0x65b;

// The text of argument i as it may be logged: the value after "-jt" is the job token.
const char* LoggableArgument(int argc, char** argv, int i)
{
    if (i > 0 && i < argc && argv[i - 1] != nullptr && strcmp(argv[i - 1], kJobTokenOption) == 0) {
        return CsOptionBag::MaskedValue();
    }
    return argv[i] != nullptr ? argv[i] : "";
}

long long ReadUnsigned(const char* text)
{
    return static_cast<long long>(strtoull(text, nullptr, 10));
}
}  // namespace

CsFileSystemSnapshotBase::CsFileSystemSnapshotBase() : m_pFilterFile(nullptr), m_pFilterFileCollector(nullptr)
{
    ZTLOG_TRACE_IN();
    Init();
}

void CsFileSystemSnapshotBase::Init()
{
    ZTLOG_TRACE_IN();
    m_ptrPrivate.reset(new CsFileSystemSnapshotBasePrivate);
    m_ptrJobBag.reset(new CsJobBag);
    m_ptrSnapBag.reset(new CsSnapBag);
    m_ptrPluginSequencer.reset(new CsSnapPluginSequencer);
    m_ptrJobBag->SetJobStartTime(static_cast<longlong_t>(time(nullptr)));
}

CsFileSystemSnapshotBase::~CsFileSystemSnapshotBase()
{
    // The filter file lives as long as the backup object, whatever became of the job.
    std::string filterFile = m_ptrJobBag->GetFilterFileName();
    if (!filterFile.empty()) {
        unlink(filterFile.c_str());
    }
    // A filter-file step that failed half-way may leave its stream open.
    if (m_pFilterFile != nullptr) {
        fclose(m_pFilterFile);
        m_pFilterFile = nullptr;
    }
    // The filter-file step releases the collector; a job that never wrote one leaves it here.
    ReleaseFilterFileCollector();
    m_ptrRawContentFromFactory.reset();
    m_ptrPrivate.reset();
    m_ptrPluginSequencer.reset();
    m_ptrSnapBag.reset();
    m_ptrJobBag.reset();
}

CsJobBagPtr CsFileSystemSnapshotBase::GetBag()
{
    return m_ptrJobBag;
}

boost::shared_ptr<CsSnapContent> CsFileSystemSnapshotBase::GetRawContentFromFactory()
{
    return m_ptrRawContentFromFactory;
}

void CsFileSystemSnapshotBase::SetRawContentFromFactory(boost::shared_ptr<CsSnapContent> content)
{
    m_ptrRawContentFromFactory = content;
}

// ---------------------------------------------------------------------------------------------
// Command line

CYqError CsFileSystemSnapshotBase::ParseCommandlineArgs(int argc, char** argv)
{
    ZTLOG_TRACE_IN();
    if (argc < 0 || (argc > 0 && argv == nullptr)) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid command line [%d arguments].", argc);
    }
    CsJobBag& bag = *m_ptrJobBag;

    // An option that takes a value takes the next argument, whatever it looks like.
    enum Target {
        kIds, kJobId, kLevel, kJobToken, kInstance, kSpoolward, kRefTime, kIndexOverride, kPrevCatalogJobId,
        kPrevCatalogRefTime, kLastFull, kLastInc, kLastSynthFull, kCopyId, kAnalytics,
    };
    struct ValueOption {
        const char* name;
        Target target;
        const char* missing;
    };
    static const ValueOption kValueOptions[] = {
        {"-n", kIds, "Invalid application\\tarnhold id argument"},
        {"-a", kIds, "Invalid application\\tarnhold id argument"},
        {"-j", kJobId, "Invalid job id argument"},
        {"-t", kLevel, "Invalid backup level argument"},
        {"-f", kLevel, "Invalid backup level argument"},
        {"-jt", kJobToken, "Invalid job token argument"},
        {"-vm", kInstance, "Invalid vm\\instance argument"},
        {"-inst", kInstance, "Invalid vm\\instance argument"},
        {"-d", kSpoolward, "Invalid Spoolward argument"},
        {"-r", kRefTime, "Invalid reference time argument"},
        {"-i", kIndexOverride, "Invalid index override argument"},
        {"-pcj", kPrevCatalogJobId, "Invalid previous cataloged snap job id argument"},
        {"-pcr", kPrevCatalogRefTime, "Invalid previous catalog snap job's reference time argument"},
        {"-lf", kLastFull, "Invalid last full job id argument"},
        {"-li", kLastInc, "Invalid last inc job id argument"},
        {"-ls", kLastSynthFull, "Invalid last synthfull job id argument"},
        {"-copyId", kCopyId, "Invalid copy id argument"},
        {"-fla", kAnalytics, "Invalid fla argument"},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i] != nullptr ? argv[i] : "";

        if (option == "-skipMountPath") {
            bag.Write(ZTPYMSnapJobConfig::idJobOptionSkipMounts, true);
            continue;
        }
        if (option == "-njm") {
            bag.Write(ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode, true);
            continue;
        }
        if (option == "-sc") {
            bag.SetSkipCatalog(true);
            bag.SetGlancepath(true);
            ZTLOG(LOG_INFO, "Skip catalog ENABLED");
            continue;
        }
        if (option == "-aftersynth") {
            bag.SetAfterSynth(true);
            continue;
        }

        const ValueOption* valueOption = nullptr;
        for (const ValueOption& candidate : kValueOptions) {
            if (option == candidate.name) {
                valueOption = &candidate;
                break;
            }
        }
        if (valueOption == nullptr) {
            ZTLOG(LOG_ERROR, "Unrecognized command line option #%d '%s'", i, LoggableArgument(argc, argv, i));
            continue;
        }
        if (++i == argc) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", valueOption->missing);
        }
        const char* value = argv[i] != nullptr ? argv[i] : "";

        switch (valueOption->target) {
        case kIds: {
            std::vector<std::string> ids;
            FXString::Split(value, ":", ids);
            if (!ids.empty()) {
                bag.Write(ZTPYMSnapJobConfig::idJobInfoTarnholdID, atoi(ids[0].c_str()));
            }
            if (ids.size() > 1) {
                bag.Write(ZTPYMSnapJobConfig::idJobInfoAppID, atoi(ids[1].c_str()));
            }
            break;
        }
        case kJobId: {
            long long jobId = ReadUnsigned(value);
            bag.Write(ZTPYMSnapJobConfig::idJobInfoJobID, jobId);
            m_Event.setJobId(jobId);
            break;
        }
        case kLevel: {
            int level = atoi(value);
            if (level == 1 || level == 2 || level == 4) {
                bag.SetBackupType(level);
            } else {
                ZTLOG(LOG_INFO, "Unknown backuptype [%d].", level);
            }
            break;
        }
        case kJobToken:
            bag.Write(ZTPYMSnapJobConfig::idJobInfoJobToken, value);
            break;
        case kInstance:
            ZTPI_Focus::setFocus(value);
            bag.Write(ZTPYMSnapJobConfig::idJobInfoInstanceName, value);
            break;
        case kSpoolward:
            bag.Write(ZTPYMSnapJobConfig::idJobInfoSpoolward, value);
            break;
        case kRefTime:
            bag.SetJobRefTime(atol(value));
            break;
        case kIndexOverride:
            bag.Write(ZTPYMSnapJobConfig::idJobOptionIndexOverride, atoi(value));
            break;
        case kPrevCatalogJobId:
            bag.SetPrevCatalogJobId(ReadUnsigned(value));
            break;
        case kPrevCatalogRefTime:
            bag.SetPrevCatalogJobRefTime(atol(value));
            break;
        case kLastFull:
            bag.SetLastFullJobId(ReadUnsigned(value));
            break;
        case kLastInc:
            bag.SetLastIncJobId(ReadUnsigned(value));
            break;
        case kLastSynthFull:
            bag.SetLastSynthFullJobId(ReadUnsigned(value));
            break;
        case kCopyId:
            bag.SetCopyId(ReadUnsigned(value));
            break;
        case kAnalytics:
            bag.SetRunAnalytics(true);
            break;
        }
    }

    bag.SetCommandLineArgs(argc, argv);
    for (int i = 0; i < argc; ++i) {
        ZTLOG(LOG_INFO, "Args - [%s]", LoggableArgument(argc, argv, i));
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Job objects

CYqError CsFileSystemSnapshotBase::InitializeJobObjects()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    ZTPI_Frellick platform(&m_Event);

    long long jobId = bag.GetJobID();
    std::string jobToken = bag.GetJobToken();
    if (jobId == 0 || jobToken.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Parameters not initialized.");
    }

    platform.setFocus(ZTPI_Focus::getFocus().c_str());
    const char* hostName = platform.getTolvanerHostName();
    if (platform.invalidZTPlatform() || hostName == nullptr || *hostName == '\0') {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Error obtaining Tolvaner hostname.");
    }
    const std::string tolvane = hostName;
    bag.Write(ZTPYMSnapJobConfig::idJobInfoTolvaneName, tolvane);

    bool offline = false;
    bag.Read(ZTPYMSnapJobConfig::idJobOptionOfflineBackupMode, offline);
    if (!offline) {
        // A client is kept only once it is connected: later steps report through whatever
        // client the bag holds, and an unconnected one would swallow their reports.
        boost::shared_ptr<ZTBkpJobClient> bkpJobClient(new ZTBkpJobClient);
        if (!bkpJobClient->init(tolvane.c_str(), jobId, kBkpJobClientType, kJobManagerPlatform, false,
                                jobToken.c_str())) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to initialize job object.");
        }
        bag.m_ptrBkpJobClient = bkpJobClient;

        boost::shared_ptr<ZTJobCtrlClient> jobCtrlClient(new ZTJobCtrlClient(0));
        if (!jobCtrlClient->Init2(jobId, tolvane.c_str(), kJobCtrlFlags, kJobManagerPlatform,
                                  jobToken.c_str(), nullptr)) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to initialize job control object.");
        }
        bag.m_ptrJobCtrlClient = jobCtrlClient;
    }

    std::string clientName = ZTPI_Focus::getFocusClientName(true);
    ZTClient client(clientName, false, 0);
    unsigned long clientId = 0;
    if (client.getClientId(clientId, nullptr) != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get client id from name [%s].",
                                     clientName.c_str());
    }
    bag.Write(ZTPYMSnapJobConfig::idJobInfoClientID, static_cast<unsigned long long>(clientId));

    unsigned long tarnholdId = static_cast<unsigned long>(bag.GetTarnholdID());
    if (!bag.m_ptrApplicationId) {
        bag.m_ptrApplicationId.reset(new (std::nothrow)
                                         ApplicationId(tarnholdId, static_cast<unsigned long>(bag.GetAppID())));
    }
    if (!bag.m_ptrApplicationId) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to initialize app ID object.");
    }
    ApplicationId& application = *bag.m_ptrApplicationId;

    if (bag.m_pAppType == nullptr) {
        bag.m_pAppType = application.getApplicationType(nullptr);
    }
    if (bag.m_pAppType == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get application type.");
    }
    bag.Write(ZTPYMSnapJobConfig::idJobInfoAppTypeID, static_cast<long long>(bag.m_pAppType->getAppTypeId()));

    if (bag.m_pInstance == nullptr) {
        bag.m_pInstance = application.getInstance(nullptr);
    }
    if (bag.m_pInstance == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get app instance object.");
    }

    if (bag.m_pSubclient == nullptr) {
        bag.m_pSubclient = application.getSubclient(nullptr);
    }
    if (bag.m_pSubclient == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Failed to get subclient object. : Services down on Client and/or Tolvane, lost "
                                     "network connectivity to Tolvane, Out of process memory, handles or corrupted "
                                     "install.");
    }

    bag.m_pBackupSet = application.getBackupSet(nullptr);
    if (bag.m_pBackupSet == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Failed to get generic backup set handle. : Services down on Client and/or "
                                     "Tolvane, lost network connectivity to Tolvane, Out of process memory, handles or "
                                     "corrupted install.");
    }

    StoreResults* jobResults =
        new (std::nothrow) StoreResults(static_cast<unsigned int>(tarnholdId), jobId, true, nullptr);
    if (jobResults == nullptr) {
        ZTLOG(LOG_ERROR, "Failed to allocate for Job results.");
    } else {
        if (bag.m_pJobResults != nullptr) {
            // The bag owns its writer; a second run of this step must not leak the first one.
            bag.m_pJobResults->closeFile();
            delete bag.m_pJobResults;
        }
        bag.m_pJobResults = jobResults;
        jobResults->openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true);
    }

    bool defaultBackupSet = false;
    bag.m_pBackupSet->isDefaultBackupSet(defaultBackupSet, nullptr);
    bag.Write(ZTPYMSnapJobConfig::idJobOptionDefaultBackupSet, defaultBackupSet);
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Job options

CYqError CsFileSystemSnapshotBase::RetrieveJobOptions()
{
    ZTLOG_TRACE_IN();
    CsJobBagPtr bag = GetBag();
    Subclient* subclient = bag->m_pSubclient;
    if (subclient == nullptr) {
        // The job-objects step guarantees a subclient; a caller that skipped it gets an error.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }

    bool defaultSubclient = false;
    if (subclient->isDefaultSubclient(defaultSubclient, nullptr) == 0) {
        ZTLOG(LOG_INFO, "Default subclient = [%s]", defaultSubclient ? "true" : "false");
    } else {
        ZTLOG(LOG_ERROR, "Default subclient check failed.");
        defaultSubclient = false;
    }
    bag->Write(ZTPYMSnapJobConfig::idJobOptionDefaultSubclient, defaultSubclient);

    std::string subclientName;
    if (subclient->getName(subclientName, nullptr) != 0) {
        ZTLOG(LOG_INFO, "Error getting subclient name.");
        subclientName.clear();
    }
    bag->Write(ZTPYMSnapJobConfig::idJobInfoSubclientName, subclientName);

    unsigned long engine = 0;
    CYqError result = GetSnapEngineType(engine);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (engine == 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid snap engine type.");
    }
    ZTLOG(LOG_INFO, "Engine Type for SNAP backup is set to %lu", engine);
    bag->SetSnapEngineType(static_cast<longlong_t>(engine));
    bag->SetUseSoftwareProvider(engine == 0x30 || engine == 1);

    if (!GetDataClassifierOption()) {
        ZTLOG(LOG_INFO, "Error checking data classifier option.");
    }

    bool indexingV2 = false;
    int indexingResult = shouldUseIndexingV2(static_cast<unsigned long>(bag->GetTarnholdID()),
                                             static_cast<int>(bag->GetAppID()), indexingV2);
    if (indexingResult != 0) {
        ZTLOG(LOG_INFO, "Failed to check indexing version, assuming V1. Error [%d]", indexingResult);
    }
    bag->Write(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingV2 ? 2 : 1);

    bool followMountPoints = false;
    EvBkpTask task(static_cast<unsigned long long>(bag->GetJobID()), 0, nullptr);
    if (task.getOptionBool(EVTASK_OPTION_FOLLOW_MOUNT_POINTS, followMountPoints, nullptr) != 0) {
        ZTLOG(LOG_ERROR, "Failed to get Follow MountPoint option state");
    }
    ZTLOG(LOG_INFO, "Follow MountPoint option [%s]", followMountPoints ? "ENABLED" : "DISABLED");
    bag->Write(ZTPYMSnapJobConfig::idJobOptionFollowMountPoints, followMountPoints);

    unsigned long proxyClientId = 0;
    if (subclient->getSnapProxy(proxyClientId, nullptr) != 0) {
        ZTLOG(LOG_INFO, "Error getting snap proxy host id.");
    }
    bag->Write(ZTPYMSnapJobConfig::idJobInfoSnapProxyClientID, static_cast<unsigned long long>(proxyClientId));

    bag->SetCreateFilterFile(true);

    if (bag->IsSkipCatalog()) {
        bag->SetCreateChangeJournalInfoFile(true);
    }
    ZTPlatformInfo settings;
    unsigned long createCJInfoFile = 0;
    if (settings.getNumber(kAgentSection, "nCreateCJInfoFile", &createCJInfoFile) != 0) {
        ZTLOG(LOG_INFO, "Found CJInfoFile reg key override.");
        bag->SetCreateChangeJournalInfoFile(true);
    }

    if (bag->GetBackupType() == 4 && bag->IsAfterSynth()) {
        bag->SetDiffAfterSynthFull(true);
    }

    bool virtualClient = false;
    ClientProperties clientProperties(static_cast<unsigned long>(bag->GetClientID()));
    int virtualResult = clientProperties.isVirtualClient(virtualClient, nullptr);
    if (virtualResult != 0) {
        ZTLOG(LOG_ERROR, "Failed to get Virtual client property, error=%d", virtualResult);
    }
    bag->SetClusterVirtualClient(virtualClient);

    if (bag->GetBackupType() != 1 &&
        (bag->GetLastFullJobId() == 0 || bag->GetLastIncJobId() == 0 || bag->GetLastSynthFullJobId() == 0)) {
        CYqError previous = PopulatePreviousJobIDs();
        if (previous.IsError()) {
            ZTLOG(LOG_ERROR, "Error in populating previous job id's, error=%s", previous.AsString().c_str());
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::GetSnapEngineType(unsigned long& engine)
{
    ZTLOG_TRACE_IN();
    if (m_ptrJobBag->m_pSubclient == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }
    ZTPlatformInfo settings;
    unsigned long configured = 0;
    if (settings.getNumber(kAgentSection, "nSnapEngine", &configured) != 0) {
        ZTLOG(LOG_INFO, "Found snap engine type reg key override [%lu].", configured);
        engine = configured;
        return CYqError::Success();
    }
    if (m_ptrJobBag->m_pSubclient->getSnapEngine(engine, nullptr) != 0) {
        engine = 0;
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get the snap engine type option from the DB.");
    }
    return CYqError::Success();
}

bool CsFileSystemSnapshotBase::GetDataClassifierOption()
{
    ZTLOG_TRACE_IN();
    Subclient* subclient = m_ptrJobBag->m_pSubclient;
    if (subclient == nullptr) {
        ZTLOG(LOG_INFO, "Subclient object is null.");
        return false;
    }
    bool useDC = false;
    int result = subclient->isUseDCforBackup(useDC, nullptr);
    if (result != 0) {
        ZTLOG(LOG_INFO, "Error [%d] returned from isUseDCforBackup.", result);
        return false;
    }
    m_ptrJobBag->SetUseDataClassifier(useDC);
    ZTLOG(LOG_INFO, "%s", useDC ? "Enabling data classifier option." : "Data classifier NOT enabled.");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Job results directory

CYqError CsFileSystemSnapshotBase::GetFileSystemJobResultsPath(std::string& path, JobResultsPathType kind)
{
    ZTLOG_TRACE_IN();
    path = m_ptrJobBag->GetJobResultsDir();
    if (!path.empty()) {
        return CYqError::Success();
    }

    ZTPI_ApplicationAgentBase agent(1);
    agent.setFocus(ZTPI_Focus::getFocus().c_str());
    const char* base = nullptr;
    if (agent.invalidZTPlatform() == 0) {
        base = agent.getJobResultsDirectory(ZTPI_Focus::getFocusClientName(true).c_str());
    }
    if (base == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Error [0x%lx] obtaining location of staging directory.",
                                     static_cast<unsigned long>(agent.getLastError()));
    }
    // Every file of the job goes below this folder: a relative base would put them into the
    // process's working directory.
    if (*base != '/') {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                     "Job results base directory [%s] is not an absolute path.", base);
    }

    std::string working = base;
    if (kind == ZTFSS_JOB_RESULTS_PATH_APPLICATION) {
        FXPath::Append(working, FXString::Format("%llu", ztcast::llu(m_ptrJobBag->GetTarnholdID())), 0);
        FXPath::Append(working, FXString::Format("%llu", ztcast::llu(m_ptrJobBag->GetAppID())), 0);
        if (m_ptrJobBag->IsRunAnalytics()) {
            FXPath::Append(working, "Analytics", 0);
        }
        // Created for the owner only; a folder that cannot be made is reported by the first
        // writer of a file in it.
        CYqError created = FXFolder::CreateFoldersIteratively(working, nullptr);
        if (created.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to create job results directory [%s]: %s", working.c_str(),
                  created.AsString().c_str());
        }
    } else {
        FXPath::Append(working, "ZT_JobResults", 0);
        FXPath::Append(working, FXString::Format("%u", 2u), 0);
        FXPath::Append(working, "0", 0);
        FXPath::Append(working, FXString::Format("%lld", m_ptrJobBag->GetJobID()), 0);
    }

    path = working;
    m_ptrJobBag->SetJobResultsDir(working);
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Plugin hooks and performance statistics

CYqError CsFileSystemSnapshotBase::InitializePlugins()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->PassBag(m_ptrJobBag, m_ptrSnapBag);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = m_ptrPluginSequencer->AddEligibleItems();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = m_ptrPluginSequencer->Initialize();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginPreSnap()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->PreSnap();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginMidSnap()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->MidSnap();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginPostSnap()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->PostSnap();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PluginFinalize()
{
    ZTLOG_TRACE_IN();
    CYqError result = m_ptrPluginSequencer->Finalize();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::PrintPerformanceStatistics()
{
    ZTLOG(LOG_DETAIL, "Trace in");
    if (!m_ptrJobBag || m_ptrJobBag->m_PerfCounters.empty()) {
        return CYqError::Success();
    }
    ZTLOG(LOG_INFO, "%s", kStarLine);
    for (const boost::shared_ptr<CAverageCounter>& counter : m_ptrJobBag->m_PerfCounters) {
        if (!counter) {
            continue;
        }
        counter->PrintStatistics();
        counter->Reset();
    }
    ZTLOG(LOG_INFO, "%s", kStarLine);
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Previous snapshot jobs

CYqError CsFileSystemSnapshotBase::PopulatePreviousJobIDs()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (bag.GetBackupType() == 1) {
        ZTLOG(LOG_TRACE, "Current job is FULL, no prior job id's to populate.");
        return CYqError::Success();
    }

    const unsigned long long currentJobId = static_cast<unsigned long long>(bag.GetJobID());
    const unsigned long appId = static_cast<uint32_t>(bag.GetAppID());
    ArMgrClientAPI archiveManager;

    GetJobListByAppIdArgsCC_t jobsArgs;
    jobsArgs.appId = appId;
    GetJobListByAppIdRetCC_t jobs;
    int result = archiveManager.getJobListByAppId(&jobsArgs, &jobs);
    if (result != 0 || jobs.jobs.empty()) {
        ZTLOG(LOG_ERROR, "Failed to get job ids or there are no jobs for AppId[%lu]. getJobListByAppId error [%d]",
              appId, result);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoPreviousJob);
    }
    ZTLOG(LOG_VERBOSE, "Got [%d] number of jobs for AppId [%lu]", static_cast<int>(jobs.jobs.size()), appId);

    GetArchFileListForJobListArgsCC_t filesArgs;
    for (const JobIdListEl_t& job : jobs.jobs) {
        if (job.jobId != 0 && job.jobId < currentJobId) {
            filesArgs.jobIds.push_back(job.jobId);
        }
    }
    filesArgs.tarnholdId = static_cast<uint32_t>(bag.GetTarnholdID());
    filesArgs.fileTypes.push_back(1);
    std::vector<GetArchFileListForJobRetCC_t> files;
    result = archiveManager.getArchFileListForJobList(&filesArgs, &files);
    if (result != 0 || files.empty()) {
        ZTLOG(LOG_ERROR,
              "Failed to get archive file details or there are no archive files for given jobs. "
              "getArchFileListForJobList error [%d]",
              result);
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoPreviousJob);
    }
    ZTLOG(LOG_DETAIL, "Found [%d] archive files for [%d] number of jobs.", static_cast<int>(files.size()),
          static_cast<int>(jobs.jobs.size()));

    std::stable_sort(files.begin(), files.end(), funcArchFileCreationTimeSort);

    // Newest first; the newest full snapshot ends the walk, so what is found is newer than it.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (file->jobId >= currentJobId || !file->isSnapshot) {
            continue;
        }
        const char* isSnap = file->isSnapshot ? "TRUE" : "FALSE";
        if (file->backupType == 1) {
            if (bag.GetLastFullJobId() == 0) {
                bag.SetLastFullJobId(static_cast<longlong_t>(file->jobId));
                ZTLOG(LOG_INFO, "Found prev FULL job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
                      file->jobId, file->archFileId, file->backupType, file->fileType, isSnap);
            }
            break;
        }
        if (file->backupType == 2 && bag.GetLastIncJobId() == 0) {
            bag.SetLastIncJobId(static_cast<longlong_t>(file->jobId));
            ZTLOG(LOG_INFO, "Found prev INC job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
                  file->jobId, file->archFileId, file->backupType, file->fileType, isSnap);
        } else if (file->backupType == 0x40 && bag.GetLastSynthFullJobId() == 0) {
            bag.SetLastSynthFullJobId(static_cast<longlong_t>(file->jobId));
            ZTLOG(LOG_INFO, "Found prev SYNTH FULL job[%llu], archive[%lu] backupType[%lu] fileType[%lu] IsSnap[%s].",
                  file->jobId, file->archFileId, file->backupType, file->fileType, isSnap);
        }
    }

    if (bag.GetLastSynthFullJobId() == 0) {
        ZTLOG(LOG_INFO, "No previous synth full backup found for AppId [%lld].", bag.GetAppID());
    }
    if (bag.GetLastIncJobId() == 0) {
        ZTLOG(LOG_INFO, "No previous inc backup found for AppId [%lld].", bag.GetAppID());
    }
    if (bag.GetLastFullJobId() == 0) {
        ZTLOG(LOG_ERROR, "Unable to locate last full backup for AppId [%lld].", bag.GetAppID());
        return FXErrorUtil::ErrorWin32(FXLOC, kErrorNoPreviousJob);
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Content steps. The query of the subclient's lines and filters, the derivation of the backup
// content under the filters and the System State detection are in
// CsFileSystemSnapshotBaseContent.cpp; the filter file, the subclient properties file and the
// index-cache download each have a source of their own beside this one.

CYqError CsFileSystemSnapshotBase::RetrieveSubclientContent()
{
    ZTLOG_TRACE_IN();
    CYqError result = QuerySubclientContent();
    if (!result.IsError()) {
        result = ValidateSubclientContent();
    }
    if (!result.IsError()) {
        result = BuildBackupContent();
    }
    if (!result.IsError()) {
        result = ValidateBackupContent();
    }
    if (!result.IsError()) {
        result = GetSystemStateOptionFromContent();
    }
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::ValidateSubclientContent()
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::ValidateBackupContent()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::GetContentPreprocessor(boost::shared_ptr<CContentPreprocessor>&)
{
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateSnapContentObject()
{
    ZTLOG_TRACE_IN();
    CsSnapContentFactory factory;
    CsSnapContentPtr subclientContent = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
    if (!subclientContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
    }
    m_ptrJobBag->m_ptrSubclientContent = subclientContent;
    CsSnapContentPtr backupContent = factory.GetSnapContentObjAuto(CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM);
    if (!backupContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
    }
    m_ptrJobBag->m_ptrBackupContent = backupContent;
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateSnapContentFilterObject()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    boost::shared_ptr<CsSnapContent>* lists[] = {
        &bag.m_ptrFilterNoDirs,   &bag.m_ptrFilterYesDirsNoPrune, &bag.m_ptrFilterNoDirsPrune,
        &bag.m_ptrFilterNoFiles,  &bag.m_ptrFilterYesFiles,       &bag.m_ptrFilterReserved,
        &bag.m_ptrFilterExtraExclude,
    };
    CsSnapContentFactory factory;
    for (boost::shared_ptr<CsSnapContent>* list : lists) {
        CsSnapContentPtr made = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
        if (!made) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
        }
        *list = made;
    }
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Index cache and change-journal hooks. The framework's hooks do nothing; backup classes that
// keep change-journal state replace them.

CYqError CsFileSystemSnapshotBase::DoesPrevBackupStateFileBelongToJobId(const std::string&, long long)
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::CreateChangeJournalInfoFile()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::FormPrevChangeJournalInfoFileName(std::string&, long long&)
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

// ---------------------------------------------------------------------------------------------
// Utilities

CYqError CsFileSystemSnapshotBase::AddLocalVolumes()
{
    ZTLOG_TRACE_IN();
    // No class of this family runs on a cluster, so the local volumes are the non-cluster ones.
    CYqError result = AddNonClusterVolumes();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::AddClusterVirtualVolumes()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::AddNonClusterVolumes()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

void CsFileSystemSnapshotBase::CopyVector(std::vector<std::string>& destination,
                                          const std::vector<std::string>& source)
{
    if (&destination == &source) {
        return;
    }
    destination.clear();
    AppendVector(destination, source);
}

void CsFileSystemSnapshotBase::AppendVector(std::vector<std::string>& destination,
                                            const std::vector<std::string>& source)
{
    // A copy first, so that appending a vector to itself doubles it instead of reading freed
    // storage.
    std::vector<std::string> copy(source);
    destination.insert(destination.end(), copy.begin(), copy.end());
}

void CsFileSystemSnapshotBase::AppendMetadataMap(std::map<std::string, std::string>& destination,
                                                 const std::map<std::string, std::string>& source)
{
    for (const auto& entry : source) {
        destination[entry.first] = entry.second;
    }
}

void CsFileSystemSnapshotBase::CopyVectorToMetadataMap(std::map<std::string, std::string>& map,
                                                       const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        map[path] = "Snap";
    }
}

void CsFileSystemSnapshotBase::CopyMetadataMapToVector(std::vector<std::string>& paths,
                                                       const std::map<std::string, std::string>& map)
{
    paths.clear();
    for (const auto& entry : map) {
        paths.push_back(entry.first);
    }
}

void CsFileSystemSnapshotBase::PrintVector(const char* title, const std::vector<std::string>& strings)
{
    ZTLOG(LOG_INFO, "%s", title != nullptr ? title : "");
    for (const std::string& text : strings) {
        ZTLOG(LOG_INFO, " '%s'", text.c_str());
    }
}

bool CsFileSystemSnapshotBase::PathContainsMountPoint(std::string& path, std::string&)
{
    ZTLOG_TRACE_IN();
    if (path.empty()) {
        ZTLOG(LOG_INFO, "Invalid input.");
    }
    return false;
}

bool CsFileSystemSnapshotBase::ParseUNCPath(const std::string& path, std::string& server, std::string& share,
                                            std::string& rest)
{
    server.clear();
    share.clear();
    rest.clear();
    if (path.empty()) {
        ZTLOG(LOG_INFO, "Invalid input parameter: [%s]", "EMPTY");
        return false;
    }
    size_t serverStart = path.compare(1, 7, "UNC-NT_") == 0 && path.size() >= 8 ? 8 : 2;
    if (path.size() < serverStart) {
        return false;
    }
    size_t serverEnd = path.find('\\', serverStart);
    if (serverEnd == std::string::npos) {
        return false;
    }
    server = path.substr(serverStart, serverEnd - serverStart);
    size_t shareStart = serverEnd + 1;
    size_t shareEnd = path.find('\\', shareStart);
    if (shareEnd == std::string::npos) {
        share = path.substr(shareStart);
    } else {
        share = path.substr(shareStart, shareEnd - shareStart);
        rest = path.substr(shareEnd + 1);
    }
    return !server.empty() && !share.empty();
}

bool CsFileSystemSnapshotBase::IsUncPath(const std::string& path)
{
    return CsSnapItem::IsUncPath(path);
}

CYqError CsFileSystemSnapshotBase::GetFilesNoRecurse(std::string& directory, std::string&,
                                                     std::vector<std::string>&)
{
    ZTLOG_TRACE_IN();
    ZTLOG(LOG_INFO, "Removing files in %s", directory.c_str());
    // This walk deletes what it finds: it never starts from nothing, from the root, or from a
    // path that leads to the root.
    char resolved[PATH_MAX];
    if (directory.empty() || directory.find_first_not_of('/') == std::string::npos ||
        (realpath(directory.c_str(), resolved) != nullptr && strcmp(resolved, "/") == 0)) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Refusing to remove the files of directory [%s].",
                                     directory.c_str());
    }
    CYqError result = CYqDirectory::Walk(directory.c_str(), nullptr, 0, false, DirectoryWalker);
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::DirectoryWalker(const char* directory, const char* name, bool isDirectory, void*)
{
    std::string path = CYqPath::Append(directory, name);
    if (isDirectory) {
        // Not recursive: a subdirectory that still holds something stops the walk.
        CYqError result = CYqDirectory::Remove(path.c_str(), false, false);
        return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
    }
    if (CYqUTFOSAPI::remove(path.c_str()) != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to remove file [%s]", path.c_str());
    }
    return CYqError::Success();
}
