// The NAS-share content list: its items are NFS exports of NAS devices (type 22), which hold
// no nested content.
#pragma once

#include "CsSnapContent.h"

class CsNASShareSnapContent : public CsSnapContent {
public:
    CsNASShareSnapContent() {}

    CYqError AddItem(std::string& text) override;
    CsSnapItemPtr CreateItemObj() override;
};
