// The data classifier's client library libudcclient.so, as the engine sees it. The library lives
// in the installation's base directory and is loaded at run time by its full path. It exports four
// C entries; the engine holds their addresses in variables of the types below.
//
// What callers may rely on:
//   - Freeze ("Freeze_n") freezes the data classifier on the volume mounted at `mountPoint`, for
//     the installation whose base directory is `baseDir`. Non-zero: frozen; zero: not frozen,
//     with the reason in `*error`. The handle and the flags belong to the library; callers give
//     a handle of -1 and the flag 1 and do not read the handle afterwards;
//   - UnFreeze ("UnFreeze_n") releases the freeze of that volume; its result says whether there
//     was one to release;
//   - UdcOpenDB ("udc_open_db") opens the classifier's database of the volume and sets `*db` to
//     its handle (given as null). Non-zero: opened; zero: `*db` stays null and `*error` says why.
//     `prevCatalogRefTime` is the reference time of the previous cataloged job; callers give the
//     mode 1, the flags 0 and an empty `*extra`;
//   - UdcCloseDB ("udc_close_db") closes the database whose handle `*db` holds. A handle is good
//     for one close; closing it again fails;
//   - text arguments are never null (an empty text stands for "no mount point"); the texts are
//     read during the call only.
#pragma once

#include <string>

extern "C" {
typedef int (*UdcFreeze_t)(const char* mountPoint, const char* baseDir, int* handle, int flags, std::string* error);
typedef int (*UdcUnFreeze_t)(const char* mountPoint, const char* homeDir, int* handle);
typedef int (*UdcOpenDB_t)(void** db, const char* mountPoint, int mode, long long prevCatalogRefTime, int flags,
                           std::string* error, std::string* extra);
typedef int (*UdcCloseDB_t)(void** db, std::string* error);
}

#define ZT_UDC_LIBRARY_NAME "libudcclient.so"
#define ZT_UDC_FREEZE_SYMBOL "Freeze_n"
#define ZT_UDC_UNFREEZE_SYMBOL "UnFreeze_n"
#define ZT_UDC_OPENDB_SYMBOL "udc_open_db"
#define ZT_UDC_CLOSEDB_SYMBOL "udc_close_db"
