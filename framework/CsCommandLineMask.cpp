/*
 * Collects the tokens once, from each non-empty argument that follows "-jt", then masks on demand:
 * Argument shows a token argument whole as the masked value and passes any other argument through
 * Mask, which replaces each token occurrence inside it.
 */
#include "framework/CsCommandLineMask.h"

#include <algorithm>
#include <cstring>

#include "context/CsOptionBag.h"

namespace {
const char* const kJobTokenOption = "-jt";
}  // namespace

// A null argv or a non-positive argc counts as no arguments, so every index check below fails and
// argv is never read.
CsCommandLineMask::CsCommandLineMask(int argc, char** argv) : m_Argc(argv != nullptr && argc > 0 ? argc : 0), m_Argv(argv)
{
    // Starts at 1, since argument 0 has nothing before it to be "-jt".
    for (int i = 1; i < m_Argc; ++i) {
        if (FollowsTokenOption(i) && m_Argv[i] != nullptr && *m_Argv[i] != '\0') {
            m_Tokens.push_back(m_Argv[i]);
        }
    }
    // Longest first so that where "abc" and "ab" both match at one position, Mask takes "abc";
    // unique then drops repeats that end up adjacent.
    std::sort(m_Tokens.begin(), m_Tokens.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    m_Tokens.erase(std::unique(m_Tokens.begin(), m_Tokens.end()), m_Tokens.end());
}

bool CsCommandLineMask::FollowsTokenOption(int i) const
{
    return i > 0 && i < m_Argc && m_Argv[i - 1] != nullptr && strcmp(m_Argv[i - 1], kJobTokenOption) == 0;
}

std::string CsCommandLineMask::Argument(int i) const
{
    if (i < 0 || i >= m_Argc || m_Argv[i] == nullptr) {
        return "";
    }
    if (FollowsTokenOption(i)) {
        return CsOptionBag::MaskedValue();
    }
    return Mask(m_Argv[i]);
}

std::string CsCommandLineMask::Mask(const std::string& text) const
{
    if (m_Tokens.empty()) {
        return text;
    }
    std::string shown;
    size_t pos = 0;
    // Scans left to right; a matched token is replaced and skipped whole, so masked text is never
    // rescanned. Example: tokens {"abc","ab"} turn "xabcab" into "x" followed by two masked
    // values.
    while (pos < text.size()) {
        const std::string* found = nullptr;
        for (const std::string& token : m_Tokens) {
            if (text.compare(pos, token.size(), token) == 0) {
                found = &token;
                break;
            }
        }
        if (found != nullptr) {
            shown += CsOptionBag::MaskedValue();
            pos += found->size();
        } else {
            shown += text[pos++];
        }
    }
    return shown;
}
