// The index-cache upload of indexing version 1: hands the metadata files of a job to the index
// cache of a Spoolward.
//
// The job is the one the job token names (parseJobToken); the files go to that job's folder in
// the index folder tree, <job folder>/<name> (ZTIndexStore), where the index-cache download
// (GetIndexFiles) finds them. Only the Tarnhold id, application id, job token, Spoolward name
// and the path list select anything; every other argument is recorded as given.
//
// What callers may rely on:
//   - 0 when every listed file was taken; an empty list takes nothing and answers 0;
//   - -1, and nothing taken, when the token names no job, the Spoolward name is not a plain
//     name, the index is not set up, the list is null, or a listed path is not an absolute path
//     to a regular file (a symbolic link is not followed) or shares its name with another
//     listed file;
//   - -1 when a copy fails; the files copied before it stay. Each copy replaces its target whole;
//   - every call that reaches the index is recorded in ZTIndexUploadStore with its arguments and
//     its result.
// Call point: "sendDirChange" (detail: ids, level, Spoolward and the paths; never the token); a
// scripted failure answers its code when that is negative, else -1, and reaches nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/messages/CreateIndexExtendedParameters.h"

int sendDirChange(unsigned int tarnholdId, unsigned int appId, int backupType, const char* jobToken,
                  const char* spoolwardName, const char* reserved6, char delimiter, bool incrementalImage,
                  bool option9, bool option10, bool option11, void* quitCheck, bool option13, unsigned int mask14,
                  int number15, std::vector<std::string>* paths, void* reserved17, int number18, bool option19,
                  Indexing::CreateIndexExtendedParameters* extendedParameters);
