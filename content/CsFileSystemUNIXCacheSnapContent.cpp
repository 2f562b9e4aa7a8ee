/*
 * Makes the Cache content list build Cache description-line items instead of plain UNIX path
 * items, and keeps every other list rule it inherits.
 */
#include "CsFileSystemUNIXCacheSnapContent.h"

#include <new>

#include "CsFileSystemUNIXCacheSnapItem.h"
#include "platform/core/CLogWriterInterface.h"

CsFileSystemUNIXCacheSnapContent::CsFileSystemUNIXCacheSnapContent() { ZTLOG_TRACE_IN(); }

CsSnapItemPtr CsFileSystemUNIXCacheSnapContent::CreateItemObj()
{
    return CsSnapItemPtr(new (std::nothrow) CsFileSystemUNIXCacheSnapItem);
}
