// Hands out the metadata store of a job (CJobInfoMetadataStore).
//
// Constructed from (Spoolward name, job token, job id, Tarnhold id, application id); it keeps
// them for GetInstance and nothing else.
//
// What callers may rely on:
//   - GetInstance(2) answers a new store for the job, opened as a new session of
//     ZTIndexUploadStore. Any other version, a Spoolward name that is not a plain name, or an
//     index that is not set up on this machine (ZTIndexStore has no root) answers an empty
//     pointer, logged at verbose level;
//   - each call answers a store of its own; stores of one job share the job's folders.
// Call point: "CJobInfoMetadataStoreFactory::GetInstance" (detail: version and ids); a scripted
// failure answers an empty pointer.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "platform/index/CJobInfoMetadataStore.h"

class CJobInfoMetadataStoreFactory {
public:
    CJobInfoMetadataStoreFactory(const std::string& spoolwardName, const std::string& jobToken,
                                 unsigned long long jobId, unsigned long long tarnholdId, unsigned long long appId);
    ~CJobInfoMetadataStoreFactory();
    CJobInfoMetadataStoreFactory(const CJobInfoMetadataStoreFactory&) = delete;
    CJobInfoMetadataStoreFactory& operator=(const CJobInfoMetadataStoreFactory&) = delete;

    boost::shared_ptr<CJobInfoMetadataStore> GetInstance(int version);

private:
    std::string m_SpoolwardName;
    std::string m_JobToken;
    unsigned long long m_JobId;
    unsigned long long m_TarnholdId;
    unsigned long long m_AppId;
};
