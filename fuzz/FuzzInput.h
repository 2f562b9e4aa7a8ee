// What every fuzz target shares: the input cut into pieces, and a process set up so that runs do
// not pile up state (no log output, an empty platform before each input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"

namespace fuzz {

// Takes every line but writes none: error lines are written whatever the level.
class SilentLogWriter : public CLogWriterInterface {
public:
    int GetLogLevel() override { return LOG_ERROR - 1; }

protected:
    void WriteLine(int, const char*, int, const std::string&) override {}
};

// Called first by each target for each input: the log silent, the stand-ins emptied (their
// journal would otherwise grow with every run).
inline void FreshProcess()
{
    static bool silenced = false;
    if (!silenced) {
        g_ptrLogWriter.reset(new SilentLogWriter);
        silenced = true;
    }
    CallPoints::Instance().Reset();
}

inline std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at every occurrence of the separator; empty pieces are kept.
inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

}  // namespace fuzz
