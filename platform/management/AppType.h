// The application type of an application (for a file-system subclient, the UNIX file-system
// type), as the ApplicationId hands it out. Made by ApplicationId::getApplicationType, owned by
// the ApplicationId.
//
// What holds: getAppTypeId answers the id the object was made for; an injected failure answers 0
// (no type). getName answers 0 and writes the name, ZTMGMT_NOT_FOUND when the store no longer
// has the type, or an injected failure's code (1 for 0), output untouched.
// Call points: "AppType::getAppTypeId", "AppType::getName" (detail: the id).
#pragma once

#include <string>

class AppType {
public:
    explicit AppType(long long appTypeId);
    virtual ~AppType();
    AppType(const AppType&) = delete;
    AppType& operator=(const AppType&) = delete;

    long long getAppTypeId();
    int getName(std::string& name, void* db);

private:
    long long m_AppTypeId;
};
