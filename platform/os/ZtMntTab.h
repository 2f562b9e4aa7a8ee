// The mount table as a list of records, read through MountTable, the one provider. New code
// that asks which file system holds a path calls the checked find: it gives the whole entry (mount
// directory, type, source, device number and identity) and the reason of a failure.
//
// What holds:
//   - getAll replaces the caller's list with the entries in table order; a failed reading
//     leaves the list empty and returns the reason;
//   - find gives the entry of the file system that really holds the path, as
//     MountTable::FindHolderOf answers it (the path resolved, then bound by its device first);
//     a relative path is taken from the working directory. The checked form sets `found` false
//     when no entry holds the path and fails when the path is empty or cannot be resolved or the
//     table cannot be read; the bool form answers false in all of these cases;
//   - both read through MountTable::Read, so they read the table only when it changed; an empty
//     path reads nothing;
//   - both are static, so they may also be called on an object; call points "ZtMntTab::getAll"
//     and "ZtMntTab::find" (detail: the path; a scripted failure: its error, or false), one call
//     of the point for each call of either form of find.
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
    // The checked form: `entry` is set only when `found`.
    static CYqError find(const std::string& path, Entry& entry, bool& found);
};
