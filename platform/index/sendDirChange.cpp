/*
 * Implements the version-1 index-cache upload. sendDirChange copies every argument into a
 * ZTIndexDirChange and enters the call point. Upload then finds the job folder from the token and
 * ids, checks all paths, confirms the folder can be written, and copies each file to <job
 * folder>/<name>. The change is added to ZTIndexUploadStore with the result Upload gave. A
 * scripted failure returns before Upload runs and before anything is added to the store.
 */
#include "platform/index/sendDirChange.h"

#include <set>
#include <sys/stat.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/index/parseJobToken.h"
#include "platform/os/FXPath.h"

namespace {

// Checks every path before anything is copied; the names the files are kept under come back.
bool CheckPaths(const std::vector<std::string>& paths, std::vector<std::string>& names)
{
    // Names are compared across all paths, so /a/x.idx and /b/x.idx are refused together rather
    // than one copy replacing the other in the job folder.
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        std::string parent, name;
        FXPath::SplitParentPath(path, parent, name);
        struct stat st;
        // lstat reports a symbolic link as a link, so a link fails S_ISREG instead of being
        // followed to its target.
        if (path.empty() || path[0] != '/' || !ZTIndexStore::IsPlainName(name) ||
            ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ZTLOG(LOG_VERBOSE, "sendDirChange: [%s] is not an absolute path to a regular file", path.c_str());
            return false;
        }
        if (!seen.insert(name).second) {
            ZTLOG(LOG_VERBOSE, "sendDirChange: two files named [%s]", name.c_str());
            return false;
        }
        // names stays parallel to paths, index for index, and Upload pairs names[i] with
        // change.paths[i] on that basis.
        names.push_back(name);
    }
    return true;
}

int Upload(ZTIndexDirChange& change)
{
    unsigned long long first = 0, second = 0;
    // On success this fills change.jobId for the record. On failure jobId stays at 0, because
    // parseJobToken leaves its outputs untouched then.
    if (!parseJobToken(change.jobToken, change.jobId, first, second)) {
        ZTLOG(LOG_VERBOSE, "sendDirChange: the job token names no job");
        return -1;
    }
    std::string folder;
    CYqError result =
        ZTIndexStore::Instance().JobFolder(change.spoolward, change.tarnholdId, change.appId, change.jobId, folder);
    if (result.IsError()) {
        ZTLOG(LOG_VERBOSE, "sendDirChange: %s", result.AsString().c_str());
        return -1;
    }
    std::vector<std::string> names;
    // pathsNull is tested first because a null list arrives as an empty vector, which CheckPaths
    // would pass.
    if (change.pathsNull || !CheckPaths(change.paths, names)) {
        return -1;
    }
    // An empty list returns before OpenForWriting, so it creates no folders.
    if (names.empty()) {
        return 0;
    }
    // Nothing is copied into a folder of the index that cannot be written safely.
    auto_handle checked(-1);
    // OpenForWriting makes any missing folders and refuses a folder that breaks the ownership and
    // mode rules. The handle is not used for the copies.
    result = ZTIndexStore::Instance().OpenForWriting(folder, checked);
    if (result.IsError()) {
        ZTLOG(LOG_VERBOSE, "sendDirChange: %s", result.AsString().c_str());
        return -1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        std::string target = folder;
        FXPath::Append(target, names[i]);
        // A failed copy ends the loop, and the files copied before it remain.
        result = ZTIndexStore::CopyOut(change.paths[i], target);
        if (result.IsError()) {
            ZTLOG(LOG_VERBOSE, "sendDirChange: %s", result.AsString().c_str());
            return -1;
        }
    }
    return 0;
}

}  // namespace

int sendDirChange(unsigned int tarnholdId, unsigned int appId, int backupType, const char* jobToken,
                  const char* spoolwardName, const char* reserved6, char delimiter, bool incrementalImage,
                  bool option9, bool option10, bool option11, void* quitCheck, bool option13, unsigned int mask14,
                  int number15, std::vector<std::string>* paths, void* reserved17, int number18, bool option19,
                  Indexing::CreateIndexExtendedParameters* extendedParameters)
{
    ZTIndexDirChange change;
    change.tarnholdId = tarnholdId;
    change.appId = appId;
    change.backupType = backupType;
    // A null token becomes empty, which parseJobToken refuses, so Upload answers -1.
    change.jobToken = jobToken != nullptr ? jobToken : "";
    change.spoolward = spoolwardName != nullptr ? spoolwardName : "";
    change.reserved6Null = reserved6 == nullptr;
    change.delimiter = delimiter;
    change.incrementalImage = incrementalImage;
    change.option9 = option9;
    change.option10 = option10;
    change.option11 = option11;
    change.quitCheckNull = quitCheck == nullptr;
    change.option13 = option13;
    change.mask14 = mask14;
    change.number15 = number15;
    change.pathsNull = paths == nullptr;
    if (paths != nullptr) {
        change.paths = *paths;
    }
    change.reserved17Null = reserved17 == nullptr;
    change.number18 = number18;
    change.option19 = option19;
    // Only the pointer is kept; the parameters themselves are not copied.
    change.extendedParameters = extendedParameters;

    // The detail never carries the job token.
    std::string detail = FXString::Format("tarnholdId=%u appId=%u level=%d spoolward=%s paths=", tarnholdId, appId,
                                          backupType, change.spoolward.c_str());
    for (size_t i = 0; i < change.paths.size(); ++i) {
        // For paths {"/a/x", "/b/y"}, the detail ends in "paths=/a/x,/b/y".
        detail += (i ? "," : "") + change.paths[i];
    }
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter("sendDirChange", detail)) {
        // A code of -3 is returned as -3, and a code of 5 or 0 becomes -1.
        return failure->code < 0 ? static_cast<int>(failure->code) : -1;
    }
    change.result = Upload(change);
    ZTIndexUploadStore::Instance().AddDirChange(change);
    return change.result;
}
