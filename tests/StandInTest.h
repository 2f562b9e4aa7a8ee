// The base fixture of every test that touches the platform stand-ins: all stand-in state is
// emptied before the test, and the log goes to a capturing writer that the test can read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CYqError.h"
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

    // The texts of the captured lines that contain `part`, at `level` unless it is 99.
    std::vector<std::string> Lines(const std::string& part, int level = 99) const
    {
        std::vector<std::string> texts;
        for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
            if ((level == 99 || line.level == level) && line.text.find(part) != std::string::npos) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

    static bool Says(const CYqError& error, const std::string& part)
    {
        return error.AsString().find(part) != std::string::npos;
    }

    boost::shared_ptr<CCaptureLogWriter> m_Log;

private:
    boost::shared_ptr<CLogWriterInterface> m_SavedWriter;
};
