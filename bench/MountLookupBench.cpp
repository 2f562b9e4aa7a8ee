// Mapping real paths to the mount points that hold them (FXPath::ZTGetVolumeNameForVolumeMountPoint:
// the mount the kernel's walk of each path ends in, the machine's mount table read once), beside
// `df --output=target` on the same paths (as few runs of df as its argument space allows) and
// beside the floor (realpath and stat of each path), all in CPU time and in the same run: ours
// and the floor from the process's CPU clock, df's from wait4 of its child. The reported time
// is ours; the counters give the ratios ours/df (goal: at most 0.2) and ours/floor.
//
// The machine's mounts come and go while the run lasts (other jobs, other tests), and a mount
// point that went makes realpath and df fail on it. So the run works in a mount namespace of its
// own, a private copy of the machine's that no mount or unmount elsewhere reaches (counter
// `own_namespace`), and takes the mount points each round from a fresh reading of the table,
// those the reading before had too. A round in which one of them still went (where no namespace
// could be made, or its folder was removed, which takes the mount off in every namespace) is run
// again with the mounts left (counter `rounds_repeated`).
#include <benchmark/benchmark.h>

#include <climits>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/os/FXPath.h"
#include "platform/os/MountTable.h"

extern char** environ;

namespace {

const size_t kMostPaths = 100000;

// For the life of the object, the process works in a mount namespace of its own whose mounts
// are private: a copy of the machine's table that mounts and unmounts elsewhere do not reach.
// Root goes back to the machine's namespace at the end; another user enters a user namespace
// too, which the process cannot leave, so it stays in the copy until it exits. `IsOwn` is false
// where no namespace could be made: the run then sees the machine's table as it changes.
class OwnMountNamespace {
public:
    OwnMountNamespace()
    {
        if (geteuid() == 0) {
            m_nMachine = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
            if (m_nMachine < 0 || unshare(CLONE_NEWNS) != 0) {
                Leave();
                return;
            }
        } else if (!s_bUserNamespace) {
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                return;
            }
            s_bUserNamespace = true;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        }
        // Shared mounts would still receive what the machine mounts: make every one private.
        m_bOwn = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!m_bOwn) {
            Leave();
        }
    }
    ~OwnMountNamespace() { Leave(); }
    OwnMountNamespace(const OwnMountNamespace&) = delete;
    OwnMountNamespace& operator=(const OwnMountNamespace&) = delete;

    bool IsOwn() const { return m_bOwn; }

private:
    void Leave()
    {
        if (m_nMachine >= 0) {
            if (setns(m_nMachine, CLONE_NEWNS) != 0) {
                perror("MountLookupBench: cannot go back to the machine's mount namespace");
            }
            close(m_nMachine);
            m_nMachine = -1;
        }
        m_bOwn = false;
    }

    static bool s_bUserNamespace;  // made once: a process enters one user namespace at most here
    int m_nMachine = -1;
    bool m_bOwn = false;
};
bool OwnMountNamespace::s_bUserNamespace = false;

// The machine's mount points that a fresh reading of the table gives, that the reading before it
// (`last`, which this one replaces) gave too, and that exist now; all of them where nothing was
// read before. A mount that comes and goes between two readings never becomes a path of a round.
std::vector<std::string> LastingMountPoints(std::set<std::string>& last)
{
    std::vector<std::string> mounts;
    std::set<std::string> reading;
    MountTable::SnapshotPtr table;
    if (MountTable::Instance().ReadFresh(table).IsError()) {
        last.clear();
        return mounts;
    }
    for (const MountTableEntry& entry : table->Entries()) {
        const std::string key = std::to_string(entry.mountId) + " " + entry.mountDir;
        reading.insert(key);
        struct stat status;
        if (entry.fsType != "autofs" && (last.empty() || last.count(key) != 0) &&
            stat(entry.mountDir.c_str(), &status) == 0) {
            mounts.push_back(entry.mountDir);
        }
    }
    last.swap(reading);
    return mounts;
}

// Files in folders of a thousand below a temporary folder of the run, made once and removed at
// exit. Every tenth path of a round is a mount point of the machine instead (`Round`), so that
// lookups meet the whole table.
class RealPaths {
public:
    static const RealPaths& Instance()
    {
        static RealPaths paths;
        return paths;
    }
    bool IsComplete() const { return m_Files.size() == kMostPaths; }

    // The first `count` paths of a round over the given mount points.
    std::vector<std::string> Round(const std::vector<std::string>& mounts, size_t count) const
    {
        std::vector<std::string> paths;
        paths.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            paths.push_back(i % 10 == 9 && !mounts.empty() ? mounts[(i / 10) % mounts.size()] : m_Files[i]);
        }
        return paths;
    }

    ~RealPaths()
    {
        if (!m_Dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Dir, ignored);
        }
    }

private:
    RealPaths()
    {
        char pattern[] = "/tmp/ztpymsnap-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        m_Dir = pattern;
        std::string folder;
        for (size_t i = 0; i < kMostPaths; ++i) {
            if (i % 1000 == 0) {
                folder = m_Dir + "/d" + std::to_string(i / 1000);
                if (mkdir(folder.c_str(), 0700) != 0) {
                    return;
                }
            }
            std::string file = folder + "/f" + std::to_string(i);
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) {
                return;
            }
            close(fd);
            m_Files.push_back(file);
        }
    }

    std::string m_Dir;
    std::vector<std::string> m_Files;
};

// Whether a mount point of the round is gone: the round's failure is then the machine's doing.
bool AMountPointWent(const std::vector<std::string>& mounts)
{
    for (const std::string& mount : mounts) {
        struct stat status;
        if (stat(mount.c_str(), &status) != 0) {
            return true;
        }
    }
    return false;
}

// How many bytes of argument space one exec may use: ARG_MAX less the environment and a margin.
size_t ArgumentBudget()
{
    long limit = sysconf(_SC_ARG_MAX);
    size_t budget = limit > 0 ? static_cast<size_t>(limit) : 131072;
    for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
        budget -= std::min(budget, strlen(*env) + 1 + sizeof(char*));
    }
    const size_t margin = 8192;
    return budget > margin ? budget - margin : 0;
}

double CpuSeconds(const struct rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs df once per batch of paths that fits in one argument vector, adding the CPU time of its
// children to `cpu`; false when df could not run or failed.
bool RunDf(const std::vector<std::string>& paths, size_t count, double& cpu)
{
    const size_t budget = ArgumentBudget();
    const std::vector<const char*> head{"df", "--output=target"};
    size_t next = 0;
    while (next < count) {
        std::vector<const char*> argv(head);
        size_t used = 0;
        for (const char* arg : head) {
            used += strlen(arg) + 1 + sizeof(char*);
        }
        while (next < count) {
            size_t cost = paths[next].size() + 1 + sizeof(char*);
            if (used + cost > budget && argv.size() > head.size()) {
                break;
            }
            used += cost;
            argv.push_back(paths[next].c_str());
            ++next;
        }
        argv.push_back(nullptr);
        pid_t child = fork();
        if (child < 0) {
            return false;
        }
        if (child == 0) {
            int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (devNull >= 0) {
                dup2(devNull, STDOUT_FILENO);
                dup2(devNull, STDERR_FILENO);
            }
            execvp("df", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        int status = 0;
        struct rusage usage;
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return false;
        }
        cpu += CpuSeconds(usage);
    }
    return true;
}

double ProcessCpuSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What one round measured, in CPU seconds; `error` is set when the round could not be measured.
struct RoundTimes {
    double ours = 0;
    double floor = 0;
    double df = 0;
    const char* error = nullptr;
};

RoundTimes MeasureRound(const std::vector<std::string>& paths)
{
    RoundTimes times;
    CallPoints::Instance().ClearJournal();
    // Each round reads the table once, as df does.
    MountTable::Instance().Invalidate();
    double start = ProcessCpuSeconds();
    std::string mountPoint;
    for (const std::string& path : paths) {
        if (FXPath::ZTGetVolumeNameForVolumeMountPoint(path, mountPoint, true).IsError()) {
            times.error = "a lookup failed";
            return times;
        }
        benchmark::DoNotOptimize(mountPoint);
    }
    times.ours = ProcessCpuSeconds() - start;

    start = ProcessCpuSeconds();
    for (const std::string& path : paths) {
        char* resolved = realpath(path.c_str(), nullptr);
        struct stat status;
        if (resolved == nullptr || stat(resolved, &status) != 0) {
            free(resolved);
            times.error = "the floor could not resolve a path";
            return times;
        }
        benchmark::DoNotOptimize(status);
        free(resolved);
    }
    times.floor = ProcessCpuSeconds() - start;

    if (!RunDf(paths, paths.size(), times.df)) {
        times.error = "df failed";
    }
    return times;
}

void MapPathsToMountPoints(benchmark::State& state)
{
    const RealPaths& real = RealPaths::Instance();
    if (!real.IsComplete()) {
        state.SkipWithError("could not make the paths");
        return;
    }
    OwnMountNamespace isolated;
    QuietStandIns quiet;
    const size_t count = static_cast<size_t>(state.range(0));
    double ours = 0;
    double df = 0;
    double floor = 0;
    int repeated = 0;
    std::set<std::string> lastReading;
    LastingMountPoints(lastReading);
    for (auto _ : state) {
        RoundTimes times;
        for (int attempt = 0;; ++attempt) {
            const std::vector<std::string> mounts = LastingMountPoints(lastReading);
            times = MeasureRound(real.Round(mounts, count));
            if (times.error == nullptr || attempt == 4 || !AMountPointWent(mounts)) {
                break;
            }
            ++repeated;
        }
        if (times.error != nullptr) {
            state.SkipWithError(times.error);
            return;
        }
        state.SetIterationTime(times.ours);
        ours += times.ours;
        floor += times.floor;
        df += times.df;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = ours / rounds * 1000;
    state.counters["df_cpu_ms"] = df / rounds * 1000;
    state.counters["floor_cpu_ms"] = floor / rounds * 1000;
    state.counters["ratio_df"] = df > 0 ? ours / df : 0;
    state.counters["ratio_floor"] = floor > 0 ? ours / floor : 0;
    state.counters["own_namespace"] = isolated.IsOwn() ? 1 : 0;
    state.counters["rounds_repeated"] = repeated;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

}  // namespace

BENCHMARK(MapPathsToMountPoints)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("paths")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
