// Whether an application type is a UNIX file-system backup set: the types whose subclients hold
// local UNIX paths (29, "Unix File System"). Every other id, 0 (no type) included, is not.
// Call point "IsUnixFsBackupSetType" (detail: the id); a scripted failure answers false.
#pragma once

const long long ZT_APPTYPE_UNIX_FILE_SYSTEM = 29;

bool IsUnixFsBackupSetType(long long appTypeId);
