// The UNIX content list: its items are UNIX file-system items, and under option 0x1 a
// directory item brings in the mount points below it (nested content), each before the item
// it lies in.
//
// What holds for the nested-content search:
//   - the mount table is read at the first search that needs it (GetMountDetails) and kept for
//     the list's life; a list that never searches never reads it;
//   - the mount points below the item's path, with its links and ".." resolved (the rule the
//     item's own mount point is found by), are offered to AddItem in mount-table order, with
//     every rule of AddItem (duplicates, filters); a mount point that AddItem skips is still
//     searched below; types that skipFS rejects are never offered (what lies below them is);
//     a mount hidden by a later mount on its directory or above is never offered: the lookup
//     binds that directory to the mount on top, and so does the search;
//   - a path comparison or a file-system-type check that fails fails the search: neither is
//     taken as "not nested" or "not skipped";
//   - within one search, however deep it recurses, each mount point is offered once, so a
//     chain of nested mounts costs time in proportion to its length;
//   - the items and their order are those of the plain recursive search: for /data with the
//     mount points /data, /data/a and /data/a/b the list holds /data/a/b, /data/a, /data.
#pragma once

#include <map>

#include "CsMountPointIndex.h"
#include "CsSnapContent.h"
#include "platform/os/MountDetails.h"

class CsFileSystemUNIXSnapContent : public CsSnapContent {
public:
    CsFileSystemUNIXSnapContent();
    ~CsFileSystemUNIXSnapContent() override;

    CsSnapItemPtr CreateItemObj() override;
    // An empty content text is logged as "Invalid argument." and is success. A mount table
    // that cannot be read fails with code 1 "Failed to read mount information, error=%s".
    CYqError AddNestedContent(const std::string& content, const std::string& intermediate) override;

private:
    std::map<int, mntfs_ent*> m_MountTable;
    CsMountPointIndex m_MountPoints;
    // How deep the current search is; the offered marks are dropped when it returns to 0.
    int m_nSearchDepth;
};
