/*
 * Holds text in a reusable buffer: Assign copies a text in and grows the buffer only when it is
 * too small, and the trims and Tokenize work on a std::string copy of the text.
 */
#include "platform/core/CYqString.h"

#include <cstring>

void CYqString::Assign(const char* text)
{
    size_t length = strlen(text);
    if (length == 0) {
        m_Length = 0;
        return;
    }
    if (m_Buffer.Size() < length + 1 && !m_Buffer.Allocate(length + 1)) {
        m_Length = 0;  // out of memory: an empty text rather than a torn one
        return;
    }
    memcpy(m_Buffer.Ptr(), text, length + 1);
    m_Length = length;
}

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

void CYqString::LTrimAll()
{
    // The copy is needed because Assign writes into the buffer that c_str() points at, so trimming
    // straight from it would copy overlapping memory.
    std::string text = c_str();
    size_t first = 0;
    while (first < text.size() && IsSpace(text[first])) {
        ++first;
    }
    Assign(text.c_str() + first);
}

void CYqString::RTrimAll()
{
    std::string text = c_str();
    while (!text.empty() && IsSpace(text.back())) {
        text.pop_back();
    }
    Assign(text.c_str());
}

std::vector<CYqString> CYqString::Tokenize(const char* separators) const
{
    std::vector<CYqString> pieces;
    const std::string text = c_str();
    const std::string set = separators ? separators : "";
    size_t start = 0;
    // Running while start <= size keeps the tail after the last separator: "a,,b" split on ","
    // yields "a" and "b", and a null set yields the whole text as one piece.
    while (start <= text.size()) {
        size_t end = text.find_first_of(set, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(CYqString(text.substr(start, end - start)));
        }
        start = end + 1;
    }
    return pieces;
}
