// Mapping real paths to the mount points that hold them (FXPath::ZTGetVolumeNameForVolumeMountPoint:
// the mount the kernel's walk of each path ends in, the machine's mount table read once), beside
// `df --output=target` on the same paths (as few runs of df as its argument space allows) and
// beside the floor (realpath and stat of each path), all in CPU time and in the same run: ours
// and the floor from the process's CPU clock, df's from wait4 of its child. The reported time
// is ours; the counters give the ratios ours/df (goal: at most 0.2) and ours/floor.
#include <benchmark/benchmark.h>

#include <climits>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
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

// Files in folders of a thousand below a temporary folder of the run, and, every tenth path, a
// mount point of the machine, so that lookups meet the whole table. Made once, removed at exit.
class RealPaths {
public:
    static const RealPaths& Instance()
    {
        static RealPaths paths;
        return paths;
    }
    const std::vector<std::string>& All() const { return m_Paths; }
    bool IsComplete() const { return m_Paths.size() == kMostPaths; }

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
        std::vector<std::string> mounts;
        MountTable::SnapshotPtr table;
        if (!MountTable::Instance().ReadFresh(table).IsError()) {
            for (const MountTableEntry& entry : table->Entries()) {
                struct stat status;
                if (entry.fsType != "autofs" && stat(entry.mountDir.c_str(), &status) == 0) {
                    mounts.push_back(entry.mountDir);
                }
            }
        }
        std::string folder;
        for (size_t i = 0; i < kMostPaths; ++i) {
            if (i % 10 == 9 && !mounts.empty()) {
                m_Paths.push_back(mounts[(i / 10) % mounts.size()]);
                continue;
            }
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
            m_Paths.push_back(file);
        }
    }

    std::string m_Dir;
    std::vector<std::string> m_Paths;
};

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

void MapPathsToMountPoints(benchmark::State& state)
{
    const RealPaths& real = RealPaths::Instance();
    if (!real.IsComplete()) {
        state.SkipWithError("could not make the paths");
        return;
    }
    QuietStandIns quiet;
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<std::string>& paths = real.All();
    double ours = 0;
    double df = 0;
    double floor = 0;
    for (auto _ : state) {
        CallPoints::Instance().ClearJournal();
        // Each round reads the table once, as df does.
        MountTable::Instance().Invalidate();
        double start = ProcessCpuSeconds();
        std::string mountPoint;
        for (size_t i = 0; i < count; ++i) {
            if (FXPath::ZTGetVolumeNameForVolumeMountPoint(paths[i], mountPoint, true).IsError()) {
                state.SkipWithError("a lookup failed");
                return;
            }
            benchmark::DoNotOptimize(mountPoint);
        }
        double round = ProcessCpuSeconds() - start;
        state.SetIterationTime(round);
        ours += round;

        start = ProcessCpuSeconds();
        for (size_t i = 0; i < count; ++i) {
            char* resolved = realpath(paths[i].c_str(), nullptr);
            struct stat status;
            if (resolved == nullptr || stat(resolved, &status) != 0) {
                free(resolved);
                state.SkipWithError("the floor could not resolve a path");
                return;
            }
            benchmark::DoNotOptimize(status);
            free(resolved);
        }
        floor += ProcessCpuSeconds() - start;

        if (!RunDf(paths, count, df)) {
            state.SkipWithError("df failed");
            return;
        }
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = ours / rounds * 1000;
    state.counters["df_cpu_ms"] = df / rounds * 1000;
    state.counters["floor_cpu_ms"] = floor / rounds * 1000;
    state.counters["ratio_df"] = df > 0 ? ours / df : 0;
    state.counters["ratio_floor"] = floor > 0 ? ours / floor : 0;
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
