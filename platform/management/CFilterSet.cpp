/*
 * Keeps normalised exclusion and inclusion lines in two sorted sets and answers whether a path is
 * wholly excluded. AddFilterItem normalises each line with ComparePath before storing it, and
 * IsMatchEntireFolder normalises the path the same way, so exact set lookups compare paths. The
 * check walks up the path's ancestors, then finds any inclusion below the path with a single
 * lower_bound on the sorted inclusions.
 */
#include "platform/management/CFilterSet.h"

#include "platform/core/CallPoints.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"

CYqError CFilterSet::AddFilterItem(BFilterNodeState state, const std::string& line)
{
    if (boost::optional<CallFailure> failure =
            CallPoints::Instance().Enter("CFilterSet::AddFilterItem", std::to_string(state) + " " + line)) {
        return FXErrorUtil::ErrorWin32(FXLOC, static_cast<unsigned int>(failure->code), "%s",
                                       failure->message.c_str());
    }
    // Refusing an empty normal form keeps the loop below, which ends on an empty node, from ever
    // seeing an empty stored line.
    std::string normal = ComparePath::Normalize(line);
    if (normal.empty()) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Empty filter line");
    }
    if (state == BFILTER_NODE_STATE_EXCLUDE) {
        m_Exclusions.insert(normal);
    } else if (state == BFILTER_NODE_STATE_INCLUDE_NO_PRUNE) {
        m_Inclusions.insert(normal);
    } else {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "Unknown filter node state %d for [%s]", static_cast<int>(state),
                                       line.c_str());
    }
    return CYqError::Success();
}

bool CFilterSet::IsMatchEntireFolder(const std::string& path) const
{
    if (CallPoints::Instance().Enter("CFilterSet::IsMatchEntireFolder", path)) {
        return false;
    }
    const std::string normal = ComparePath::Normalize(path);
    if (normal.empty() || m_Exclusions.empty()) {
        return false;
    }
    // Walking up from the path, the first rule met decides: an inclusion on the way cancels
    // every exclusion above it, and an inclusion on the excluding node itself cancels it too.
    bool excluded = false;
    // The walk ends when ComparePath::Parent yields an empty string. For example, with exclusion
    // "/data", path "/data/x" tests "/data/x" and then "/data", which excludes it.
    for (std::string node = normal; !node.empty(); node = ComparePath::Parent(node)) {
        if (m_Inclusions.count(node) != 0) {
            return false;
        }
        if (m_Exclusions.count(node) != 0) {
            excluded = true;
            break;
        }
    }
    if (!excluded) {
        return false;
    }
    // An inclusion below the path keeps part of it, so the path is not covered entirely.
    const std::string below = normal == "/" ? std::string("/") : normal + "/";
    auto next = m_Inclusions.lower_bound(below);
    // Every inclusion under the path begins with below and sorts at or after it, so the first one
    // not less than below is the only one to test. Path "/data" with inclusion "/data/keep" finds
    // "/data/keep", which begins with "/data/", so the answer is false.
    return next == m_Inclusions.end() || next->compare(0, below.size(), below) != 0;
}

std::vector<std::string> CFilterSet::GetFilterItems(BFilterNodeState state) const
{
    const std::set<std::string>& lines = state == BFILTER_NODE_STATE_EXCLUDE ? m_Exclusions : m_Inclusions;
    // The set chosen above is not used for other states, which answer an empty list.
    if (state != BFILTER_NODE_STATE_EXCLUDE && state != BFILTER_NODE_STATE_INCLUDE_NO_PRUNE) {
        return std::vector<std::string>();
    }
    return std::vector<std::string>(lines.begin(), lines.end());
}
