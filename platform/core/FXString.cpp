/*
 * String helpers over std::string and C strings. Case-blind compares go to strcasecmp and
 * strncasecmp through _stricmp and _strnicmp, and trimming erases in place from the ends. Split
 * and FindStringPos scan from left to right, and formatting goes through FXVFormat. No helper
 * keeps state between calls.
 */
#include "platform/core/FXString.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "platform/core/FXFormat.h"

int FXString::CompareNoCase(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()); }

bool FXString::MatchesNoCase(const char* a, const char* b)
{
    // A null pointer on either side answers false instead of reaching _stricmp.
    return a != nullptr && b != nullptr && _stricmp(a, b) == 0;
}

bool FXString::MatchesNoCase(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

bool FXString::MatchLeft(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool FXString::MatchLeftNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && _strnicmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

int FXString::CompareLeft(const std::string& s, const std::string& prefix)
{
    // When s is shorter than the prefix, all of s is compared, so CompareLeft("ab", "abc") is
    // negative.
    return s.compare(0, prefix.size(), prefix);
}

int FXString::CompareLeftNoCase(const std::string& s, const std::string& prefix)
{
    return _strnicmp(s.c_str(), prefix.c_str(), prefix.size());
}

void FXString::Trim(std::string& s, const std::string& chars)
{
    // Works right side first, then left. For example, "  ab \t" with " \t" gives "ab", and a
    // string made only of trimmed characters ends up empty.
    RemoveRight(s, chars);
    TrimLeft(s, chars);
}

void FXString::TrimLeft(std::string& s, const std::string& chars)
{
    size_t first = s.find_first_not_of(chars);
    // When no character is kept, the whole string is erased.
    s.erase(0, first == std::string::npos ? s.size() : first);
}

void FXString::RemoveRight(std::string& s, const std::string& chars)
{
    size_t last = s.find_last_not_of(chars);
    // npos means every character is in `chars`, so erase(0) empties the string; otherwise
    // everything after the last kept character goes.
    s.erase(last == std::string::npos ? 0 : last + 1);
}

void FXString::TrimWhiteSpace(std::string& s) { Trim(s, " \t"); }

bool FXString::RemoveLeft(std::string& s, const std::string& prefix)
{
    if (!MatchLeft(s, prefix)) {
        return false;
    }
    s.erase(0, prefix.size());
    return true;
}

bool FXString::ReplaceLeftNoCase(std::string& s, const std::string& prefix, const std::string& with)
{
    if (!MatchLeftNoCase(s, prefix)) {
        return false;
    }
    s.replace(0, prefix.size(), with);
    return true;
}

bool FXString::FindString(const char* text, const char* part, bool ignoreCase)
{
    if (text == nullptr || part == nullptr) {
        return false;
    }
    return FindStringPos(text, part, ignoreCase) != std::string::npos;
}

size_t FXString::FindStringPos(const std::string& text, const std::string& part, bool ignoreCase)
{
    if (!ignoreCase) {
        return text.find(part);
    }
    auto equal = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), equal);
    // std::search finds an empty part at the start, so an empty part answers 0, even for an empty
    // text; a non-empty part that is absent answers npos.
    return found == text.end() && !part.empty() ? std::string::npos : static_cast<size_t>(found - text.begin());
}

void FXString::Split(const std::string& text, const std::string& separator, std::vector<std::string>& pieces,
                     unsigned int)
{
    pieces.clear();
    if (text.empty()) {
        return;
    }
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    size_t start = 0;
    while (true) {
        // Each search starts just past the previous separator. "a::b" with ":" gives "a", "", "b",
        // and "a:" gives "a", "".
        size_t found = text.find(separator, start);
        if (found == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string FXString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FXVFormat(format, args);
    va_end(args);
    return text;
}

std::string FXString::EscapeControls(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above are copied unchanged; only bytes below 0x20 and 0x7f are escaped.
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Two lowercase hex digits, high half first: byte 0x1b becomes \x1b.
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}
