/*
 * Builds a metadata store for one job from the ids the factory was constructed with. GetInstance
 * first consults the call point, then accepts only version 2, resolves the job's folder through
 * ZTIndexStore, and opens a new upload session in ZTIndexUploadStore whose number, with that
 * folder, makes up the store. Every refusal answers an empty pointer rather than an error code.
 */
#include "platform/index/CJobInfoMetadataStoreFactory.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXString.h"
#include "platform/index/ZTIndexStore.h"
#include "platform/index/ZTIndexUploadStore.h"

CJobInfoMetadataStoreFactory::CJobInfoMetadataStoreFactory(const std::string& spoolwardName,
                                                           const std::string& jobToken, unsigned long long jobId,
                                                           unsigned long long tarnholdId, unsigned long long appId)
    : m_SpoolwardName(spoolwardName), m_JobToken(jobToken), m_JobId(jobId), m_TarnholdId(tarnholdId), m_AppId(appId)
{
}

CJobInfoMetadataStoreFactory::~CJobInfoMetadataStoreFactory() {}

boost::shared_ptr<CJobInfoMetadataStore> CJobInfoMetadataStoreFactory::GetInstance(int version)
{
    std::string detail = FXString::Format("version=%d spoolward=%s tarnholdId=%llu appId=%llu jobId=%llu", version,
                                          m_SpoolwardName.c_str(), m_TarnholdId, m_AppId, m_JobId);
    if (CallPoints::Instance().Enter("CJobInfoMetadataStoreFactory::GetInstance", detail)) {
        return boost::shared_ptr<CJobInfoMetadataStore>();
    }
    // Version 2 is the only one with a store here; for example GetInstance(1) logs and answers an
    // empty pointer without touching the index.
    if (version != 2) {
        ZTLOG(LOG_VERBOSE, "No metadata store of indexing version [%d]", version);
        return boost::shared_ptr<CJobInfoMetadataStore>();
    }
    std::string jobFolder;
    // JobFolder only builds the path, so the folder need not exist yet; it fails when the
    // Spoolward name is not plain or no index root is set.
    CYqError result = ZTIndexStore::Instance().JobFolder(m_SpoolwardName, m_TarnholdId, m_AppId, m_JobId, jobFolder);
    if (result.IsError()) {
        ZTLOG(LOG_VERBOSE, "No metadata store for job [%llu]: %s", m_JobId, result.AsString().c_str());
        return boost::shared_ptr<CJobInfoMetadataStore>();
    }
    ZTIndexMetadataSession session;
    session.version = version;
    session.spoolward = m_SpoolwardName;
    session.jobToken = m_JobToken;
    session.jobId = m_JobId;
    session.tarnholdId = m_TarnholdId;
    session.appId = m_AppId;
    // The session is opened only after the folder resolved, so no refused call opens one; each
    // successful call opens a new session.
    unsigned int number = ZTIndexUploadStore::Instance().OpenSession(session);
    return boost::shared_ptr<CJobInfoMetadataStore>(new CJobInfoMetadataStore(number, jobFolder));
}
