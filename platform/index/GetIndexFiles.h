// The index-cache download of indexing version 1: the latest copy of named files that jobs of
// an application left in the index cache of a Spoolward (ZTIndexStore).
//
// GetIndexFiles(Spoolward, Tarnhold id, application id, from time, to time, index type, flags,
// target folder, wanted names, reserved) returns 0 when every wanted file is in the target
// folder. For each wanted name it takes the file of the newest job (highest job id) of the
// application that holds one, matching the name exactly. The time window, index type, flags and
// reserved pointer are accepted as callers pass them (0, 0, 2, 0x40, null); this index keeps no
// times or types, so they select nothing.
//
// What callers may rely on:
//   - nothing is copied unless every wanted name is found: a missing name returns 2;
//   - a Spoolward or wanted name that is not a plain name (no "/", not "." or ".."), or a target
//     folder that is not an absolute path to an existing folder, returns 87 and copies nothing;
//   - each copy replaces its target whole (ZTIndexStore::CopyOut); a copy that fails returns its
//     errno and removes the files this call copied before it, so no partial set is left;
//   - an empty wanted list returns 0 and copies nothing.
// Call point: "GetIndexFiles", detail the ids and the wanted names; a scripted failure returns
// its code (-1 for a scripted 0) and copies nothing.
#pragma once

#include <string>
#include <vector>

int GetIndexFiles(const std::string& spoolwardName, unsigned int tarnholdId, unsigned int appId,
                  unsigned long long fromTime, unsigned long long toTime, int indexType, unsigned int flags,
                  const std::string& targetFolder, const std::vector<std::string>& wanted, void* reserved);
