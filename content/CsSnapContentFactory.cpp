/*
 * Maps a content code to a content-list class and allocates it. KindOf matches the NAS-share,
 * cache and plain codes exactly, then accepts any single bit of the UNIX mask, and calls
 * everything else unknown. Create logs the code, allocates the class for its kind, and falls back
 * to a plain list for unknown codes. The two getters differ only in how they allocate and in who
 * holds the result.
 */
#include "CsSnapContentFactory.h"

#include <new>

#include "CsFileSystemUNIXCacheSnapContent.h"
#include "CsFileSystemUNIXSnapContent.h"
#include "CsNASShareSnapContent.h"
#include "platform/core/CLogWriterInterface.h"

namespace {
const unsigned int kUNIXCodes = 0x80000 | 0x10000 | 0x8000 | 0x4000 | 0x2000 | 0x800 | 0x400 | 0x200 | 0x100 | 0x80 |
                                0x40 | 0x20 | CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM | 0x2 | 0x1;

// True only for a code with exactly one bit set, where that bit lies in the mask. For example,
// 0x10 gives 0x10 & 0xF = 0 and is in the mask, so it passes. 0x3 gives 0x3 & 0x2 = 2, so it
// fails. Zero is excluded first.
bool IsSingleBitOf(unsigned int code, unsigned int bits)
{
    return code != 0 && (code & (code - 1)) == 0 && (code & bits) != 0;
}

template <typename List>
CsSnapContent* Allocate(bool nothrow)
{
    // The nothrow form gives null when allocation fails; the plain form lets std::bad_alloc leave
    // Create.
    return nothrow ? new (std::nothrow) List : new List;
}
}  // namespace

CsSnapContentFactory::CsSnapContentFactory() { ZTLOG_TRACE_IN(); }

CsSnapContentFactory::Kind CsSnapContentFactory::KindOf(unsigned int code)
{
    if (code == CFSS_SNAPSHOT_BACKUP_TYPE_NAS_SHARE) {
        return KindNASShare;
    }
    if (code == CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB) {
        return KindCache;
    }
    if (code == CSSNAP_CONTENT_TYPE_PLAIN) {
        return KindPlain;
    }
    if (IsSingleBitOf(code, kUNIXCodes)) {
        return KindUNIX;
    }
    return KindUnknown;
}

const char* CsSnapContentFactory::GetSnapContentTypeA(unsigned int code)
{
    switch (code) {
    case CFSS_SNAPSHOT_BACKUP_TYPE_NAS_SHARE:
        return "CsNASShareSnapContent";
    case CFSS_SNAPSHOT_BACKUP_TYPE_CACHE_DB:
        return "CsFileSystemUNIXCacheSnapContent";
    case CFSS_SNAPSHOT_BACKUP_TYPE_DEDUPE_DB:
        return "CsDDBSnapContent";
    case CSSNAP_CONTENT_TYPE_VSS_WRITER:
        return "CsVSSWriterSnapContent";
    case CFSS_SNAPSHOT_BACKUP_TYPE_ACTIVE_DIRECTORY:
        return "CsActiveDirectorySnapContent";
    case CFSS_SNAPSHOT_BACKUP_TYPE_MEDITECH:
        return "CsMeditechSnapContent";
    default:
        // The other names above appear only in the log line: KindOf has no kind for those codes,
        // so Create builds a plain list for them.
        return IsSingleBitOf(code, kUNIXCodes) ? "CsFileSystemUNIXSnapContent" : "CsSnapContent";
    }
}

CsSnapContent* CsSnapContentFactory::Create(unsigned int code, bool nothrow)
{
    ZTLOG(LOG_INFO, "Instantiating snapshot content class type [%d 0x%llx] [%s]", static_cast<int>(code),
          static_cast<unsigned long long>(code), GetSnapContentTypeA(code));
    switch (KindOf(code)) {
    case KindNASShare:
        return Allocate<CsNASShareSnapContent>(nothrow);
    case KindCache:
        return Allocate<CsFileSystemUNIXCacheSnapContent>(nothrow);
    case KindUNIX:
        return Allocate<CsFileSystemUNIXSnapContent>(nothrow);
    case KindPlain:
        return Allocate<CsSnapContent>(nothrow);
    case KindUnknown:
        break;
    }
    ZTLOG(LOG_INFO, "Unknown content class type [%d], using default snap content class", static_cast<int>(code));
    return Allocate<CsSnapContent>(nothrow);
}

CsSnapContentPtr CsSnapContentFactory::GetSnapContentObjAuto(unsigned int code)
{
    ZTLOG_TRACE_IN();
    // When the nothrow allocation gives null, the shared pointer is created empty.
    return CsSnapContentPtr(Create(code, true));
}

CsSnapContent* CsSnapContentFactory::GetSnapContentObj(unsigned int code)
{
    ZTLOG_TRACE_IN();
    return Create(code, false);
}
