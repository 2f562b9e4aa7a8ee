// Turns content and filter lines written in the older notation into the lines of today.
//
// The older notation kept several lines in one text, separated by line ends ("\n" or "\r\n"),
// with white space (blanks and tabs) around them. TranslateLegacyContent gives one line per
// non-blank line of the text, trimmed, in order; a blank text gives none; a line in today's
// notation comes back unchanged. Nothing else is rewritten: a path keeps its case, its
// wildcards and its slashes.
//
// What holds:
//   - the output list is appended to, not replaced;
//   - a null item fails with Win32-style code 87 and adds nothing;
//   - call point "CContentPreprocessor::TranslateLegacyContent" (a scripted failure: that error,
//     nothing added).
// An object of the job; it keeps no state outside itself, so there is nothing to reset.
#pragma once

#include <boost/shared_ptr.hpp>
#include <list>
#include <string>

#include "platform/management/CContentItem.h"
#include "platform/core/CYqError.h"

class CContentPreprocessor {
public:
    // The text names the content root the lines belong to; empty for filter lines.
    explicit CContentPreprocessor(const std::string& root) : m_Root(root) {}

    CYqError TranslateLegacyContent(const boost::shared_ptr<CContentItem>& item,
                                    std::list<boost::shared_ptr<CContentItem>>& lines);

    const std::string& GetRoot() const { return m_Root; }

private:
    std::string m_Root;
};
