// The base fixture of every test that touches the platform stand-ins: all stand-in state is
// emptied before the test, and the log goes to a capturing writer that the test can read.
//
// A failure the test scripted (FailNth, FailFrom, FailWhere) must fire: the tear-down fails the
// test for each one that no call met, also those a reset in the test's middle dropped, since such
// a test asserts an error path it never took. A test whose point is that the call is not made says
// so with Calls().MayStayUnfired(point, reason). A test that stopped at a fatal failure or was
// skipped is not checked: its scripts had no chance to fire.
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
        CallPoints::Instance().ForgetUnfired();
        m_SavedWriter = g_ptrLogWriter;
        m_Log.reset(new CCaptureLogWriter(LOG_TRACE));
        g_ptrLogWriter = m_Log;
    }
    void TearDown() override
    {
        if (!HasFatalFailure() && !IsSkipped()) {
            ExpectScriptedFailuresFired();
        }
        g_ptrLogWriter = m_SavedWriter;
        CallPoints::Instance().Reset();
        CallPoints::Instance().ForgetUnfired();
    }

    // Fails the running test for every scripted failure that never fired.
    static void ExpectScriptedFailuresFired()
    {
        std::string unfired;
        for (const UnfiredScript& script : CallPoints::Instance().Unfired()) {
            unfired += "\n    " + script.Describe();
        }
        if (!unfired.empty()) {
            ADD_FAILURE() << "scripted failures that no call met, so the test never took the path it scripts:"
                          << unfired;
        }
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
