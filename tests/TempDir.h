#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh directory in TMPDIR (an absolute path) or /tmp, removed with everything in it when the
// test ends. ctest gives every test one TMPDIR and checks after the run that nothing is left there.
class TempDir {
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/ztpymsnap-test-XXXXXX";
        const char* made = mkdtemp(&pattern[0]);
        m_Path = made ? made : "";
    }
    ~TempDir()
    {
        if (!m_Path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};
