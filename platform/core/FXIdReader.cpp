/*
 * Reads decimal ids one digit at a time, checking for overflow before each step. Splits a
 * "-a"/"-n" value at ':' and reads its first two pieces as ids no larger than INT_MAX.
 */
#include "platform/core/FXIdReader.h"

#include <climits>
#include <vector>

#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"

const char* const FXIdReader::kInvalidApplicationIds = "Invalid application\\tarnhold id argument";

bool FXIdReader::ReadId(const std::string& text, unsigned long long max, unsigned long long& id)
{
    if (text.empty()) {
        return false;
    }
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const unsigned int digit = static_cast<unsigned int>(c - '0');
        // value * 10 + digit stays at or below max exactly when value <= (max - digit) / 10. With
        // max INT_MAX, "2147483647" passes at its last 7 (214748364 <= 214748364), but
        // "2147483648" fails (214748364 > 214748363).
        if (digit > max || value > (max - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    id = value;
    return true;
}

CYqError FXIdReader::ReadApplicationIds(const std::string& value, ApplicationIds& ids)
{
    std::vector<std::string> pieces;
    FXString::Split(value, ":", pieces, 0);
    ApplicationIds read;
    // "12:" counts as naming an application id, so its empty second piece is refused.
    read.hasAppId = pieces.size() > 1;
    if (pieces.empty() || !ReadId(pieces[0], INT_MAX, read.tarnholdId) ||
        (read.hasAppId && !ReadId(pieces[1], INT_MAX, read.appId))) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", kInvalidApplicationIds);
    }
    ids = read;
    return CYqError::Success();
}
