/*
 * Builds a sorted array of the visible mount points and a segment tree over it, in which each node
 * holds the untaken position with the lowest table key beneath it. RangeBelow finds, with two
 * binary searches, the slice of mount points that lie under a path. TakeFirst queries that slice
 * and marks the winner taken, and TakeSameDirectory marks the winner's siblings on the same
 * directory. Every mark is also recorded in m_TakenList, so ReleaseTaken undoes exactly those
 * marks. Build must run before any other call, and positions stay valid only until the next Build.
 */
#include "CsMountPointIndex.h"

#include <algorithm>

#include "platform/os/ComparePath.h"

void CsMountPointIndex::Build(const std::map<int, mntfs_ent*>& table)
{
    m_Sorted.clear();
    for (const auto& entry : table) {
        // A hidden mount holds nothing a path reaches: what lies at its directory is another's.
        if (entry.second == nullptr || !entry.second->mnt_visible) {
            continue;
        }
        MountPoint point;
        point.path = ComparePath::Normalize(entry.second->mnt_mountp);
        point.fsType = entry.second->mnt_fstype;
        point.key = entry.first;
        m_Sorted.push_back(point);
    }
    std::sort(m_Sorted.begin(), m_Sorted.end(), [](const MountPoint& a, const MountPoint& b) {
        // Entries on the same directory end up next to each other, ordered by table key, which
        // TakeSameDirectory relies on.
        return a.path != b.path ? a.path < b.path : a.key < b.key;
    });
    m_Taken.assign(m_Sorted.size(), false);
    m_TakenList.clear();
    // The leaf count is the smallest power of two not below the count: 5 mount points give m_Base
    // 8 and a tree of 16 slots; leaves 8 to 12 hold positions 0 to 4, and leaves 13 to 15 stay
    // kNone.
    m_Base = 1;
    while (m_Base < m_Sorted.size()) {
        m_Base *= 2;
    }
    m_Tree.assign(2 * m_Base, kNone);
    for (size_t position = 0; position < m_Sorted.size(); ++position) {
        m_Tree[m_Base + position] = position;
    }
    // Nodes are filled bottom up so each parent sees finished children; node 1 is the root, and
    // with 0 or 1 entries the loop does not run.
    for (size_t node = m_Base - 1; node >= 1; --node) {
        m_Tree[node] = Better(m_Tree[2 * node], m_Tree[2 * node + 1]);
    }
}

void CsMountPointIndex::RangeBelow(const std::string& path, size_t& first, size_t& last) const
{
    first = last = 0;
    if (path.empty() || path[0] != '/') {
        return;  // mount points are absolute: nothing lies below a relative path
    }
    // Everything below "/data" begins with "/data/", and all such texts sort between "/data/"
    // and "/data0" ('0' follows '/').
    const std::string prefix = path == "/" ? path : path + "/";
    // For "/data" the range runs from "/data/" up to, but not including, "/data0". For "/" the
    // prefix is "/" and the end is "0", which takes in every absolute path.
    const std::string end = prefix.substr(0, prefix.size() - 1) + '0';
    auto byPath = [](const MountPoint& point, const std::string& text) { return point.path < text; };
    auto lower = std::lower_bound(m_Sorted.begin(), m_Sorted.end(), prefix, byPath);
    auto upper = std::lower_bound(lower, m_Sorted.end(), end, byPath);
    while (lower != upper && lower->path == path) {
        ++lower;  // only "/" itself sorts inside its own range
    }
    first = static_cast<size_t>(lower - m_Sorted.begin());
    last = static_cast<size_t>(upper - m_Sorted.begin());
}

size_t CsMountPointIndex::Better(size_t a, size_t b) const
{
    if (a == kNone) {
        return b;
    }
    if (b == kNone) {
        return a;
    }
    // Keys are unique map keys, so the lower key always decides, and kNone loses to any real
    // position.
    return m_Sorted[a].key <= m_Sorted[b].key ? a : b;
}

void CsMountPointIndex::Update(size_t position)
{
    size_t node = m_Base + position;
    // A taken leaf becomes kNone, and only its ancestors are recomputed, which costs a logarithm
    // of the table size.
    m_Tree[node] = m_Taken[position] ? kNone : position;
    for (node /= 2; node >= 1; node /= 2) {
        m_Tree[node] = Better(m_Tree[2 * node], m_Tree[2 * node + 1]);
    }
}

bool CsMountPointIndex::TakeFirst(size_t first, size_t last, size_t& position)
{
    // An empty or out-of-range slice has nothing to take.
    if (first >= last || last > m_Sorted.size()) {
        return false;
    }
    size_t best = kNone;
    // A bottom-up range query over [first, last): an odd left bound or an odd right bound adds its
    // node and steps inward before both climb a level. For [1,4) with m_Base 4, low 5 adds leaf 5,
    // then low 3 adds node 3, which covers positions 2 and 3.
    for (size_t low = first + m_Base, high = last + m_Base; low < high; low /= 2, high /= 2) {
        if (low & 1) {
            best = Better(best, m_Tree[low++]);
        }
        if (high & 1) {
            best = Better(best, m_Tree[--high]);
        }
    }
    if (best == kNone) {
        return false;
    }
    m_Taken[best] = true;
    m_TakenList.push_back(best);
    Update(best);
    position = best;
    return true;
}

void CsMountPointIndex::TakeSameDirectory(size_t position)
{
    const std::string& path = m_Sorted[position].path;
    // Entries with the same path are adjacent after the sort, so both scans stop at the first
    // different path; entries already taken are passed over, so a position enters m_TakenList at
    // most once.
    for (size_t other = position; other > 0 && m_Sorted[other - 1].path == path; --other) {
        if (!m_Taken[other - 1]) {
            m_Taken[other - 1] = true;
            m_TakenList.push_back(other - 1);
            Update(other - 1);
        }
    }
    for (size_t other = position + 1; other < m_Sorted.size() && m_Sorted[other].path == path; ++other) {
        if (!m_Taken[other]) {
            m_Taken[other] = true;
            m_TakenList.push_back(other);
            Update(other);
        }
    }
}

void CsMountPointIndex::ReleaseTaken()
{
    // Only the positions marked since the last release are reset, so the cost follows the number
    // of marks, not the table size.
    for (size_t position : m_TakenList) {
        m_Taken[position] = false;
        Update(position);
    }
    m_TakenList.clear();
}
