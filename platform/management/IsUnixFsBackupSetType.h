// Whether an application type is a UNIX file-system backup set: the types whose subclients hold
// local UNIX paths (29, "Unix File System"). Every other id, 0 (no type) included, is not.
// Answers 0 and writes the answer; a scripted failure answers its code (1 for 0) and leaves the
// answer untouched, so that a caller never takes a question that was not answered for a "no".
// Call point "IsUnixFsBackupSetType" (detail: the id).
#pragma once

const long long ZT_APPTYPE_UNIX_FILE_SYSTEM = 29;

int IsUnixFsBackupSetType(long long appTypeId, bool& unixFs);
