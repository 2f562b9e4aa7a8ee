/*
 * Builds a ZTPI_Frellick without a debug sink and keeps the agent kind.
 */
#include "platform/management/ZTPI_ApplicationAgentBase.h"

ZTPI_ApplicationAgentBase::ZTPI_ApplicationAgentBase(unsigned long agentKind)
    : ZTPI_Frellick(nullptr), m_AgentKind(agentKind)
{
}

ZTPI_ApplicationAgentBase::~ZTPI_ApplicationAgentBase() {}
