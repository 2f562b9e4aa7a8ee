// The InterSystems Cache instance manager of one job: the test that tells a Cache database
// moniker from a path, the instance records the job keeps from its content build to its end,
// and the resource file that lists them for the later phases.
//
// A moniker is a content string that, after any leading "/", is "%CACHEDB%" (all instances of
// the machine) or "%CACHEDB%:" followed by one instance name; the keyword's letter case does not
// count, the instance name's does. The moniker tests are pure text tests: no call points.
//
// What callers may rely on:
//   - SetCacheDBInstances keeps copies of the records, replacing any kept before;
//     GetCacheDBInstances gives copies of the kept records in the order they were given (none
//     before the first SetCacheDBInstances);
//   - WriteCacheDBResourceFile writes the kept records to the file at the path, which must be
//     absolute, as one FileScan::CacheDBInstances document (record n in field n): whatever stood
//     at the path is replaced by a new private file (PrivateFile::CreateAfresh, mode 0600), a
//     link there is never followed, and a failed write leaves no file;
//   - a scripted failure fails the call with the failure's code (1 for a scripted 0) and message
//     and changes nothing.
// Call points: "CacheDBMgr::SetCacheDBInstances" (detail: the number of records),
// "CacheDBMgr::GetCacheDBInstances" (""), "CacheDBMgr::WriteCacheDBResourceFile" ("[<path>]").
#pragma once

#include <string>
#include <vector>

#include "platform/core/CYqError.h"
#include "platform/messages/CacheDBInstances.h"
#include "platform/messages/CacheDBSingleInstance.h"

class CacheDBMgr : public FileScan::CacheDBInstances {
public:
    CacheDBMgr();
    ~CacheDBMgr() override;

    static bool IsCacheDBMoniker(const std::string& text);
    // The instance the moniker names; empty for all instances, and for a text that is no moniker.
    static std::string GetCacheDBMonikerInstanceName(const std::string& text);

    CYqError SetCacheDBInstances(std::vector<FileScan::CacheDBSingleInstance>& instances);
    CYqError GetCacheDBInstances(std::vector<FileScan::CacheDBSingleInstance>& instances);
    CYqError WriteCacheDBResourceFile(std::string& path);

private:
    std::vector<FileScan::CacheDBSingleInstance> m_Instances;
};
