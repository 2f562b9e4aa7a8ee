// Finds the metadata an earlier job left in the index and hands out a reader for it.
//
// Constructed with the Spoolward name, then (job id, reference job id, Tarnhold id, application
// id, earliest time, reserved): the reference job is the one whose metadata is read, the job id
// is the job that asks, and the earliest time is one less than the reference job's earliest
// archive-file creation time. The index is ZTIndexStore.
//
// What callers may rely on:
//   - DownloadFiles(kind, wanted, found, target folder, flags) looks up the reference job's
//     metadata of that kind. On success `found` holds the names of every metadata file of the
//     kind that the index offers for the job (in byte order; possibly none), whatever was
//     wanted, and the manager has an active reader for the job. It fails, leaving `found` and
//     the active reader as they were, when the kind is not a plain name (87), the target folder
//     is not an absolute path to an existing folder (87), or the index holds no metadata of
//     that kind for the job (2);
//   - GetActiveMetadataReader returns the reader of the last successful DownloadFiles, or an
//     empty pointer before one;
//   - `new (std::nothrow)` answers null when a test scripts "CJobInfoMetadataReaderManager::new"
//     to fail, as a real allocation failure would.
// Call points: "CJobInfoMetadataReaderManager::new", "::DownloadFiles" (detail: kind, reference
// job and the wanted names), "::GetActiveMetadataReader" (a scripted failure answers empty).
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "platform/index/CJobInfoMetadataReader.h"
#include "platform/core/CYqError.h"

class CJobInfoMetadataReaderManager {
public:
    CJobInfoMetadataReaderManager(const std::string& spoolwardName, unsigned long long jobId,
                                  unsigned long long refJobId, unsigned long long tarnholdId,
                                  unsigned long long appId, unsigned long long fromTime,
                                  unsigned long long reserved);
    ~CJobInfoMetadataReaderManager();
    CJobInfoMetadataReaderManager(const CJobInfoMetadataReaderManager&) = delete;
    CJobInfoMetadataReaderManager& operator=(const CJobInfoMetadataReaderManager&) = delete;

    CYqError DownloadFiles(const std::string& kind, const std::vector<std::string>& wanted,
                           std::vector<std::string>& found, const std::string& targetFolder, unsigned int flags);
    boost::shared_ptr<CJobInfoMetadataReader> GetActiveMetadataReader();

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;

private:
    std::string m_SpoolwardName;
    unsigned long long m_JobId;
    unsigned long long m_RefJobId;
    unsigned long long m_TarnholdId;
    unsigned long long m_AppId;
    unsigned long long m_FromTime;
    boost::shared_ptr<CJobInfoMetadataReader> m_ActiveReader;
};
