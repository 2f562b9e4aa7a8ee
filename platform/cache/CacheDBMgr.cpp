/*
 * Recognises Cache database monikers by text alone, and keeps the job's instance records.
 * WriteCacheDBResourceFile serializes those records through the inherited CacheDBInstances
 * document into a new private file. Each member that touches state first passes through Enter,
 * which turns a scripted call-point failure into an error before anything changes. Until
 * SetCacheDBInstances runs, Get and Write see no records.
 */
#include "platform/cache/CacheDBMgr.h"

#include <cerrno>
#include <unistd.h>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"

namespace {
const char kKeyword[] = "%CACHEDB%";
const int kFailed = 1;

// The text after the keyword, when the text is a moniker.
bool Rest(const std::string& text, std::string& rest)
{
    // Leading slashes are dropped first, so a moniker written as a path, such as "/%CACHEDB%",
    // still counts.
    std::string trimmed(text);
    FXString::TrimLeft(trimmed, "/");
    if (!FXString::MatchLeftNoCase(trimmed, kKeyword)) {
        return false;
    }
    // sizeof counts the terminating NUL, so the cut is at 9, the keyword's length. Example:
    // "//%CACHEDB%:ABC" trims to "%CACHEDB%:ABC" and leaves rest ":ABC", a moniker; "%CACHEDB%X"
    // leaves rest "X" and is refused.
    rest = trimmed.substr(sizeof(kKeyword) - 1);
    // An empty rest is the all-instances moniker; rest may already be filled when false is
    // returned.
    return rest.empty() || rest[0] == ':';
}

// Asks the call points whether this call should fail. A scripted failure becomes an error carrying
// the failure's message; success means the caller may go on.
CYqError Enter(const char* point, const std::string& detail)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, detail)) {
        return FXErrorUtil::ErrorInt(FXLOC, failure->ResultCode(kFailed), "%s", failure->message.c_str());
    }
    return CYqError::Success();
}

int WriteAll(int fd, const std::string& text)
{
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes from the count written so far
    // until the whole text is out.
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        // A write interrupted by a signal is retried and counts nothing.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero return would loop forever, so it is reported as EIO; a negative one reports its
        // errno.
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        written += static_cast<size_t>(n);
    }
    return 0;
}
}  // namespace

CacheDBMgr::CacheDBMgr() {}

CacheDBMgr::~CacheDBMgr() {}

bool CacheDBMgr::IsCacheDBMoniker(const std::string& text)
{
    std::string rest;
    return Rest(text, rest);
}

std::string CacheDBMgr::GetCacheDBMonikerInstanceName(const std::string& text)
{
    std::string rest;
    // A non-moniker and the bare "%CACHEDB%" both give the empty name. Otherwise the leading ':'
    // is dropped, so "%CACHEDB%:ABC" names "ABC".
    if (!Rest(text, rest) || rest.empty()) {
        return std::string();
    }
    return rest.substr(1);
}

CYqError CacheDBMgr::SetCacheDBInstances(std::vector<FileScan::CacheDBSingleInstance>& instances)
{
    // The detail is the record count, e.g. "3"; on a scripted failure the kept records stay as
    // they were.
    CYqError result = Enter("CacheDBMgr::SetCacheDBInstances", std::to_string(instances.size()));
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    m_Instances = instances;
    return CYqError::Success();
}

CYqError CacheDBMgr::GetCacheDBInstances(std::vector<FileScan::CacheDBSingleInstance>& instances)
{
    CYqError result = Enter("CacheDBMgr::GetCacheDBInstances", "");
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    instances = m_Instances;
    return CYqError::Success();
}

CYqError CacheDBMgr::WriteCacheDBResourceFile(std::string& path)
{
    CYqError result = Enter("CacheDBMgr::WriteCacheDBResourceFile", "[" + path + "]");
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // Only an absolute path is accepted; an empty one is refused here too.
    if (path.empty() || path[0] != '/') {
        return FXErrorUtil::ErrorInt(FXLOC, kFailed, "The Cache resource file [%s] is not named by a full path",
                                     path.c_str());
    }
    // The whole document is built and serialized before the file is touched, so a build failure
    // leaves whatever stood at the path. Record i goes into field i + 1, and the loop stops at the
    // first nonzero code.
    int code = reset();
    for (size_t i = 0; code == 0 && i < m_Instances.size(); ++i) {
        code = setObjectAccessor(static_cast<int>(i + 1), kInstanceTag, m_Instances[i], kInstanceSchema1,
                                 kInstanceSchema2);
    }
    std::string text;
    if (code == 0) {
        code = serialize(text, true);
    }
    if (code != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, code, "Failed to build the Cache resource record for [%s]",
                                     path.c_str());
    }

    int fd = -1;
    int error = PrivateFile::CreateAfresh(path, 0600, fd);
    if (error != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Cannot create the Cache resource file [%s]: %s", path.c_str(),
                                       PrivateFile::ExplainRefusal(path).c_str());
    }
    error = WriteAll(fd, text);
    // A close error counts only when the write succeeded, so the first failure is the one
    // reported.
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        // A partly written file is removed, so a failed write leaves none behind.
        PrivateFile::Remove(path);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Cannot write the Cache resource file [%s]", path.c_str());
    }
    return CYqError::Success();
}
