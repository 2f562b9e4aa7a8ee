// The fixture of the plugin tests: emptied stand-ins, a captured log, and a fresh job bag and
// snap bag as the backup object would pass them.
#pragma once

#include <string>
#include <vector>

#include "context/CsJobBag.h"
#include "context/CsSnapBag.h"
#include "tests/StandInTest.h"

class PluginTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        m_JobBag.reset(new CsJobBag);
        m_SnapBag.reset(new CsSnapBag);
    }

    // The texts of the lines written at exactly this level, in order.
    std::vector<std::string> LinesAt(int level) const
    {
        std::vector<std::string> texts;
        for (const CCaptureLogWriter::Line& line : m_Log->Lines()) {
            if (line.level == level) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

    // The texts of the lines at this level that contain `part`.
    std::vector<std::string> LinesWith(int level, const std::string& part) const
    {
        std::vector<std::string> texts;
        for (const std::string& text : LinesAt(level)) {
            if (text.find(part) != std::string::npos) {
                texts.push_back(text);
            }
        }
        return texts;
    }

    static bool Contains(const CYqError& error, const std::string& part)
    {
        return error.AsString().find(part) != std::string::npos;
    }

    CsJobBagPtr m_JobBag;
    CsSnapBagPtr m_SnapBag;
};
