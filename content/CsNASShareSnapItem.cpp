/*
 * Gives every item the NAS-share type whatever its text, and normalises the path by its leading
 * and trailing delimiters only.
 */
#include "CsNASShareSnapItem.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"

CYqError CsNASShareSnapItem::DiscoverType(const std::string&, int& type)
{
    type = CSSNAP_ITEM_TYPE_NAS_SHARE;
    return CYqError::Success();
}

CYqError CsNASShareSnapItem::NormalizeItem(std::string& text)
{
    ZTLOG_TRACE_IN();
    const std::string given = text;
    NormalizeLeadingDelimiter(text);
    FXPath::RemoveTrailingDelimiter(text);
    if (text.empty()) {
        // The given text is put back before failing, so the caller keeps what it passed in.
        text = given;
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid NAS share path [%s]", given.c_str());
    }
    ZTLOG(LOG_TRACE, "NormalizeItem string is [%s] of type %d", text.c_str(), GetType());
    return CYqError::Success();
}
