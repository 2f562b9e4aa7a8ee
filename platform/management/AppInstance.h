// The instance of an application (the agent instance that runs it), as the ApplicationId hands
// it out. Made by ApplicationId::getInstance, owned by the ApplicationId.
//
// What holds: getInstanceId answers the id the object was made for. getName answers 0 and writes
// the name, ZTMGMT_NOT_FOUND when the store no longer has the instance, or an injected failure's
// code (1 for 0), output untouched.
// Call point: "AppInstance::getName" (detail: the id).
#pragma once

#include <string>

class AppInstance {
public:
    explicit AppInstance(unsigned long instanceId);
    virtual ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    unsigned long getInstanceId() const { return m_InstanceId; }
    int getName(std::string& name, void* db);

private:
    unsigned long m_InstanceId;
};
