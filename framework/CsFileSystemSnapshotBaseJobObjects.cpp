// The job's platform objects and job-manager connections.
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
#include "platform/management/AppType.h"
#include "platform/archive/ArMgrClientAPI.h"
#include "platform/management/BackupSet.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/os/CYqDirectory.h"
#include "platform/os/CYqPath.h"
#include "platform/os/CYqUTFOSAPI.h"
#include "platform/management/ClientProperties.h"
#include "platform/jobmanager/EvBkpTask.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFolder.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/index/StoreResults.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTPI_ApplicationAgentBase.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_Frellick.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/shouldUseIndexingV2.h"

namespace {
// The platform's constants for a backup job's two job-manager connections.
const int kBkpJobClientType = 1;
const ControlFlags kJobCtrlFlags = 1;
const ZTS_PLATFORMTYPE kJobManagerPlatform = 4;
}  // namespace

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
    // The type id reaches the next phase (" -appType") and chooses how the job is run; 0 is no
    // type at all, so a read that gave it fails the step instead of passing it on.
    const long long appTypeId = bag.m_pAppType->getAppTypeId();
    if (appTypeId == 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get application type id.");
    }
    // Left unwritten, the type would read as 0 in every later step, the same as no type.
    CYqError written = bag.Write(ZTPYMSnapJobConfig::idJobInfoAppTypeID, appTypeId);
    if (written.IsError()) {
        return written.Push(FXLOC, "Failed to keep the application type id [%lld] of the job", appTypeId);
    }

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

    // Without its job-failed list, a job would drop the paths it failed to back up with only a
    // log line: no list, no job.
    StoreResults* jobResults =
        new (std::nothrow) StoreResults(static_cast<unsigned int>(tarnholdId), jobId, true, nullptr);
    if (jobResults == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate for Job results.");
    }
    if (bag.m_pJobResults != nullptr) {
        // The bag owns its writer; a second run of this step must not leak the first one.
        bag.m_pJobResults->closeFile();
        delete bag.m_pJobResults;
    }
    bag.m_pJobResults = jobResults;
    if (int error = jobResults->openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true)) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open the job-failed list below [%s]",
                                       StoreResults::BaseDirectory().c_str());
    }

    bool defaultBackupSet = false;
    bag.m_pBackupSet->isDefaultBackupSet(defaultBackupSet, nullptr);
    bag.Write(ZTPYMSnapJobConfig::idJobOptionDefaultBackupSet, defaultBackupSet);
    return CYqError::Success();
}
