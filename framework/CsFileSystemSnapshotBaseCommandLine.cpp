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
#include "framework/CsCommandLineMask.h"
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
#include "platform/core/FXIdReader.h"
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
// Reads a number the way the C library's readers do (leading blanks skipped, the leading digits
// taken, text after them ignored, no digits reading as 0), except that a number too large for
// its type is refused rather than wrapped or saturated into another id. This lenient reading is
// kept for the numbers only the job reads: the job id ("-j"), the reference times ("-r",
// "-pcr") and the ids of earlier jobs and of the copy ("-pcj", "-lf", "-li", "-ls", "-copyId").
// The application ids of "-a"/"-n" are read by FXIdReader, as the backup factory reads them.
bool ReadNumber(const char* text, bool allowNegative, unsigned long long maxMagnitude, bool& negative,
                unsigned long long& magnitude)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    if (negative && !allowNegative) {
        return false;
    }
    unsigned long long number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned int digit = static_cast<unsigned int>(*text - '0');
        if (number > (maxMagnitude - digit) / 10) {
            return false;
        }
        number = number * 10 + digit;
    }
    magnitude = number;
    return true;
}

// An id: never negative, no larger than max.
bool ReadDecimal(const std::string& text, unsigned long long max, unsigned long long& value)
{
    bool negative = false;
    return ReadNumber(text.c_str(), false, max, negative, value);
}

// A signed number that fits in long long, such as a time.
bool ReadSignedDecimal(const std::string& text, long long& value)
{
    bool negative = false;
    unsigned long long magnitude = 0;
    // The magnitude of the most negative number is one more than the largest positive one.
    if (!ReadNumber(text.c_str(), true, static_cast<unsigned long long>(LLONG_MAX) + 1, negative, magnitude) ||
        (!negative && magnitude > static_cast<unsigned long long>(LLONG_MAX))) {
        return false;
    }
    value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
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
    // The token may come again anywhere, as a stray argument or inside one, before or after its
    // "-jt": every argument is logged through the mask of all of them.
    const CsCommandLineMask loggable(argc, argv);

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
            // Left unwritten, the option would read as a cataloged job: the job's index would go
            // unsent while the next phase skips the catalog.
            CYqError written = bag.SetSkipCatalog(true);
            if (!written.IsError()) {
                written = bag.SetGlancepath(true);
            }
            if (written.IsError()) {
                return written.Push(FXLOC, "Failed to keep the skip-catalog option \"-sc\"");
            }
            ZTLOG(LOG_INFO, "Skip catalog ENABLED");
            continue;
        }
        if (option == "-aftersynth") {
            bag.SetAfterSynth(true);
            continue;
        }
        // The backup factory reads these before the object exists ("-amr" makes a NAS share job,
        // "-command" utility mode): the job has nothing to store for them, but they are the
        // host's own options, not strays to report as errors.
        if (option == "-amr" || option == "-command") {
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
            ZTLOG(LOG_ERROR, "Unrecognized command line option #%d '%s'", i, loggable.Argument(i).c_str());
            continue;
        }
        if (++i == argc) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", valueOption->missing);
        }
        const char* value = argv[i] != nullptr ? argv[i] : "";

        // Ids that do not fit their type are refused, never cut to another job's or
        // application's id.
        const CYqError refused = FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", valueOption->missing);
        unsigned long long id = 0;
        long long signedValue = 0;
        switch (valueOption->target) {
        case kIds: {
            // Both ids are kept as int; pieces after the second are ignored.
            FXIdReader::ApplicationIds ids;
            CYqError read = FXIdReader::ReadApplicationIds(value, ids);
            if (read.IsError()) {
                return read.Push(FXLOC);
            }
            bag.Write(ZTPYMSnapJobConfig::idJobInfoTarnholdID, static_cast<int>(ids.tarnholdId));
            if (ids.hasAppId) {
                bag.Write(ZTPYMSnapJobConfig::idJobInfoAppID, static_cast<int>(ids.appId));
            }
            break;
        }
        case kJobId: {
            if (!ReadDecimal(value, LLONG_MAX, id)) {
                return refused;
            }
            long long jobId = static_cast<long long>(id);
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
            if (!ReadSignedDecimal(value, signedValue)) {
                return refused;
            }
            bag.SetJobRefTime(signedValue);
            break;
        case kIndexOverride:
            bag.Write(ZTPYMSnapJobConfig::idJobOptionIndexOverride, atoi(value));
            break;
        case kPrevCatalogJobId:
        case kLastFull:
        case kLastInc:
        case kLastSynthFull:
        case kCopyId: {
            if (!ReadDecimal(value, LLONG_MAX, id)) {
                return refused;
            }
            long long number = static_cast<long long>(id);
            CYqError (CsJobBag::*set)(longlong_t) =
                valueOption->target == kPrevCatalogJobId ? &CsJobBag::SetPrevCatalogJobId
                : valueOption->target == kLastFull       ? &CsJobBag::SetLastFullJobId
                : valueOption->target == kLastInc        ? &CsJobBag::SetLastIncJobId
                : valueOption->target == kLastSynthFull  ? &CsJobBag::SetLastSynthFullJobId
                                                         : &CsJobBag::SetCopyId;
            (bag.*set)(number);
            break;
        }
        case kPrevCatalogRefTime:
            if (!ReadSignedDecimal(value, signedValue)) {
                return refused;
            }
            bag.SetPrevCatalogJobRefTime(signedValue);
            break;
        case kAnalytics:
            bag.SetRunAnalytics(true);
            break;
        }
    }

    bag.SetCommandLineArgs(argc, argv);
    for (int i = 0; i < argc; ++i) {
        ZTLOG(LOG_INFO, "Args - [%s]", loggable.Argument(i).c_str());
    }
    return CYqError::Success();
}
