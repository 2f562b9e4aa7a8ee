/*
 * Parses and builds the colon-separated job token. parseJobToken reads three unsigned decimal
 * fields with TakeNumber, checks what follows them, journals the call point, and only then fills
 * its outputs. constructJobToken formats the three numbers back into that form.
 */
#include "platform/index/parseJobToken.h"

#include <cerrno>
#include <cstdlib>

#include "platform/core/CallPoints.h"
#include "platform/core/FXString.h"

namespace {

// One unsigned decimal field from `begin` up to the next ":" or the end; `begin` moves past it.
bool TakeNumber(const std::string& text, size_t& begin, unsigned long long& value)
{
    size_t end = text.find(':', begin);
    if (end == std::string::npos) {
        end = text.size();
    }
    // Twenty digits is the length of the largest unsigned long long, so longer fields are refused
    // early. A twenty-digit field can still overflow, and the ERANGE check catches that.
    if (end == begin || end - begin > 20) {
        return false;
    }
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    // strtoull sets errno only on failure, so errno is cleared first.
    errno = 0;
    unsigned long long number = strtoull(text.substr(begin, end - begin).c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return false;
    }
    value = number;
    begin = end;
    return true;
}

}  // namespace

bool parseJobToken(const std::string& token, unsigned long long& jobId, unsigned long long& first,
                   unsigned long long& second)
{
    unsigned long long numbers[3] = {0, 0, 0};
    size_t at = 0;
    bool wellFormed = true;
    for (int i = 0; i < 3 && wellFormed; ++i) {
        if (i > 0) {
            wellFormed = at < token.size() && token[at] == ':';
            ++at;
        }
        wellFormed = wellFormed && TakeNumber(token, at, numbers[i]);
    }
    // A secret part, when there is one, follows a ":" and is not empty.
    if (wellFormed && at < token.size()) {
        // TakeNumber stops only at a ":" or the end, so a remaining character here is a colon.
        // "7:1:2" is accepted, and "7:1:2:" is refused for its empty secret.
        wellFormed = token[at] == ':' && at + 1 < token.size();
    }
    std::string detail = wellFormed ? FXString::Format("jobId=%llu", numbers[0]) : std::string("not well formed");
    // Enter is evaluated first, so every call is journaled, malformed or not.
    if (CallPoints::Instance().Enter("parseJobToken", detail) || !wellFormed) {
        return false;
    }
    jobId = numbers[0];
    first = numbers[1];
    second = numbers[2];
    return true;
}

std::string constructJobToken(unsigned long long jobId, unsigned long long first, unsigned long long second)
{
    // The answer of Enter is not consulted, so the token is built whatever the call point holds.
    CallPoints::Instance().Enter("constructJobToken", FXString::Format("jobId=%llu", jobId));
    return FXString::Format("%llu:%llu:%llu", jobId, first, second);
}
