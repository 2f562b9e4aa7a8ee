// The index on the Spoolwards, kept as a folder tree on the local disk.
//
// This is the one entry point through which tests place the files of earlier jobs where the
// metadata reader (CJobInfoMetadataReaderManager) and the index-cache download (GetIndexFiles)
// find them. Layout under the root:
//
//     <root>/<Spoolward>/<Tarnhold id>/<application id>/<job id>/<file>          index cache
//     <root>/<Spoolward>/<Tarnhold id>/<application id>/<job id>/<kind>/<file>   metadata of a kind
//
// Ids are written in decimal. The index-cache files of a job sit in its folder; the metadata a
// job uploaded under a kind (such as "Windows File System") sits in a sub folder named by the
// kind. Only regular files count: a symbolic link placed in the tree is never read through.
//
// What holds:
//   - a name is joined to a folder only when it is a plain name: not empty, no "/", no NUL, and
//     not "." or ".."; anything else (a Spoolward name, a kind, a file name) is refused with
//     code 87 and a message naming it, so no name can reach outside its folder;
//   - the root is an absolute path; with no root set the index is empty (every lookup fails as
//     not found). At start the root is taken from ZTPYMSNAP_INDEX_ROOT when that is set;
//   - every file the index writes goes into a folder reached by the walk of PrivateFile from
//     "/": no symbolic link on the way, each folder of root or of this user, none that group or
//     others may write unless it is sticky (ELOOP, ENOTDIR, EPERM, the text naming the folder
//     and why). Into the index it writes only below a root of root or of this user that group
//     and others may not write even with the sticky bit (EPERM); the root and the folders below
//     it are made as needed, with mode 0700 (OpenForWriting);
//   - CopyOut, the copy every read of and upload to the index uses, reads a regular file and
//     replaces the target whole: it writes a temporary file beside the target and renames it
//     over, both by the folder's descriptor, so the target is either the complete copy or as it
//     was, and a symbolic link planted at the target is replaced, never followed. The target
//     must be an absolute path with a plain file name, in an existing folder outside the index
//     or in a folder of the index (made as needed). A source below the root is opened by a walk
//     from the root that follows no link on the way (a link there fails the copy); any other
//     source is opened without following a link at its place. Neither open blocks on a FIFO.
// CallPoints::Reset() forgets the root (the folders themselves belong to the test). The place
// and folder operations are the test's hands, not call points; CopyOut is reached only through
// the call points of its callers. All operations are thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/CYqError.h"
#include "platform/core/auto_handle.h"

class ZTIndexStore {
public:
    static ZTIndexStore& Instance();

    // Fails (code 87) for a path that is not absolute; an empty path forgets the root.
    CYqError SetRoot(const std::string& root);
    std::string Root() const;
    void Clear();

    // The folders of the layout above; nothing is created.
    CYqError ApplicationFolder(const std::string& spoolward, unsigned long long tarnholdId, unsigned long long appId,
                               std::string& folder) const;
    CYqError JobFolder(const std::string& spoolward, unsigned long long tarnholdId, unsigned long long appId,
                       unsigned long long jobId, std::string& folder) const;
    CYqError MetadataFolder(const std::string& spoolward, unsigned long long tarnholdId, unsigned long long appId,
                            unsigned long long jobId, const std::string& kind, std::string& folder) const;

    // Writes one file of a job with the given content, creating the folders it needs. An empty
    // kind places an index-cache file, any other kind a metadata file of that kind.
    CYqError PlaceFile(const std::string& spoolward, unsigned long long tarnholdId, unsigned long long appId,
                       unsigned long long jobId, const std::string& kind, const std::string& name,
                       const std::string& content);

    // Opens a folder of the index (the root or one below it) for writing under the rules above,
    // making the missing folders; the caller owns the descriptor.
    CYqError OpenForWriting(const std::string& folder, auto_handle& fd) const;

    // The job ids that have a folder under the application, newest (highest) first.
    std::vector<unsigned long long> JobsOfApplication(const std::string& applicationFolder) const;
    // The names of the regular files directly in the folder, in byte order.
    static std::vector<std::string> RegularFiles(const std::string& folder);

    static bool IsPlainName(const std::string& name);
    static CYqError CopyOut(const std::string& source, const std::string& target);

private:
    ZTIndexStore();

    mutable std::mutex m_Mutex;
    std::string m_Root;
};
