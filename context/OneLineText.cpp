/*
 * Checks texts for line breakers and escapes them; Printable copies each character, expanding each
 * of the three line breakers into two visible characters.
 */
#include "OneLineText.h"

namespace OneLineText {

bool Fits(const std::string& text)
{
    // The explicit length 3 is needed, since the bare literal would stop at its NUL and leave the
    // NUL out of the set.
    return text.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

std::string Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace OneLineText
