// The Cache content list: a UNIX list whose items are Cache description lines.
#pragma once

#include "CsFileSystemUNIXSnapContent.h"

class CsFileSystemUNIXCacheSnapContent : public CsFileSystemUNIXSnapContent {
public:
    CsFileSystemUNIXCacheSnapContent();

    CsSnapItemPtr CreateItemObj() override;
};
