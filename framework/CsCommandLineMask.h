// What of a job's command line may be logged. The job token (the value after "-jt") is a
// secret, and a host may pass it more than once: after "-jt", as a stray extra argument, or inside
// another argument.
//
// What holds:
//   - every argument that follows a "-jt", wherever it stands, is a token, and is shown whole as
//     "********" (even when empty);
//   - in every other argument, and in any text built from one, each occurrence of any token's
//     text is shown as "********"; where tokens overlap the longest one is masked first;
//   - an empty token masks nothing else; the arguments themselves are never changed.
#pragma once

#include <string>
#include <vector>

class CsCommandLineMask {
public:
    CsCommandLineMask(int argc, char** argv);

    // Argument i as it may be logged; "" for an index out of range or a null argument.
    std::string Argument(int i) const;
    // The text with every occurrence of a token masked.
    std::string Mask(const std::string& text) const;

private:
    bool FollowsTokenOption(int i) const;

    int m_Argc;
    char** m_Argv;
    std::vector<std::string> m_Tokens;  // longest first
};
