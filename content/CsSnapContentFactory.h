// Builds the content list for a content code: the bits of the backup type mask plus two codes
// of the factory's own. Stateless; every call builds a new list.
//   0x800000 NAS share    CsNASShareSnapContent
//   0x400000 Cache        CsFileSystemUNIXCacheSnapContent
//   0x80000, 0x10000, 0x8000, 0x4000, 0x2000, 0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20,
//   0x10, 0x2, 0x1        CsFileSystemUNIXSnapContent
//   0x20000 plain         CsSnapContent
//   any other code        CsSnapContent, logged as unknown
#pragma once

#include "CsSnapContent.h"
#include "CFSSSnapshotBackupType.h"

enum {
    CSSNAP_CONTENT_TYPE_PLAIN = 0x20000,
    CSSNAP_CONTENT_TYPE_VSS_WRITER = 0x100000,
};

class CsSnapContentFactory {
public:
    CsSnapContentFactory();
    ~CsSnapContentFactory() {}

    // A new list in a shared pointer, allocated without throwing; empty when allocation fails.
    CsSnapContentPtr GetSnapContentObjAuto(unsigned int code);
    // The same choice with a throwing allocation; the caller owns the list.
    CsSnapContent* GetSnapContentObj(unsigned int code);
    // The class name for log lines.
    const char* GetSnapContentTypeA(unsigned int code);

private:
    enum Kind { KindPlain, KindUnknown, KindUNIX, KindCache, KindNASShare };
    Kind KindOf(unsigned int code);
    // The list for the code, with its log lines; `nothrow` chooses the allocation.
    CsSnapContent* Create(unsigned int code, bool nothrow);
};
