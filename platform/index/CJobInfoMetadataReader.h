// Reads the metadata one earlier job left in the index; handed out by
// CJobInfoMetadataReaderManager after a successful DownloadFiles.
//
// What callers may rely on:
//   - the time frame is that of the job whose metadata the reader holds: it starts at the
//     earliest archive-file creation time the manager was given, and ends at the newest
//     modification time (seconds) of that job's metadata files of the downloaded kind;
//   - CopyMetadataFile(kind, name, target) copies the job's metadata file of that kind and name
//     to the target path. On success the complete file is at the target; on failure the target
//     is as it was. The kind and the name must be plain names (no "/", not "." or ".."), the
//     target an absolute path in an existing folder; a symbolic link at the target is replaced,
//     not followed (see ZTIndexStore::CopyOut).
// Call point: "CJobInfoMetadataReader::CopyMetadataFile", detail the kind and name; a scripted
// failure returns an error of that code and copies nothing.
#pragma once

#include <string>

#include "platform/core/CYqError.h"

class CJobInfoMetadataReader {
public:
    CJobInfoMetadataReader(const std::string& jobFolder, unsigned long long jobId, unsigned long timeFrameStart,
                           unsigned long timeFrameEnd);
    ~CJobInfoMetadataReader();
    CJobInfoMetadataReader(const CJobInfoMetadataReader&) = delete;
    CJobInfoMetadataReader& operator=(const CJobInfoMetadataReader&) = delete;

    unsigned long long GetJobId() const { return m_JobId; }
    unsigned long GetTimeFrameStart() const { return m_TimeFrameStart; }
    unsigned long GetTimeFrameEnd() const { return m_TimeFrameEnd; }

    CYqError CopyMetadataFile(const std::string& kind, const std::string& fileName, const std::string& targetPath);

private:
    std::string m_JobFolder;
    unsigned long long m_JobId;
    unsigned long m_TimeFrameStart;
    unsigned long m_TimeFrameEnd;
};
