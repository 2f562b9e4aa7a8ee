// The mount table as a list of records, read through MountTable, the one provider.
//
// What holds:
//   - getAll replaces the caller's list with the entries in table order; a failed reading
//     leaves the list empty and returns the reason;
//   - find gives the entry of the file system that really holds the path (the path resolved as
//     MountTable::FindHolderOf does, then the longest mount directory that is the path or an
//     ancestor of it); a relative path is taken from the working directory; false when no entry
//     holds it, the path cannot be resolved or the table cannot be read;
//   - both read through MountTable::Read, so they read the table only when it changed;
//   - both are static, so they may also be called on an object; call points "ZtMntTab::getAll"
//     and "ZtMntTab::find" (a scripted failure: an error, or false).
#pragma once

#include <list>
#include <string>

#include "platform/core/CYqError.h"
#include "platform/os/MountTable.h"

class ZtMntTab {
public:
    typedef MountTableEntry Entry;

    static CYqError getAll(std::list<Entry>& entries);
    static bool find(const std::string& path, Entry& entry);
};
