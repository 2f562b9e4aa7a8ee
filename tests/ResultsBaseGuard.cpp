// Every test process writes its results files below a folder of its own, removed at the end: a
// test that empties the stand-ins goes back to the default results base, and the default of
// root is a folder of the machine (/var/lib), which no test may write into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class ResultsBaseGuard : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/ztpymsnap-test-results-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(nullptr, made) << "no folder for the results base of the tests";
        m_Path = made;
        setenv("ZTPYMSNAP_RESULTS_DIR", m_Path.c_str(), 1);
    }
    void TearDown() override
    {
        if (!m_Path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Path, ignored);
        }
    }

private:
    std::string m_Path;
};

[[maybe_unused]] ::testing::Environment* const g_ResultsBaseGuard = ::testing::AddGlobalTestEnvironment(new ResultsBaseGuard);

}  // namespace
