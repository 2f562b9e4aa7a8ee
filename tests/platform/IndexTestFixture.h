// A local index with a Spoolward "sw1", Tarnhold 2 and application 7, and an empty target folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/time.h>

#include "platform/os/FXPath.h"
#include "platform/index/ZTIndexStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

// Each test gets fresh index and target folders, and the index singleton's root is pointed at the
// index folder before the test body runs.
class IndexTestFixture : public StandInTest {
protected:
    static constexpr const char* kSpoolward = "sw1";
    // The kind name used for a job's metadata folders; Place with an empty kind writes to the
    // job's index-cache folder instead.
    static constexpr const char* kKind = "Windows File System";
    static const unsigned long long kTarnhold = 2;
    static const unsigned long long kApp = 7;

    void SetUp() override
    {
        StandInTest::SetUp();
        // Both folders must exist before the root is set, because every helper builds its paths
        // from them.
        ASSERT_FALSE(m_Index.Path().empty());
        ASSERT_FALSE(m_Target.Path().empty());
        // The index store is a process-wide singleton, so each test resets the root to its own
        // folder.
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(m_Index.Path()).IsError());
    }

    void Place(unsigned long long job, const std::string& kind, const std::string& name, const std::string& content)
    {
        // An ASSERT inside a void helper ends only this helper on failure; the calling test
        // continues.
        ASSERT_FALSE(ZTIndexStore::Instance().PlaceFile(kSpoolward, kTarnhold, kApp, job, kind, name, content).IsError());
    }

    std::string MetadataFolder(unsigned long long job, const std::string& kind = kKind)
    {
        std::string folder;
        // EXPECT is used so the helper can return a value; on failure the test is marked failed
        // and whatever the folder string holds is returned.
        EXPECT_FALSE(ZTIndexStore::Instance().MetadataFolder(kSpoolward, kTarnhold, kApp, job, kind, folder).IsError());
        return folder;
    }

    std::string Target(const std::string& name) const { return m_Target.Path() + "/" + name; }

    static std::string Read(const std::string& path)
    {
        // A missing file yields an empty string rather than an error.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void Write(const std::string& path, const std::string& content)
    {
        // The file is truncated, so shorter new content never leaves an old tail.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // The names in a folder, hidden ones included, sorted.
    static std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        // directory_iterator skips . and .. and throws if the folder does not exist.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static void SetMTime(const std::string& path, time_t seconds)
    {
        // Sets both the access time and the modification time to the given seconds.
        struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(0, utimes(path.c_str(), times));
    }

    TempDir m_Index;
    TempDir m_Target;
};
