// The mount points of a UNIX content list arranged for the nested-content search.
//
// The search offers the mount points that lie below a path in mount-table order, and the same
// mount point at most once however deep the search recurses. The index keeps the mount points
// sorted by path, so those below a path form one range, and a tree over that order that gives
// the untaken mount point with the lowest table key in a range. Taking one costs a logarithm of
// the table size; a search that finds nothing costs one range lookup. Taken marks last until
// ReleaseTaken, which the list calls when the outermost search ends.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/os/MountDetails.h"

class CsMountPointIndex {
public:
    struct MountPoint {
        std::string path;    // normalised mount directory
        std::string fsType;
        int key = 0;         // the table key
    };

    // Rebuilds from the table's visible entries (a mount hidden by a later one is left out).
    void Build(const std::map<int, mntfs_ent*>& table);
    bool IsEmpty() const { return m_Sorted.empty(); }

    // The positions [first, last) of the mount points strictly below the normalised path.
    void RangeBelow(const std::string& path, size_t& first, size_t& last) const;
    // The untaken mount point with the lowest key in [first, last), marked taken. False when
    // all are taken.
    bool TakeFirst(size_t first, size_t last, size_t& position);
    // Marks taken every other entry mounted on the same directory as the one at `position`.
    void TakeSameDirectory(size_t position);
    const MountPoint& At(size_t position) const { return m_Sorted[position]; }
    // Makes every mount point untaken again.
    void ReleaseTaken();

private:
    size_t Better(size_t a, size_t b) const;
    void Update(size_t position);

    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<MountPoint> m_Sorted;
    std::vector<bool> m_Taken;
    std::vector<size_t> m_TakenList;
    // Leaves at m_Base + position; each node holds the untaken position with the lowest key
    // below it, or kNone.
    std::vector<size_t> m_Tree;
    size_t m_Base = 0;
};
