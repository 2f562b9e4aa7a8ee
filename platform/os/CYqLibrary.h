// Loads a shared library at run time and looks up its entries, over dlopen/dlsym.
//
// What holds:
//   - Load takes a full path only (one that begins with "/"). A bare or relative name is refused
//     with errno-style EINVAL, so the library search path (LD_LIBRARY_PATH, the loader's cache,
//     the working directory) never decides which file is loaded.
//   - Load runs only a file that no user but root and the process's own could have written: its
//     folders are walked from "/" under the rules of PrivateFile (no link, each of root or of
//     this user, none that group or others may write unless it is sticky), its own folder may not
//     be written by group or others even when sticky, and the file must be a regular file, not a
//     link, of root or of this user, that group and others may not write. A refusal is an
//     errno-style error (ELOOP for a link, EPERM for an owner or a mode, EINVAL for what is no
//     regular file, the open's own errno otherwise) whose text names the path and the reason.
//   - The file is opened once, checked through that descriptor and loaded through it
//     ("/proc/self/fd/N"), so a file swapped in after the check is never the one loaded. The
//     process keeps that descriptor while the library may stay mapped: one per loaded file.
//     A library loaded this way finds no dependency by $ORIGIN.
//   - Load on an object that already holds a library releases that one first, as the destructor
//     would.
//   - `bindNow` true resolves every symbol at load time (RTLD_NOW): a library with a missing
//     dependency fails in Load rather than at its first call. Symbols stay local to the library.
//   - GetAddress fails when nothing is loaded or the symbol is absent (integer code 2, the text
//     names the symbol and carries the loader's reason); on success the address is not null.
//   - With `unloadOnDestroy` true, the destructor and Unload close the library; with false, the
//     library and everything it handed out stay valid for the rest of the process. The loader
//     counts loads per file, so a file loaded by two objects stays until both let go.
//   - A failed Load leaves the object holding nothing.
// Call points: "CYqLibrary::Load" (detail: the path), "CYqLibrary::GetAddress" (detail: the
// symbol). An injected failure returns an error with its code and message and changes nothing.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/core/CYqError.h"

class CYqLibrary {
public:
    explicit CYqLibrary(bool unloadOnDestroy = true);
    ~CYqLibrary();

    CYqLibrary(const CYqLibrary&) = delete;
    CYqLibrary& operator=(const CYqLibrary&) = delete;

    CYqError Load(const std::string& path, bool bindNow);
    CYqError GetAddress(const std::string& symbol, void*& address) const;
    // Closes the library when it is to be unloaded; otherwise only forgets it. Always success.
    CYqError Unload();

    bool IsLoaded() const { return m_pHandle != nullptr; }
    const std::string& GetPath() const { return m_sPath; }

    // The platform's file name of a library base name: "ZtPYMSnap" gives "libZtPYMSnap.so".
    static std::string GetLibraryNameForName(const std::string& name);

private:
    bool m_bUnloadOnDestroy;
    void* m_pHandle;
    std::string m_sPath;
    // The identity of the loaded file, by which its held descriptor is found again.
    dev_t m_Device;
    ino_t m_Inode;
};
