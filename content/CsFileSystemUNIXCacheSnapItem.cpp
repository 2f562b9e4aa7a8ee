/*
 * Parses a Cache description line into a category, a name and a directory, then hands the
 * directory to the UNIX item so the item binds to the mount point that holds it. DiscoverType only
 * checks that the line parses, so the type stays the directory type set in the constructor.
 * NormalizeItem stores the category and name in the members and replaces the text with the
 * directory before the base normalisation runs.
 */
#include "CsFileSystemUNIXCacheSnapItem.h"

#include <vector>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"

namespace {
const char* const kWhiteSpace = " \t\r\n";
}  // namespace

CsFileSystemUNIXCacheSnapItem::CsFileSystemUNIXCacheSnapItem()
{
    ZTLOG_TRACE_IN();
    SetType(CSSNAP_ITEM_TYPE_DIRECTORY);
}

CYqError CsFileSystemUNIXCacheSnapItem::ParseUNIXCacheSnapItem(const std::string& line, std::string& category,
                                                               std::string& name, std::string& directory)
{
    ZTLOG_TRACE_IN();
    std::vector<std::string> tokens;
    FXString::Split(line, "|", tokens);
    if (tokens.size() != 3) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to split Item [%s]", line.c_str());
    }
    static const char* const kKeys[] = {"CATEGORY=", "NAME=", "DIRECTORY="};
    std::string* outputs[] = {&category, &name, &directory};
    // Each token is copied, so trimming it leaves the split vector as it was.
    for (std::string token : tokens) {
        FXString::Trim(token, kWhiteSpace);
        if (token.empty()) {
            continue;
        }
        // The three keys share no prefix, so at most one of them can match a token, and their
        // order here does not matter.
        for (size_t key = 0; key < 3; ++key) {
            if (!FXString::MatchLeftNoCase(token, kKeys[key])) {
                continue;
            }
            std::vector<std::string> parts;
            FXString::Split(token, "=", parts);
            // Whether the split yields one part or an empty second part, a bare "NAME=" ends with
            // an empty value and fails below.
            std::string value = parts.size() >= 2 ? parts[1] : std::string();
            FXString::Trim(value, kWhiteSpace);
            if (value.empty()) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to split option [%s] in arguments [%s]",
                                             token.c_str(), line.c_str());
            }
            *outputs[key] = value;
            break;
        }
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapItem::DiscoverType(const std::string& line, int&)
{
    std::string category;
    std::string name;
    std::string directory;
    // Parses into locals, so this check never touches the stored category and name; only
    // NormalizeItem fills them.
    CYqError result = ParseUNIXCacheSnapItem(line, category, name, directory);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsFileSystemUNIXCacheSnapItem::NormalizeItem(std::string& text)
{
    std::string directory;
    // Category and name go straight into the members; a line that lacks one of these keys leaves
    // that member as it was before.
    CYqError result = ParseUNIXCacheSnapItem(text, m_strCategory, m_strName, directory);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (directory.empty()) {
        // Without a directory there is no volume to bind the item to.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "No DIRECTORY in Item [%s]", text.c_str());
    }
    // From here on the text is the directory, for example /cache/mgr/user, and that is what the
    // UNIX normalisation and the mount-point lookup see; the category and name live on only in the
    // members.
    text = directory;
    return CsFileSystemUNIXSnapItem::NormalizeItem(text);
}
