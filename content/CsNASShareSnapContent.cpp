/*
 * Builds NAS-share items and adds them through the base rules unchanged; AddItem only adds its own
 * location to a failure.
 */
#include "CsNASShareSnapContent.h"

#include <new>

#include "CsNASShareSnapItem.h"

CYqError CsNASShareSnapContent::AddItem(std::string& text)
{
    CYqError result = CsSnapContent::AddItem(text);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CsSnapItemPtr CsNASShareSnapContent::CreateItemObj() { return CsSnapItemPtr(new (std::nothrow) CsNASShareSnapItem); }
