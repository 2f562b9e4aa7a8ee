/*
 * The base content item. SetItem drives the text through the virtual pipeline and stores each form
 * as the pipeline reaches it. Each step here either copies the text into its form or does nothing,
 * so for this class all four forms equal the text and the type is 0. Kinds override single steps,
 * and the volume-snapshot record is created lazily and then kept.
 */
#include "CsSnapItem.h"

#include <new>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFile.h"
#include "platform/core/FXString.h"

CsSnapItem::CsSnapItem()
    : m_nType(CSSNAP_ITEM_TYPE_UNKNOWN), m_bContentGroupMaster(false), m_nArchFileId(0), m_nOptions(0)
{
    ZTLOG_TRACE_IN();
}

CsSnapItem::~CsSnapItem() {}

CYqError CsSnapItem::SetItem(std::string& text)
{
    // Checked before any form is set, so an empty text leaves the item untouched.
    if (text.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid parameter");
    }
    // The raw form is set first and stays set if a later step fails.
    CYqError result = SetRawItem(text, m_strRaw);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    // DiscoverType receives the current type, and the member is overwritten only when discovery
    // succeeds.
    int type = m_nType;
    result = DiscoverType(text, type);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    m_nType = type;
    // Each later step runs only if every earlier one succeeded, all working on the caller's string
    // in place. The order matters: the intermediate form is taken after normalisation, and the
    // content and logical forms only after expansion, contraction, attribute discovery and
    // validation.
    result = NormalizeItem(text);
    if (!result.IsError()) {
        result = SetIntermediateItem(text, m_strIntermediate);
    }
    if (!result.IsError()) {
        result = ExpandItem(text);
    }
    if (!result.IsError()) {
        result = ContractItem(text);
    }
    if (!result.IsError()) {
        result = DiscoverAttributes(text);
    }
    if (!result.IsError()) {
        result = ValidateItem(text);
    }
    if (!result.IsError()) {
        result = SetContentItem(text, m_strContent);
    }
    if (!result.IsError()) {
        result = SetLogicalItem(text, m_strLogical);
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    ZTLOG(LOG_INFO, "Setting item [%s], intermediate [%s], raw [%s], logical [%s], type [%d]", m_strContent.c_str(),
          m_strIntermediate.c_str(), m_strRaw.c_str(), m_strLogical.c_str(), m_nType);
    return CYqError::Success();
}

CYqError CsSnapItem::SetRawItem(const std::string& text, std::string& raw)
{
    raw = text;
    return CYqError::Success();
}

CYqError CsSnapItem::SetIntermediateItem(const std::string& text, std::string& intermediate)
{
    intermediate = text;
    return CYqError::Success();
}

CYqError CsSnapItem::SetContentItem(const std::string& text, std::string& content)
{
    content = text;
    return CYqError::Success();
}

CYqError CsSnapItem::DiscoverType(const std::string&, int& type)
{
    type = CSSNAP_ITEM_TYPE_UNKNOWN;
    return CYqError::Success();
}

CYqError CsSnapItem::NormalizeItem(std::string&) { return CYqError::Success(); }

void CsSnapItem::NormalizeLeadingDelimiter(std::string& text)
{
    if (text.empty()) {
        return;
    }
    // For example, "+a/b" becomes "a/b", "a/b" becomes "/a/b", and "/a/b" stays as it is. Only one
    // "+" is dropped, so "++a" becomes "+a".
    if (text[0] == '+') {
        text.erase(0, 1);
    } else if (text[0] != '/') {
        text.insert(0, "/");
    }
}

CYqError CsSnapItem::ExpandItem(std::string&) { return CYqError::Success(); }

CYqError CsSnapItem::ContractItem(std::string&) { return CYqError::Success(); }

CYqError CsSnapItem::DiscoverAttributes(const std::string&) { return CYqError::Success(); }

CYqError CsSnapItem::ValidateItem(const std::string&) { return CYqError::Success(); }

CYqError CsSnapItem::Copy(CsSnapItemPtr other)
{
    if (!other) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid parameter");
    }
    m_strRaw = other->AsRawString();
    m_strIntermediate = other->AsIntermediateString();
    m_strContent = other->AsString();
    m_nType = other->GetType();
    return CYqError::Success();
}

CYqError CsSnapItem::SetLogicalItem(const std::string& text, std::string& logical)
{
    logical = text;
    return CYqError::Success();
}

CYqError CsSnapItem::SetLogicalItem(const std::string& text)
{
    m_strLogical = text;
    return CYqError::Success();
}

SMVolSnapInfoPtr CsSnapItem::GetSMVolSnap()
{
    // A failed attempt leaves the member empty, so the next call tries again.
    if (!m_ptrSMVolSnap) {
        m_ptrSMVolSnap = CreateSMVolSnapItemObj();
    }
    if (!m_ptrSMVolSnap) {
        ZTLOG(LOG_ERROR, "Failed to allocate SM vol snap info content object.");
    }
    return m_ptrSMVolSnap;
}

SMVolSnapInfoPtr CsSnapItem::CreateSMVolSnapItemObj()
{
    return SMVolSnapInfoPtr(new (std::nothrow) SMVolSnapInfo);
}

bool CsSnapItem::IsUncPath(const std::string& path)
{
    return FXFile::IsVolumeUnc(path) || FXString::MatchLeft(path, "UNC-NT_") || FXString::MatchLeft(path, "/UNC-NT_");
}
