// An NFS export of a NAS device, written host/export/dir. The item only normalises the text:
// "/" in front (a leading "+" is dropped instead) and no trailing "/", so host/export/dir/
// becomes /host/export/dir; that is the intermediate, content and logical form. Type 22.
#pragma once

#include "CsSnapItem.h"

class CsNASShareSnapItem : public CsSnapItem {
public:
    CsNASShareSnapItem() {}

    CYqError DiscoverType(const std::string& text, int& type) override;
    // A text that is nothing but delimiters names no share and fails with code 1.
    CYqError NormalizeItem(std::string& text) override;
};
