// The share expander of a NAS client: turns a content share (/host/export/dir) into the paths
// below it that a job backs up.
//
// What callers may rely on:
//   - ExpandContent appends to `paths` what the share expands to and returns success, or returns
//     an error and leaves `paths` as it was; a share the expander knows nothing about expands to
//     nothing (success, no path), so the caller backs the share up itself;
//   - a share text is examined as the share item will hold it, without a leading "+". One that
//     names no host (an empty host part), whose host part starts with "-" (it would read as an
//     option to the mount program), whose host part holds ":", "[" or "]" other than as one
//     bracketed IPv6 literal ("/[fd00::1]/vol/a"), or that holds a control character is refused
//     with code 87 and a text naming the share; so is such a path in an expansion;
//   - getIsContentExpanded is true once an expansion of this object produced paths and said
//     they were expanded (a world may give paths that are the share itself, flag off).
// The expansions are the test's or the world's (SetExpansion, SetExpansionError); a reset of the
// call points forgets them.
// Call point: "NASShareContentExpansion::ExpandContent" (detail: "client=<id> share=<text>"); a
// scripted failure answers its code (1 for 0) and message.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "platform/core/CYqError.h"

class NASShareContentExpansion {
public:
    explicit NASShareContentExpansion(unsigned long long tarnholdId);

    void SetNASClientId(unsigned long clientId) { m_ClientId = clientId; }
    CYqError ExpandContent(const std::string& path, std::list<std::string>& paths);
    bool getIsContentExpanded() const { return m_bExpanded; }

    // A share text as a NAS share path may be written (with or without its leading "/", with or
    // without a leading "+"): success, or code 87 naming the share and what is wrong with it.
    static CYqError ValidateSharePath(const std::string& share);

    // Test and world entry points: from now on the share (exact text, normalised form) expands to
    // these paths, with the expanded flag as given; or fails with the code and text.
    static void SetExpansion(const std::string& share, const std::vector<std::string>& paths, bool expanded);
    static void SetExpansionError(const std::string& share, int code, const std::string& text);

private:
    unsigned long long m_TarnholdId;
    unsigned long m_ClientId;
    bool m_bExpanded;
};
