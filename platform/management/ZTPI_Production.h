// The production platform object: a platform base with a debug sink that writes to no file.
#pragma once

#include "platform/core/EvDebug.h"
#include "platform/management/ZTPI_PlatformBase.h"

class ZTPI_Production : public ZTPI_PlatformBase {
public:
    ZTPI_Production() : m_Debug(nullptr) {}
    ~ZTPI_Production() override {}

    EvDebug& Debug() { return m_Debug; }

private:
    EvDebug m_Debug;
};
