// The base fixture of every test that touches the platform stand-ins: all stand-in state is
// emptied before the test, and the log goes to a capturing writer that the test can read.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CallPoints::Instance().Reset();
        m_SavedWriter = g_ptrLogWriter;
        m_Log.reset(new CCaptureLogWriter(LOG_TRACE));
        g_ptrLogWriter = m_Log;
    }
    void TearDown() override
    {
        g_ptrLogWriter = m_SavedWriter;
        CallPoints::Instance().Reset();
    }

    CallPoints& Calls() { return CallPoints::Instance(); }

    boost::shared_ptr<CCaptureLogWriter> m_Log;

private:
    boost::shared_ptr<CLogWriterInterface> m_SavedWriter;
};
