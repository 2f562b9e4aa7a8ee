// The one reader of the ids that name a job's application on its command line ("-a"/"-n"), used
// by the backup factory and by the job's own command line alike, so that neither accepts what
// the other refuses or reads one text as two different ids.
//
// What holds:
//   - an id is one or more decimal digits and nothing else (no blank, sign or other character)
//     and no larger than its limit; any other text is refused, never read as 0 nor cut to fit;
//   - ReadApplicationIds reads "<Tarnhold id>[:<application id>[:...]]": pieces after the second
//     are ignored, and both ids must fit a signed 32-bit int, the width the job keeps them at and
//     the management queries take. A refusal is code 1 (CSSNAP_ERR_FAILED) with the text
//     kInvalidApplicationIds.
// Pure functions of their arguments: no call points, no state.
#pragma once

#include <string>

#include "platform/core/CYqError.h"

class FXIdReader {
public:
    struct ApplicationIds {
        unsigned long long tarnholdId = 0;
        unsigned long long appId = 0;
        bool hasAppId = false;  // the value named an application id
    };

    static const char* const kInvalidApplicationIds;  // "Invalid application\tarnhold id argument"

    // True and `id` set when `text` is an id no larger than `max`; `id` untouched otherwise.
    static bool ReadId(const std::string& text, unsigned long long max, unsigned long long& id);
    // The ids of a "-a"/"-n" value; `ids` untouched on a refusal.
    static CYqError ReadApplicationIds(const std::string& value, ApplicationIds& ids);
};
