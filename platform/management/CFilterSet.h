// A set of filter lines that decides which paths a job leaves out.
//
// The matching rule (also in docs/architecture.md):
//   - an exclusion (state 1) matches the path itself and every path below it, at a
//     path-component boundary: excluding "/data" matches "/data" and "/data/x", never "/data2";
//   - an inclusion (state 2) cancels an exclusion for a path when the inclusion lies on the way
//     from the exclusion to the path (the exclusion itself and the path included) or below the
//     path: then the path is not covered entirely, since some of it is to be kept;
//   - an inclusion above an exclusion cancels nothing: the nearer rule wins;
//   - paths and lines compare exactly (case counts) in the lexical normal form of ComparePath;
//     wildcard characters have no special meaning.
//
// What holds:
//   - a default-constructed set is empty and matches nothing;
//   - AddFilterItem refuses an empty line and a state other than 1 and 2 with Win32-style code
//     87 (invalid parameter), and then keeps the set unchanged; adding a line twice is harmless;
//   - IsMatchEntireFolder costs time in proportion to the depth of the path (times a log of the
//     number of lines), not to the number of lines;
//   - call points "CFilterSet::AddFilterItem" (a scripted failure: that error, set unchanged)
//     and "CFilterSet::IsMatchEntireFolder" (a scripted failure answers false, not covered).
// An object of the job; it keeps no state outside itself, so there is nothing to reset.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/core/CYqError.h"

enum BFilterNodeState {
    BFILTER_NODE_STATE_NONE = 0,
    BFILTER_NODE_STATE_EXCLUDE = 1,
    BFILTER_NODE_STATE_INCLUDE_NO_PRUNE = 2,
};

class CFilterSet {
public:
    CFilterSet() {}

    CYqError AddFilterItem(BFilterNodeState state, const std::string& line);
    // True when the filters cover the whole path: an exclusion matches it and no inclusion
    // cancels that (rule above).
    bool IsMatchEntireFolder(const std::string& path) const;

    // For inspection: the lines of one state, normalised, in sorted order.
    std::vector<std::string> GetFilterItems(BFilterNodeState state) const;
    bool IsEmpty() const { return m_Exclusions.empty() && m_Inclusions.empty(); }

private:
    std::set<std::string> m_Exclusions;
    std::set<std::string> m_Inclusions;
};
