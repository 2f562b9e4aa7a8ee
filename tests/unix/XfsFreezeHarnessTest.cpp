#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/ZtProcess.h"
#include "tests/StandInTest.h"
#include "tests/unix/XfsFreezeHarness.h"

namespace {

class XfsFreezeHarnessTest : public StandInTest {};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The process's command name and scheduler state ('R', 'S', 'D', ...) from /proc.
bool ProcState(pid_t pid, std::string& comm, char& state)
{
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
        return false;
    }
    comm = stat.substr(open + 1, close - open - 1);
    state = stat[close + 2];
    return true;
}

// Thaws on the way out, before the writer is killed and reaped: a writer blocked on a frozen file
// system cannot even die until the thaw.
struct ThawOnExit {
    XfsFileSystem& fs;
    ~ThawOnExit() { fs.Thaw(); }
};

// The proof that a freeze holds: a writer started after the freeze gets stuck in the kernel
// (uninterruptible sleep) before its file exists, and finishes, with its file written, only
// after the thaw. The mount folder's name holds a blank, ";", "$(" and a leading "-".
TEST_F(XfsFreezeHarnessTest, WriteFromAnotherProcessWaitsForTheThaw)
{
    XfsFileSystem fs("-frozen dir;$(touch x)");
    if (!fs.Ready()) {
        GTEST_SKIP() << fs.Reason();
    }
    const std::string marker = fs.Scratch() + "/writer-started";
    const std::string target = fs.MountPoint() + "/written";

    ASSERT_TRUE(fs.Freeze());
    EXPECT_TRUE(fs.IsFrozen());

    ZtProcess writer;
    ThawOnExit thaw{fs};
    ASSERT_FALSE(
        writer.Start("/bin/sh", {"-c", "echo written > \"$1\"; exec /usr/bin/cp \"$1\" \"$2\"", "sh", marker, target})
            .IsError());

    // Wait until the writer is cp itself and asleep in the kernel, or has ended. The bound only
    // keeps a broken machine from hanging the run; nothing here measures time.
    std::string comm;
    char state = '?';
    bool blocked = false;
    for (int i = 0; i < 60000 && !blocked && !writer.HasEnded(); ++i) {
        blocked = Exists(marker) && ProcState(writer.GetPid(), comm, state) && comm == "cp" && state == 'D';
        if (!blocked) {
            usleep(1000);
        }
    }
    ASSERT_TRUE(blocked) << "writer ended=" << writer.HasEnded() << " comm=" << comm << " state=" << state;
    EXPECT_FALSE(writer.HasEnded());
    EXPECT_FALSE(Exists(target)) << "nothing is created on a frozen file system";

    ASSERT_TRUE(fs.Thaw());
    EXPECT_FALSE(fs.IsFrozen());
    int exitCode = -1;
    ASSERT_FALSE(writer.Wait(exitCode).IsError());
    EXPECT_EQ(0, exitCode) << writer.GetErrorOutput();
    EXPECT_EQ("written\n", ReadFile(target));
}

TEST_F(XfsFreezeHarnessTest, TakesDownWhatItSetUpEvenWhenLeftFrozen)
{
    auto fs = std::make_unique<XfsFileSystem>("left frozen");
    if (!fs->Ready()) {
        GTEST_SKIP() << fs->Reason();
    }
    const std::string device = fs->Device();
    const std::string mountPoint = fs->MountPoint();
    ASSERT_TRUE(fs->Freeze());
    // The image's name outlives the harness, so the released device can be checked against it.
    std::string image = fs->Image();
    fs.reset();
    EXPECT_EQ(std::string::npos, ReadFile("/proc/self/mountinfo").find(device + " "));
    EXPECT_FALSE(Exists(mountPoint));
    // A released loop device no longer names the image; another test may already hold it anew.
    std::string name = device.substr(device.rfind('/') + 1);
    std::string backing = ReadFile("/sys/block/" + name + "/loop/backing_file");
    EXPECT_NE(0u, backing.rfind(image, 0)) << backing;
}

}  // namespace
