// The platform object of an application agent of the client installation: everything a
// ZTPI_Frellick offers, for the agent kind it is made with (the file-system agent passes 1).
// It has no debug sink. No call point of its own.
#pragma once

#include "platform/management/ZTPI_Frellick.h"

class ZTPI_ApplicationAgentBase : public ZTPI_Frellick {
public:
    explicit ZTPI_ApplicationAgentBase(unsigned long agentKind);
    ~ZTPI_ApplicationAgentBase() override;

    unsigned long getAgentKind() const { return m_AgentKind; }

private:
    unsigned long m_AgentKind;
};
