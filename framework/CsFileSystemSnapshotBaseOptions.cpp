// The job's options, its snapshot engine and its results directory.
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
#include "platform/management/ZTManagementStore.h"
#include "platform/jobmanager/EvBkpTask.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFolder.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"
#include "platform/index/StoreResults.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTPI_ApplicationAgentBase.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_Frellick.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/shouldUseIndexingV2.h"

namespace {
// The settings section that both RetrieveJobOptions and GetSnapEngineType search for their
// override keys.
const char* const kAgentSection = "FileSystemAgent";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Job options

CYqError CsFileSystemSnapshotBase::RetrieveJobOptions()
{
    ZTLOG_TRACE_IN();
    // Each option read here is written into the bag, where later steps read it. Most failed reads
    // are only logged and fall back to a default. The method ends with an error in only a few
    // cases: a missing subclient, a failed or zero engine type, a failed write of that engine
    // type, and a failed follow-mount-points read.
    CsJobBagPtr bag = GetBag();
    Subclient* subclient = bag->m_pSubclient;
    if (subclient == nullptr) {
        // The job-objects step guarantees a subclient; a caller that skipped it gets an error.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }

    bool defaultSubclient = false;
    // If the check fails, the subclient is treated as non-default, and the flag is still written,
    // so the key always exists in the bag.
    if (subclient->isDefaultSubclient(defaultSubclient, nullptr) == 0) {
        ZTLOG(LOG_INFO, "Default subclient = [%s]", defaultSubclient ? "true" : "false");
    } else {
        ZTLOG(LOG_ERROR, "Default subclient check failed.");
        defaultSubclient = false;
    }
    bag->Write(ZTPYMSnapJobConfig::idJobOptionDefaultSubclient, defaultSubclient);

    std::string subclientName;
    // A name that cannot be read is written as an empty string, so later readers find the key
    // rather than an error.
    if (subclient->getName(subclientName, nullptr) != 0) {
        ZTLOG(LOG_INFO, "Error getting subclient name.");
        subclientName.clear();
    }
    bag->Write(ZTPYMSnapJobConfig::idJobInfoSubclientName, subclientName);

    unsigned long engine = 0;
    // An override in the settings section takes precedence over the subclient's database option;
    // see GetSnapEngineType.
    CYqError result = GetSnapEngineType(engine);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // An override set to 0 comes back as success with engine 0. It is rejected here in the same
    // way as an engine the subclient never had.
    if (engine == 0) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid snap engine type.");
    }
    ZTLOG(LOG_INFO, "Engine Type for SNAP backup is set to %lu", engine);
    // Left unwritten, the engine would read as 0, which is no engine: every step that chooses by
    // the engine would take the plain way (an array engine's option 40, NAS index and array check
    // would all be skipped).
    result = bag->SetSnapEngineType(static_cast<longlong_t>(engine));
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to keep the snap engine type [%lu] of the job", engine);
    }
    // Only the engine values 0x30 and 1 turn the software provider on. Every other nonzero value
    // turns it off.
    bag->SetUseSoftwareProvider(engine == 0x30 || engine == 1);

    // On failure, SetUseDataClassifier is never called, so the bag's data-classifier flag keeps
    // whatever value it already had.
    if (!GetDataClassifierOption()) {
        ZTLOG(LOG_INFO, "Error checking data classifier option.");
    }

    bool indexingV2 = false;
    // The Tarnhold and app IDs are narrowed to the types that shouldUseIndexingV2 takes.
    int indexingResult = shouldUseIndexingV2(static_cast<unsigned long>(bag->GetTarnholdID()),
                                             static_cast<int>(bag->GetAppID()), indexingV2);
    if (indexingResult != 0) {
        ZTLOG(LOG_INFO, "Failed to check indexing version, assuming V1. Error [%d]", indexingResult);
    }
    // Version 2 is written only when the flag came back true. The flag starts false, so a failed
    // check that leaves it untouched writes version 1.
    bag->Write(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingV2 ? 2 : 1);

    bool followMountPoints = false;
    // The task is looked up by this job's ID, so the option read is the one set for this job.
    EvBkpTask task(static_cast<unsigned long long>(bag->GetJobID()), 0, nullptr);
    // The option decides whether nested mounts are backed up: a task without it means "off", but a
    // read that failed must not quietly leave their data out.
    int followResult = task.getOptionBool(EVTASK_OPTION_FOLLOW_MOUNT_POINTS, followMountPoints, nullptr);
    if (followResult == ZTMGMT_PROPERTY_NOT_SET) {
        followMountPoints = false;
    } else if (followResult != 0) {
        ZTLOG(LOG_ERROR, "Failed to get Follow MountPoint option state");
        return FXErrorUtil::ErrorInt(FXLOC, followResult, "Failed to get Follow MountPoint option state");
    }
    ZTLOG(LOG_INFO, "Follow MountPoint option [%s]", followMountPoints ? "ENABLED" : "DISABLED");
    bag->Write(ZTPYMSnapJobConfig::idJobOptionFollowMountPoints, followMountPoints);

    unsigned long proxyClientId = 0;
    // If the lookup fails, the ID stays 0, and 0 is written as the proxy client ID.
    if (subclient->getSnapProxy(proxyClientId, nullptr) != 0) {
        ZTLOG(LOG_INFO, "Error getting snap proxy host id.");
    }
    bag->Write(ZTPYMSnapJobConfig::idJobInfoSnapProxyClientID, static_cast<unsigned long long>(proxyClientId));

    // The filter file is requested for every job, whatever the options above returned.
    bag->SetCreateFilterFile(true);

    if (bag->IsSkipCatalog()) {
        bag->SetCreateChangeJournalInfoFile(true);
    }
    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long createCJInfoFile = 0;
    // Only the presence of the key matters. The number read into createCJInfoFile is never looked
    // at, so even a value of 0 turns the change-journal info file on.
    if (settings.getNumber(kAgentSection, "nCreateCJInfoFile", &createCJInfoFile) != 0) {
        ZTLOG(LOG_INFO, "Found CJInfoFile reg key override.");
        bag->SetCreateChangeJournalInfoFile(true);
    }

    // Only backup type 4, when the bag reports IsAfterSynth, is marked as a differential after a
    // synthetic full.
    if (bag->GetBackupType() == 4 && bag->IsAfterSynth()) {
        bag->SetDiffAfterSynthFull(true);
    }

    bool virtualClient = false;
    ClientProperties clientProperties(static_cast<unsigned long>(bag->GetClientID()));
    // If the property read fails, the flag is written as whatever isVirtualClient left in it,
    // which starts false.
    int virtualResult = clientProperties.isVirtualClient(virtualClient, nullptr);
    if (virtualResult != 0) {
        ZTLOG(LOG_ERROR, "Failed to get Virtual client property, error=%d", virtualResult);
    }
    bag->SetClusterVirtualClient(virtualClient);

    // For any backup type other than 1, a single missing previous ID triggers the lookup. For
    // example, last full 120, last incremental 0 and last synthetic full 118 reach
    // PopulatePreviousJobIDs. A failure there is only logged and the job goes on.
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
    // The subclient is checked before the override, so even a job run with an override needs a
    // subclient.
    if (m_ptrJobBag->m_pSubclient == nullptr) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }
    ZTPlatformInfo settings;
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long configured = 0;
    // Per the log line, a nonzero return from getNumber means the key was found. The override is
    // returned without consulting the database.
    if (settings.getNumber(kAgentSection, "nSnapEngine", &configured) != 0) {
        ZTLOG(LOG_INFO, "Found snap engine type reg key override [%lu].", configured);
        engine = configured;
        return CYqError::Success();
    }
    if (m_ptrJobBag->m_pSubclient->getSnapEngine(engine, nullptr) != 0) {
        // The engine is reset to 0, so the caller never works with a value left half-set by the
        // failed call.
        engine = 0;
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to get the snap engine type option from the DB.");
    }
    return CYqError::Success();
}

bool CsFileSystemSnapshotBase::GetDataClassifierOption()
{
    ZTLOG_TRACE_IN();
    // Returns true only when the option was read. The bag's flag is written only in that case.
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

CYqError CsFileSystemSnapshotBase::ReadJobNumber(const char* key, long long& value)
{
    // The call is qualified with CBag, so the base class's Read runs even if CsJobBag declares its
    // own Read.
    CYqError read = m_ptrJobBag->CBag::Read(key, value);
    if (read.IsError()) {
        return read.Push(FXLOC, "Failed to read [%s] from the job bag.", key);
    }
    return CYqError::Success();
}

CYqError CsFileSystemSnapshotBase::GetFileSystemJobResultsPath(std::string& path, JobResultsPathType kind)
{
    ZTLOG_TRACE_IN();
    // Once a directory is stored in the bag, it is returned for either kind. The kind of the first
    // successful call therefore decides the path for every later call.
    path = m_ptrJobBag->GetJobResultsDir();
    if (!path.empty()) {
        return CYqError::Success();
    }

    ZTPI_ApplicationAgentBase agent(1);
    agent.setFocus(ZTPI_Focus::getFocus().c_str());
    const char* base = nullptr;
    // The base directory is asked for only when the platform reports itself valid. Otherwise base
    // stays null and the error below reports the agent's last error.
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
    // The app ID is read only if the Tarnhold ID read succeeded. For example, base /opt/jr with
    // Tarnhold ID 7 and app ID 12 gives /opt/jr/7/12, or /opt/jr/7/12/Analytics when analytics
    // runs.
    if (kind == ZTFSS_JOB_RESULTS_PATH_APPLICATION) {
        long long tarnholdId = 0;
        long long appId = 0;
        CYqError read = ReadJobNumber(ZTPYMSnapJobConfig::idJobInfoTarnholdID, tarnholdId);
        if (!read.IsError()) {
            read = ReadJobNumber(ZTPYMSnapJobConfig::idJobInfoAppID, appId);
        }
        if (read.IsError()) {
            return read.Push(FXLOC);
        }
        FXPath::Append(working, FXString::Format("%llu", ztcast::llu(tarnholdId)), 0);
        FXPath::Append(working, FXString::Format("%llu", ztcast::llu(appId)), 0);
        if (m_ptrJobBag->IsRunAnalytics()) {
            FXPath::Append(working, "Analytics", 0);
        }
        // Created for the owner only, walking every folder without following a link, so that no
        // one can move the job's files elsewhere; a folder that cannot be made (or is refused) is
        // reported by the first writer of a file in it.
        if (int error = PrivateFile::MakeFolders(working)) {
            // A failure to create the folders is only logged. The path is still returned and
            // stored.
            ZTLOG(LOG_ERROR, "Failed to create job results directory [%s]: %s", working.c_str(), strerror(error));
        }
    } else {
        // This branch builds the path without creating any folder. For example, job ID 4711 under
        // /opt/jr gives /opt/jr/ZT_JobResults/2/0/4711.
        long long jobId = 0;
        CYqError read = ReadJobNumber(ZTPYMSnapJobConfig::idJobInfoJobID, jobId);
        if (read.IsError()) {
            return read.Push(FXLOC);
        }
        FXPath::Append(working, "ZT_JobResults", 0);
        FXPath::Append(working, FXString::Format("%u", 2u), 0);
        FXPath::Append(working, "0", 0);
        FXPath::Append(working, FXString::Format("%lld", jobId), 0);
    }

    path = working;
    // The path is stored in the bag, so later calls return it at once from the check at the top.
    m_ptrJobBag->SetJobResultsDir(working);
    return CYqError::Success();
}
