/*
 * Copies one metadata file of an earlier job out of the index to a path the caller gives. The
 * constructor only stores the job folder, job id and time frame that CJobInfoMetadataReaderManager
 * computed, and the getters hand them back unchanged.
 */
#include "platform/index/CJobInfoMetadataReader.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexStore.h"

CJobInfoMetadataReader::CJobInfoMetadataReader(const std::string& jobFolder, unsigned long long jobId,
                                               unsigned long timeFrameStart, unsigned long timeFrameEnd)
    : m_JobFolder(jobFolder), m_JobId(jobId), m_TimeFrameStart(timeFrameStart), m_TimeFrameEnd(timeFrameEnd)
{
}

CJobInfoMetadataReader::~CJobInfoMetadataReader() {}

// The source is built as <job folder>/<kind>/<name>, so kind and name are checked as plain names
// before anything is joined. A name with "/", or one of "." or "..", would otherwise point outside
// the job's kind folder. Errors from ZTIndexStore::CopyOut come back with the file name, job id
// and target added to them.
CYqError CJobInfoMetadataReader::CopyMetadataFile(const std::string& kind, const std::string& fileName,
                                                  const std::string& targetPath)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "CJobInfoMetadataReader::CopyMetadataFile",
            FXString::Format("kind=%s name=%s", kind.c_str(), fileName.c_str()))) {
        return FXErrorUtil::ErrorZTResult(FXLOC, static_cast<int>(failure->code), "%s", failure->message.c_str());
    }
    if (!ZTIndexStore::IsPlainName(kind) || !ZTIndexStore::IsPlainName(fileName)) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER,
                                       "Invalid metadata kind [%s] or file name [%s]: a plain name is needed "
                                       "(no \"/\", not \".\" or \"..\")",
                                       kind.c_str(), fileName.c_str());
    }
    std::string source = m_JobFolder;
    FXPath::Append(source, kind);
    FXPath::Append(source, fileName);
    CYqError result = ZTIndexStore::CopyOut(source, targetPath);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to copy metadata file [%s] of job [%llu] to [%s]", fileName.c_str(),
                           m_JobId, targetPath.c_str());
    }
    return CYqError::Success();
}
