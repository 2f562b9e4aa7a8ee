// The metadata store of one job in the index (indexing version 2): the job's metadata files,
// grouped by kind, and key/value marks in named sections, published together by a commit.
// CJobInfoMetadataStoreFactory hands stores out; what each received is in ZTIndexUploadStore.
//
// What callers may rely on:
//   - SetStoreFlags records the option mask of the upload (the JOBINFO_STORE_FLAG_* bits); the
//     store does not interpret it;
//   - AddMetadataFile(kind, path) takes a copy of the file as it is at the call; later changes
//     to the file do not reach the index. It fails, and keeps nothing, when the store was
//     committed already (1), the kind or the file's name is not a plain name, the path is not
//     absolute (87), a file of the same kind and name was added already (183), or the file
//     cannot be read as a regular file (its errno; a symbolic link is not followed);
//   - CommitMetadata(agent, job token, archive file id) publishes the added files to the index
//     folder tree, under <job folder>/<kind>/<name> (see ZTIndexStore), replacing files of the
//     same name, and records the commit. A store commits once: a second commit fails (1). A
//     store that is destroyed without a commit publishes nothing and leaves nothing behind;
//   - GetSectionBag(section) gives the section's bag, the same one on every call for the store;
//     marks written into it are part of the store's commit;
//   - setKeyValue(section, key, value) writes one mark: 1168 when the section has no bag, else
//     the bag's write result.
// Call points: "CJobInfoMetadataStore::SetStoreFlags" (a scripted failure drops the flags),
// "::AddMetadataFile" (detail: kind and path), "::GetSectionBag" (a scripted failure answers an
// empty pointer), "::CommitMetadata" (detail: agent and archive file id; never the token).
// A scripted failure of the others returns an error of the scripted code and changes nothing.
// Used by one thread at a time.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

#include "platform/core/CBag.h"
#include "platform/core/CYqError.h"
#include "platform/core/FXErrorUtil.h"

// Option bits of a metadata upload.
enum : unsigned int {
    JOBINFO_STORE_FLAG_DEFAULT = 0x1,
    JOBINFO_STORE_FLAG_GLANCEPATH = 0x8,
    JOBINFO_STORE_FLAG_APPLICATION_CATALOG = 0x10,
    JOBINFO_STORE_FLAG_BLOCK_LEVEL_METADATA = 0x20,
    JOBINFO_STORE_FLAG_BLOCK_LEVEL_NO_METADATA = 0x40,
};

class CJobInfoMetadataStore {
public:
    // The store of a session of ZTIndexUploadStore; `jobFolder` is where the job's files go.
    CJobInfoMetadataStore(unsigned int session, const std::string& jobFolder);
    virtual ~CJobInfoMetadataStore();
    CJobInfoMetadataStore(const CJobInfoMetadataStore&) = delete;
    CJobInfoMetadataStore& operator=(const CJobInfoMetadataStore&) = delete;

    virtual void SetStoreFlags(unsigned int flags);
    virtual CYqError AddMetadataFile(const std::string& kind, const std::string& path);
    virtual CYqError CommitMetadata(const std::string& agentName, const std::string& jobToken,
                                    unsigned long long archFileId);
    virtual boost::shared_ptr<CBag> GetSectionBag(const std::string& section);

    template <typename T>
    CYqError setKeyValue(const std::string& section, const std::string& key, const T& value)
    {
        boost::shared_ptr<CBag> bag = GetSectionBag(section);
        if (!bag) {
            return FXErrorUtil::ErrorWin32(FXLOC, 1168);
        }
        CYqError result = bag->Write(key, value);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        return CYqError::Success();
    }

private:
    // The folder the added files wait in until the commit; made on the first add.
    CYqError StagingFolder(std::string& folder);

    unsigned int m_Session;
    std::string m_JobFolder;
    std::string m_Staging;
    std::map<std::string, std::string> m_Staged;  // "<kind>/<name>" -> staged copy
    bool m_Committed;
};
