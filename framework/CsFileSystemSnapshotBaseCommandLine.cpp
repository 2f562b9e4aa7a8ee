// The job's command line: every option the host passes, parsed into the job bag.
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
const char* const kJobTokenOption = "-jt";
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
