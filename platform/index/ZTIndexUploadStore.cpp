/*
 * Keeps the record of what reached the index under one mutex: metadata sessions, index-cache
 * uploads and backup-info sends, each in a vector in arrival order. The service side opens a
 * session with OpenSession and then refers to it by the returned number in AddFlags, AddFile,
 * SectionBag and Commit. A number that matches no session is ignored. Readers get copies of the
 * vectors, and Clear, run on a call-point reset, empties all three.
 */
#include "platform/index/ZTIndexUploadStore.h"

#include "platform/core/CallPoints.h"

ZT_REGISTER_RESET("ZTIndexUploadStore", { ZTIndexUploadStore::Instance().Clear(); })

bool ZTIndexMetadataSession::Mark(const std::string& section, const std::string& key) const
{
    // A section that is absent, a null bag, or a key held as something other than a flag all
    // answer false, so no value of another kind is read.
    auto found = sections.find(section);
    if (found == sections.end() || !found->second || found->second->KindOf(key) != CBag::KindFlag) {
        return false;
    }
    bool value = false;
    found->second->Read(key, value);
    return value;
}

ZTIndexUploadStore& ZTIndexUploadStore::Instance()
{
    static ZTIndexUploadStore* instance = new ZTIndexUploadStore;  // never destroyed: used at exit
    return *instance;
}

std::vector<ZTIndexMetadataSession> ZTIndexUploadStore::MetadataSessions() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    // The copy shares its section bags with the store, because the map holds shared pointers.
    return m_Sessions;
}

std::vector<ZTIndexMetadataSession> ZTIndexUploadStore::MetadataSessionsOfJob(unsigned long long jobId) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<ZTIndexMetadataSession> sessions;
    for (const ZTIndexMetadataSession& session : m_Sessions) {
        if (session.jobId == jobId) {
            sessions.push_back(session);
        }
    }
    return sessions;
}

std::vector<ZTIndexDirChange> ZTIndexUploadStore::DirChanges() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_DirChanges;
}

std::vector<ZTIndexBackupInfo> ZTIndexUploadStore::BackupInfoSends() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_BackupInfo;
}

void ZTIndexUploadStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Sessions.clear();
    m_DirChanges.clear();
    m_BackupInfo.clear();
}

// Finds a session by linear search and takes no lock, so every caller must already hold m_Mutex.
ZTIndexMetadataSession* ZTIndexUploadStore::Find(unsigned int number)
{
    for (ZTIndexMetadataSession& session : m_Sessions) {
        if (session.number == number) {
            return &session;
        }
    }
    return nullptr;
}

unsigned int ZTIndexUploadStore::OpenSession(const ZTIndexMetadataSession& session)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Sessions.push_back(session);
    // The number is the vector's size after the push, so the first session after a Clear gets 1
    // and the third gets 3. Sessions are removed only by Clear, so number n sits at index n-1.
    m_Sessions.back().number = static_cast<unsigned int>(m_Sessions.size());
    return m_Sessions.back().number;
}

void ZTIndexUploadStore::AddFlags(unsigned int number, unsigned int flags)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (ZTIndexMetadataSession* session = Find(number)) {
        session->flags.push_back(flags);
    }
}

void ZTIndexUploadStore::AddFile(unsigned int number, const ZTIndexMetadataFile& file)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (ZTIndexMetadataSession* session = Find(number)) {
        session->files.push_back(file);
    }
}

boost::shared_ptr<CBag> ZTIndexUploadStore::SectionBag(unsigned int number, const std::string& section)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    ZTIndexMetadataSession* session = Find(number);
    if (session == nullptr) {
        return boost::shared_ptr<CBag>();
    }
    // operator[] inserts an empty pointer for a new section, so the bag is made on the first
    // request and the same bag is returned on later ones.
    boost::shared_ptr<CBag>& bag = session->sections[section];
    if (!bag) {
        bag.reset(new CBag);
    }
    return bag;
}

void ZTIndexUploadStore::Commit(unsigned int number, const std::string& agent, const std::string& jobToken,
                                unsigned long long archFileId)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (ZTIndexMetadataSession* session = Find(number)) {
        // A second Commit for the same session overwrites the earlier agent, token and archive
        // file id.
        session->committed = true;
        session->commitAgent = agent;
        session->commitJobToken = jobToken;
        session->commitArchFileId = archFileId;
    }
}

void ZTIndexUploadStore::AddDirChange(const ZTIndexDirChange& change)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_DirChanges.push_back(change);
}

void ZTIndexUploadStore::AddBackupInfo(const ZTIndexBackupInfo& info)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_BackupInfo.push_back(info);
}
