/*
 * Copies named files out of the index cache of one application into a caller's folder, taking each
 * from the newest job that holds it. After the call point, the target folder and every wanted name
 * are checked before the store is touched; ZTIndexStore then gives the application's folder and
 * its jobs, newest first. All sources are found in a first pass and copied in a second, so a
 * missing name leaves the target untouched, and a failed copy unlinks what this call already
 * copied.
 */
#include "platform/index/GetIndexFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexStore.h"

int GetIndexFiles(const std::string& spoolwardName, unsigned int tarnholdId, unsigned int appId,
                  unsigned long long, unsigned long long, int, unsigned int, const std::string& targetFolder,
                  const std::vector<std::string>& wanted, void*)
{
    std::string detail = FXString::Format("spoolward=%s tarnholdId=%u appId=%u target=%s wanted=",
                                          spoolwardName.c_str(), tarnholdId, appId, targetFolder.c_str());
    for (size_t i = 0; i < wanted.size(); ++i) {
        detail += (i ? "," : "") + wanted[i];
    }
    // A scripted failure answers its own code (-1 in place of a scripted 0) before any argument
    // check, whatever the arguments are.
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("GetIndexFiles", detail)) {
        return failure->ResultCode(-1);
    }
    struct stat st;
    if (targetFolder.empty() || targetFolder[0] != '/' || ::stat(targetFolder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        ZTLOG(LOG_VERBOSE, "GetIndexFiles: target folder [%s] is not an absolute path to an existing folder",
              targetFolder.c_str());
        return ZT_WIN32_INVALID_PARAMETER;
    }
    for (const std::string& name : wanted) {
        if (!ZTIndexStore::IsPlainName(name)) {
            ZTLOG(LOG_VERBOSE, "GetIndexFiles: refused file name [%s]: a plain name is needed", name.c_str());
            return ZT_WIN32_INVALID_PARAMETER;
        }
    }
    // Checked after the names, so an empty list still needs a valid target folder; for example a
    // relative target with no names answers the invalid-parameter code, not 0.
    if (wanted.empty()) {
        return 0;
    }
    ZTIndexStore& store = ZTIndexStore::Instance();
    std::string applicationFolder;
    CYqError result = store.ApplicationFolder(spoolwardName, tarnholdId, appId, applicationFolder);
    if (result.IsError()) {
        ZTLOG(LOG_VERBOSE, "GetIndexFiles: %s", result.AsString().c_str());
        // A Spoolward name that is not plain keeps its invalid-parameter code; every other
        // failure, such as no index root, reads as file not found.
        return FXErrorUtil::IsWin32(result, ZT_WIN32_INVALID_PARAMETER) ? ZT_WIN32_INVALID_PARAMETER : ZT_WIN32_FILE_NOT_FOUND;
    }
    std::vector<unsigned long long> jobs = store.JobsOfApplication(applicationFolder);

    // Every source is found before anything is copied.
    std::vector<std::string> sources;
    for (const std::string& name : wanted) {
        std::string source;
        // jobs is sorted highest id first, so the first hit is the newest job's copy; lstat keeps
        // a link named like the file from counting.
        for (unsigned long long job : jobs) {
            std::string candidate = applicationFolder;
            FXPath::Append(candidate, FXString::Format("%llu", job));
            FXPath::Append(candidate, name);
            if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                source = candidate;
                break;
            }
        }
        if (source.empty()) {
            ZTLOG(LOG_VERBOSE, "GetIndexFiles: [%s] is not in the index cache of application [%u] on [%s]",
                  name.c_str(), appId, spoolwardName.c_str());
            return ZT_WIN32_FILE_NOT_FOUND;
        }
        sources.push_back(source);
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        std::string target = targetFolder;
        FXPath::Append(target, wanted[i]);
        result = ZTIndexStore::CopyOut(sources[i], target);
        if (result.IsError()) {
            ZTLOG(LOG_VERBOSE, "GetIndexFiles: %s", result.AsString().c_str());
            // A partial set must not pass for the job's: what this call copied goes again.
            for (size_t done = 0; done < i; ++done) {
                std::string copied = targetFolder;
                FXPath::Append(copied, wanted[done]);
                ::unlink(copied.c_str());
            }
            const FXErrorPrivate* details = result.Details();
            // The errno of a failed copy is passed through when positive; otherwise 5 is returned.
            return details && details->m_Code > 0 ? static_cast<int>(details->m_Code) : 5;
        }
    }
    return 0;
}
