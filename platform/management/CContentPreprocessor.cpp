/*
 * Splits a legacy multi-line content text into one CContentItem per non-blank line, after entering
 * its call point with the item's text as detail. Lines are built in a local list and joined to the
 * caller's list only when every allocation has succeeded, so a failure adds nothing.
 */
#include "platform/management/CContentPreprocessor.h"

#include <new>
#include <vector>

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"

CYqError CContentPreprocessor::TranslateLegacyContent(const boost::shared_ptr<CContentItem>& item,
                                                      std::list<boost::shared_ptr<CContentItem>>& lines)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "CContentPreprocessor::TranslateLegacyContent", item ? item->GetContent() : std::string("(null)"))) {
        // The scripted code becomes a Win32-style error carrying the failure's message.
        return FXErrorUtil::ErrorWin32(FXLOC, static_cast<unsigned int>(failure->code), "%s",
                                       failure->message.c_str());
    }
    if (!item) {
        return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_INVALID_PARAMETER, "No content item to translate");
    }
    std::vector<std::string> pieces;
    FXString::Split(item->GetContent(), "\n", pieces);
    std::list<boost::shared_ptr<CContentItem>> made;
    for (std::string piece : pieces) {
        // Trimming "\r" also handles "\r\n" line ends. For example, " /a\r\n\t/b " splits on "\n"
        // into " /a\r" and "\t/b ", which trim to "/a" and "/b".
        FXString::Trim(piece, " \t\r");
        if (piece.empty()) {
            continue;
        }
        boost::shared_ptr<CContentItem> line(new (std::nothrow) CContentItem);
        if (!line) {
            // Returning before the splice leaves the caller's list as it was.
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_OUTOFMEMORY);
        }
        line->SetContent(piece);
        made.push_back(line);
    }
    // splice moves the nodes without copying and appends them after whatever lines already holds.
    lines.splice(lines.end(), made);
    return CYqError::Success();
}
