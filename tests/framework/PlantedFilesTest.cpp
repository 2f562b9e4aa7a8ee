// What another local user may have planted at each path the job writes: a FIFO, a link, a
// forged or foreign file at the file's place, or a link, foreign folder or shared folder on the
// way. The job never blocks, never writes or deletes through a link, and never keeps a forged
// entry.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/framework/ContentFixture.h"

namespace {

// A uid other than root's, used to make planted files and folders belong to someone else.
const uid_t kOtherUser = 65534;

struct Target {
    const char* what;
    // The folder on the way that a plant may replace, and the file below it.
    std::function<std::string()> folder;
    std::string below;
    // Runs the job step that writes the file and returns its result.
    std::function<CYqError()> run;
};

struct Plant {
    const char* what;
    // Plants into the target; `victim` is a folder of the test that must stay as it is.
    std::function<void(const std::string& folder, const std::string& file, const std::string& victim)> arrange;
    // Whether the step is expected to succeed: plants at the file itself are replaced, plants on
    // the way make the step fail.
    bool stepSucceeds;
};

class PlantedFilesTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        // chown to another user needs an effective uid of 0.
        if (geteuid() != 0) {
            GTEST_SKIP() << "planting files of another user needs root";
        }
    }

    std::vector<Target> Targets()
    {
        return {
            {"job-failed list", [this] { return m_FailedListBase.Path() + "/ZT_JobResults/2"; },
             "0/1234/JobFailedList.txt", [this] { return m_Backup->InitializeJobObjects(); }},
            {"filter file", [this] { return m_ResultsBase + "/2"; }, "35/FilterInc.ztf",
             [this] {
                 // The filter file needs the content object and its filter object first; the first
                 // error of the chain is returned and later steps are not run.
                 CYqError made = m_Backup->CreateSnapContentObject();
                 if (!made.IsError()) {
                     made = m_Backup->CreateSnapContentFilterObject();
                 }
                 return made.IsError() ? made : m_Backup->CreateFilterFile();
             }},
            {"properties file", [this] { return m_ResultsBase + "/2"; }, "35/SubclientProperties.ztf",
             [this] {
                 std::string path;
                 return m_Backup->CreateSubclientPropertiesFile(path);
             }},
        };
    }

    static std::vector<Plant> Plants()
    {
        // Plants at the file make its parent folders first, since the step under test has not run
        // yet.
        auto parentOf = [](const std::string& file) { return std::filesystem::path(file).parent_path(); };
        return {
            {"a FIFO at the file",
             [parentOf](const std::string&, const std::string& file, const std::string&) {
                 std::filesystem::create_directories(parentOf(file));
                 // A writer opening a FIFO waits for a reader, so a step that opened it as a plain
                 // file would hang.
                 ASSERT_EQ(0, mkfifo(file.c_str(), 0666));
             },
             true},
            {"a link at the file",
             [parentOf](const std::string&, const std::string& file, const std::string& victim) {
                 std::filesystem::create_directories(parentOf(file));
                 // The link points into the victim folder, so any write through it would change
                 // victim/kept.
                 std::filesystem::create_symlink(victim + "/kept", file);
             },
             true},
            {"a forged file that everyone may write",
             [parentOf](const std::string&, const std::string& file, const std::string&) {
                 std::filesystem::create_directories(parentOf(file));
                 std::ofstream(file) << "forged\n";
                 // The mode is set after writing, since the file is created under the process
                 // umask.
                 ASSERT_EQ(0, chmod(file.c_str(), 0666));
             },
             true},
            {"a file of another user",
             [parentOf](const std::string&, const std::string& file, const std::string&) {
                 std::filesystem::create_directories(parentOf(file));
                 std::ofstream(file) << "forged\n";
                 ASSERT_EQ(0, chown(file.c_str(), kOtherUser, kOtherUser));
             },
             true},
            {"a link as a folder on the way",
             [](const std::string& folder, const std::string&, const std::string& victim) {
                 std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
                 // The folder itself becomes a link to the victim, whose mirrored layout would
                 // then receive the file.
                 std::filesystem::create_symlink(victim, folder);
             },
             false},
            {"a folder of another user on the way",
             [](const std::string& folder, const std::string&, const std::string&) {
                 std::filesystem::create_directories(folder);
                 ASSERT_EQ(0, chown(folder.c_str(), kOtherUser, kOtherUser));
             },
             false},
            {"a folder everyone may write on the way",
             [](const std::string& folder, const std::string&, const std::string&) {
                 std::filesystem::create_directories(folder);
                 // 0777 lets any user add or swap entries inside the folder.
                 ASSERT_EQ(0, chmod(folder.c_str(), 0777));
             },
             false},
        };
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(PlantedFilesTest, NothingPlantedOnTheWayBlocksRedirectsOrForgesAResultsFile)
{
    // Every target is tried with every plant, each pair from a fresh case.
    for (const Target& target : Targets()) {
        for (const Plant& plant : Plants()) {
            SCOPED_TRACE(std::string(target.what) + " with " + plant.what);
            FreshCase();
            ASSERT_FALSE(Parse(JobArgs()).IsError());
            // The job-failed list is written by InitializeJobObjects itself; the other targets
            // need the job objects in place before the plant.
            if (std::string(target.what) != "job-failed list") {
                ASSERT_FALSE(m_Backup->InitializeJobObjects().IsError());
            }

            TempDir victim;
            // The victim folder mirrors the layout below the planted folder, so that a write or
            // delete through a link would show.
            std::string mirrored = victim.Path() + "/" + target.below;
            std::filesystem::create_directories(std::filesystem::path(mirrored).parent_path());
            std::ofstream(mirrored) << "kept\n";
            // The file that a link at the file points to.
            std::ofstream(victim.Path() + "/kept") << "kept\n";

            std::string folder = target.folder();
            std::string file = folder + "/" + target.below;
            // Clears what earlier setup made at the folder, so the plant alone decides what lies
            // on the way.
            std::filesystem::remove_all(folder);
            plant.arrange(folder, file, victim.Path());

            CYqError result = target.run();
            // The step fails exactly when the plant is on the way, and in either case neither
            // victim file may change.
            EXPECT_EQ(!plant.stepSucceeds, result.IsError()) << result.AsString();
            EXPECT_EQ("kept\n", Read(mirrored));
            EXPECT_EQ("kept\n", Read(victim.Path() + "/kept"));
            if (plant.stepSucceeds) {
                struct stat st;
                // lstat does not follow links, so a link left at the file fails the regular-file
                // check.
                ASSERT_EQ(0, lstat(file.c_str(), &st));
                EXPECT_TRUE(S_ISREG(st.st_mode));
                // The file must now be the job's own, writable by neither group nor others, and
                // free of the planted text.
                EXPECT_EQ(geteuid(), st.st_uid);
                EXPECT_EQ(0u, st.st_mode & (S_IWGRP | S_IWOTH));
                EXPECT_EQ(std::string::npos, Read(file).find("forged"));
            }
            // Drops the backup object and the folder so the next pair starts from nothing.
            m_Backup.reset();
            std::filesystem::remove_all(folder);
        }
    }
}

}  // namespace
