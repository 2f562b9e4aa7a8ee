// A local UNIX path, bound to the mount point that holds it: its content form names the volume
// to snapshot (a device path names itself).
//
//   raw           the text
//   intermediate  the text with "/" in front (a leading "+" is dropped instead: "+data" stays
//                 relative as "data")
//   content       the mount point that holds the intermediate form, without trailing "/"
//   type          from the file status of the text as given (links resolved): 16 regular file,
//                 1 for exactly "/", 17 block device, 18 character device, 7 directory, 19
//                 anything else; a path whose status cannot be read keeps the type it had (7)
#pragma once

#include "CsSnapItem.h"

class CsFileSystemUNIXSnapItem : public CsSnapItem {
public:
    CsFileSystemUNIXSnapItem();

    CYqError DiscoverType(const std::string& path, int& type) override;
    CYqError NormalizeItem(std::string& text) override;
    CYqError ContractItem(std::string& text) override;

private:
    // Links met while resolving one path; a chain that keeps changing under us ends here.
    int m_nLinkDepth;
};
