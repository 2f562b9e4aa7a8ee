// A real xfs file system for one test: made in a sparse file, attached to a loop device and
// mounted on a folder of the test's own. Everything it set up is taken down again when it is
// destroyed, in reverse order and whatever state the test left it in: a frozen file system is
// thawed, a busy one is detached lazily, the loop device is released (waiting until the kernel
// has let go of it) and the folder removed.
//
// When this machine cannot give what it needs (not root, xfsprogs missing, no free loop device,
// mounting not allowed), Ready() is false and Reason() says why; the test skips with it:
//
//     XfsFileSystem fs("data dir");
//     if (!fs.Ready()) GTEST_SKIP() << fs.Reason();
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/TempDir.h"

extern char** environ;

class XfsFileSystem {
public:
    static constexpr const char* kXfsFreeze = "/usr/sbin/xfs_freeze";

    // mountName: the name of the mount folder inside the test's temporary folder; it may hold
    // blanks and other characters a shell would act on.
    explicit XfsFileSystem(const std::string& mountName = "xfs")
    {
        if (geteuid() != 0) {
            m_Reason = "attaching a loop device and mounting need root";
            return;
        }
        std::string mkfs = Find({"/usr/sbin/mkfs.xfs", "/sbin/mkfs.xfs"});
        m_Losetup = Find({"/usr/sbin/losetup", "/sbin/losetup"});
        std::string mount = Find({"/usr/bin/mount", "/bin/mount"});
        m_Umount = Find({"/usr/bin/umount", "/bin/umount"});
        if (mkfs.empty() || Find({kXfsFreeze}).empty()) {
            m_Reason = "xfsprogs is not installed (mkfs.xfs, xfs_freeze)";
            return;
        }
        if (m_Losetup.empty() || mount.empty() || m_Umount.empty()) {
            m_Reason = "losetup, mount or umount is missing";
            return;
        }
        if (m_Dir.Path().empty()) {
            m_Reason = "no temporary folder";
            return;
        }

        // Sparse: the image takes only the blocks mkfs and the test write. 300 MiB is the
        // smallest size current mkfs.xfs accepts.
        std::string image = Image();
        if (!Run("/usr/bin/truncate", {"-s", "300M", image}, "could not create the image file") ||
            !Run(mkfs, {"-q", image}, "mkfs.xfs failed")) {
            return;
        }
        std::string output;
        if (!Run(m_Losetup, {"--find", "--show", image}, "no loop device available", &output)) {
            return;
        }
        m_Device = output.substr(0, output.find('\n'));
        m_MountPoint = m_Dir.Path() + "/" + mountName;
        if (mkdir(m_MountPoint.c_str(), 0755) != 0) {
            m_Reason = "could not create the mount folder " + m_MountPoint;
            return;
        }
        if (!Run(mount, {"-t", "xfs", "--", m_Device, m_MountPoint}, "mounting is not allowed here")) {
            return;
        }
        m_bMounted = true;
    }

    ~XfsFileSystem()
    {
        if (m_bMounted) {
            Thaw();
            if (!Run(m_Umount, {"--", m_MountPoint}, "")) {
                Run(m_Umount, {"-l", "--", m_MountPoint}, "");
            }
        }
        if (!m_Device.empty()) {
            Release();
        }
    }

    XfsFileSystem(const XfsFileSystem&) = delete;
    XfsFileSystem& operator=(const XfsFileSystem&) = delete;

    bool Ready() const { return m_bMounted; }
    const std::string& Reason() const { return m_Reason; }
    const std::string& MountPoint() const { return m_MountPoint; }
    const std::string& Device() const { return m_Device; }
    std::string Image() const { return m_Dir.Path() + "/image"; }
    // Whether the loop device is still attached to this harness's image.
    bool HoldsImage(const std::string& device) const
    {
        std::ifstream in("/sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/backing_file");
        std::string backing;
        std::getline(in, backing);
        return !backing.empty() && backing.compare(0, Image().size(), Image()) == 0 &&
               (backing.size() == Image().size() || backing[Image().size()] == ' ');
    }
    // A folder beside the mount, on another file system, for the test's own files.
    const std::string& Scratch() const { return m_Dir.Path(); }

    bool Freeze() { return Run(kXfsFreeze, {"-f", "--", m_MountPoint}, ""); }
    // Thawing a file system that is not frozen fails harmlessly.
    bool Thaw() { return Run(kXfsFreeze, {"-u", "--", m_MountPoint}, ""); }

    // Whether the file system is frozen right now: the kernel refuses a second freeze with EBUSY
    // ("Device or resource busy") only while it is frozen, so freezing again and thawing when
    // that succeeded answers without changing the state.
    bool IsFrozen()
    {
        std::string output;
        if (Run(kXfsFreeze, {"-f", "--", m_MountPoint}, "", &output)) {
            Thaw();
            return false;
        }
        return output.find("busy") != std::string::npos;
    }

private:
    // Detaching a loop device that someone still holds open (udev probing it after the umount, a
    // lazily detached mount) only marks it to be cleared at the last close, and `losetup -d`
    // already returns. Wait until the kernel has really let go of our image. Another test may
    // attach the device as soon as it is free, so detaching again is asked only while the device
    // still names our image. The bound only keeps a broken machine from hanging the run.
    void Release()
    {
        for (int i = 0; i < 3000 && HoldsImage(m_Device); ++i) {
            if (i % 50 == 0) {
                Run(m_Losetup, {"-d", m_Device}, "");
            }
            usleep(10000);
        }
    }

    static std::string Find(std::vector<std::string> candidates)
    {
        for (const std::string& path : candidates) {
            if (access(path.c_str(), X_OK) == 0) {
                return path;
            }
        }
        return "";
    }

    // Runs one of the set-up tools by path with its arguments, its standard output and error
    // together in `output`. Not through the process facility under test: the harness must work
    // while a test makes that facility fail, and its commands stay out of the call journal.
    bool Run(const std::string& program, const std::vector<std::string>& args, const std::string& reason,
             std::string* output = nullptr)
    {
        std::string capture = m_Dir.Path() + "/.command-output";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int status = -1;
        int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned == 0) {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        std::ifstream in(capture);
        std::stringstream text;
        text << in.rdbuf();
        unlink(capture.c_str());
        if (output != nullptr) {
            *output = text.str();
        }
        bool ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok && !reason.empty()) {
            m_Reason = reason + ": " + text.str();
        }
        return ok;
    }

    TempDir m_Dir;
    std::string m_Losetup;
    std::string m_Umount;
    std::string m_Device;
    std::string m_MountPoint;
    std::string m_Reason;
    bool m_bMounted = false;
};
