// A whole UNIX file-system job as the host runs it: the backup object from the library's C entry
// (the factory builds the UNIX class from the job's command line), then Initialize, Run and
// SetComplete against the stand-ins, with 1k, 10k and 100k content paths that are real files.
// Beside each job the floor runs over the same paths in the same run (realpath and lstat of
// each path, FloorSeconds), and each benchmark reports, in CPU time of the job's thread:
//   job_us / floor_us   cost per path of the job and of the floor, in microseconds;
//   x_floor             the job's CPU time over the floor's.
//
// WholeJob runs over the machine's own mount table, the content in a folder tree under /tmp.
// WholeJobMounts runs in a child process in a private mount namespace with 1k or 10k tmpfs mounts
// added to the table and the content spread over them, one volume per mount that holds content;
// it is skipped with the reason when no namespace can be made, and the mounts are taken down
// before the child ends (with its namespace, nothing of them is ever seen outside it).
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/ZtPYMSnapEntry.h"
#include "platform/core/CallPoints.h"
#include "tests/TempDir.h"
#include "tools/world/JobReport.h"
#include "tools/world/ZtHost.h"
#include "tools/world/ZtWorld.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

namespace {

// Whether the last object the entry handed over was the UNIX class itself.
bool g_bBuiltUNIX = false;

CsFileSystemSnapshotBackup* UNIXEntry(int argc, char** argv)
{
    CsFileSystemSnapshotBackup* backup = ZtPYMSnapGetSnapshotBackup(argc, argv);
    g_bBuiltUNIX = backup != nullptr && typeid(*backup) == typeid(CsFileSystemUNIXSnapshotBackup);
    return backup;
}

// Creates `count` empty files, a thousand to a folder, under `root`, and appends their paths.
bool MakeFiles(const std::string& root, int count, std::vector<std::string>& paths, std::string& error)
{
    for (int i = 0; i < count; ++i) {
        const std::string dir = root + "/d" + std::to_string(i / 1000);
        if (i % 1000 == 0 && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + dir + ": " + strerror(errno);
            return false;
        }
        const std::string file = dir + "/f" + std::to_string(i);
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot create " + file + ": " + strerror(errno);
            return false;
        }
        close(fd);
        paths.push_back(file);
    }
    return true;
}

void EmptyFolder(const std::string& folder)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// The CPU seconds of one job of the world and of the floor over its content.
struct Cost {
    double job = 0;
    double floor = 0;
};

// Runs the world's job once; false with the reason when it failed or was not the UNIX class.
bool RunJob(const ZtWorld& world, Cost& cost, std::string& error)
{
    CallPoints::Instance().Reset();
    // As in the runner: a whole journal would grow with the content, and a job that writes it
    // costs what no job on a machine pays.
    CallPoints::Instance().JournalOnly(ReportedJournalPoints());
    EmptyFolder(world.resultsBase);
    EmptyFolder(world.workFolder);
    ApplyWorld(world);
    JobRun run;
    run.world = world;
    g_bBuiltUNIX = false;
    const double start = ThreadCpuSeconds();
    RunHostJob(&UNIXEntry, run);
    cost.job = ThreadCpuSeconds() - start;
    if (!g_bBuiltUNIX) {
        error = "the factory did not build the UNIX class (backup type " + std::to_string(run.backupType) + ")";
        return false;
    }
    if (!run.Succeeded()) {
        error = "the job failed: " + run.failedStep + ": " + run.error + run.completeError;
        return false;
    }
    size_t failures = 0;
    cost.floor = FloorSeconds(world.content, failures);
    if (failures != 0) {
        error = std::to_string(failures) + " content paths could not be looked at";
        return false;
    }
    return true;
}

void Report(benchmark::State& state, const std::vector<Cost>& costs, size_t paths)
{
    Cost total;
    for (const Cost& cost : costs) {
        total.job += cost.job;
        total.floor += cost.floor;
    }
    const double perPath = 1e6 / static_cast<double>(costs.size() * paths);
    state.counters["job_us"] = total.job * perPath;
    state.counters["floor_us"] = total.floor * perPath;
    state.counters["x_floor"] = total.floor > 0 ? total.job / total.floor : 0;
    state.SetItemsProcessed(static_cast<int64_t>(costs.size() * paths));
}

// The default world with its content replaced by `paths` files in a tree under /tmp, made once
// for each size and kept for the whole run of the benchmarks.
struct ContentTree {
    TempDir folder;
    ZtWorld world;
    std::string error;
    bool warm = false;

    explicit ContentTree(int paths)
    {
        if (!DefaultWorld(folder.Path(), world, error)) {
            return;
        }
        const std::string tree = folder.Path() + "/data/tree";
        world.content.clear();
        world.filters.clear();
        if (mkdir(tree.c_str(), 0700) != 0) {
            error = "cannot create " + tree;
            return;
        }
        MakeFiles(tree, paths, world.content, error);
    }
};

ContentTree& TreeOf(int paths)
{
    static std::map<int, std::unique_ptr<ContentTree>> trees;
    std::unique_ptr<ContentTree>& tree = trees[paths];
    if (!tree) {
        tree.reset(new ContentTree(paths));
    }
    return *tree;
}

void WholeJob(benchmark::State& state)
{
    const int paths = static_cast<int>(state.range(0));
    ContentTree& tree = TreeOf(paths);
    if (!tree.error.empty()) {
        state.SkipWithError(tree.error.c_str());
        return;
    }
    QuietStandIns quiet;
    std::string error;
    Cost cost;
    // One job first, for each size: the timed ones then find the files' status cached and the
    // memory that the stand-ins' journal grows into touched, as every job on a machine after its
    // first does.
    if (!tree.warm && !RunJob(tree.world, cost, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    tree.warm = true;
    std::vector<Cost> costs;
    for (auto _ : state) {
        if (!RunJob(tree.world, cost, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(cost.job);
        costs.push_back(cost);
    }
    Report(state, costs, static_cast<size_t>(paths));
}

// ---------------------------------------------------------------------------------------------
// The same job with many mounts in the table, in a private mount namespace of a child process.

// Makes this process's mount namespace a private copy that nothing propagates out of. The
// reason when it cannot.
bool EnterPrivateMountNamespace(std::string& reason)
{
    if (unshare(CLONE_NEWNS) != 0) {
        const int firstError = errno;
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            reason = std::string("no private mount namespace: unshare: ") + strerror(firstError) + ", with a user "
                     "namespace: " + strerror(errno);
            return false;
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = std::string("cannot make the mount namespace private: ") + strerror(errno);
        return false;
    }
    return true;
}

// In the child: `mounts` tmpfs mounts under the world's folder, `paths` files spread over them,
// then a warm-up job and `jobs` measured ones. Writes "ok <job> <floor> ..." or "skip <reason>"
// or "error <reason>" to `out`.
std::string MeasureWithMounts(ZtWorld world, const std::string& folder, int mounts, int paths, int jobs)
{
    std::string reason;
    if (!EnterPrivateMountNamespace(reason)) {
        return "skip " + reason;
    }
    std::vector<std::string> made;
    std::string result;
    world.content.clear();
    world.filters.clear();
    const std::string root = folder + "/mounts";
    if (mkdir(root.c_str(), 0700) != 0) {
        return "error cannot create " + root;
    }
    // Each mount that holds content holds paths / mounts files, or one while paths < mounts.
    const int holding = std::min(mounts, paths);
    for (int i = 0; i < mounts && result.empty(); ++i) {
        const std::string point = root + "/m" + std::to_string(i);
        if (mkdir(point.c_str(), 0700) != 0 || mount("bench", point.c_str(), "tmpfs", 0, "size=4m") != 0) {
            result = "skip cannot mount a tmpfs on " + point + ": " + strerror(errno);
            break;
        }
        made.push_back(point);
        const int files = i < holding ? paths / holding + (i < paths % holding ? 1 : 0) : 0;
        if (files > 0 && !MakeFiles(point, files, world.content, reason)) {
            result = "error " + reason;
        }
    }
    if (result.empty()) {
        QuietStandIns quiet;
        Cost cost;
        std::string text = "ok";
        bool good = RunJob(world, cost, reason);
        for (int i = 0; good && i < jobs; ++i) {
            good = RunJob(world, cost, reason);
            text += " " + std::to_string(cost.job) + " " + std::to_string(cost.floor);
        }
        result = good ? text : "error " + reason;
    }
    for (auto point = made.rbegin(); point != made.rend(); ++point) {
        umount2(point->c_str(), MNT_DETACH);
    }
    return result;
}

void WholeJobMounts(benchmark::State& state)
{
    const int mounts = static_cast<int>(state.range(0));
    const int paths = static_cast<int>(state.range(1));
    const int jobs = static_cast<int>(state.max_iterations);
    TempDir folder;
    ZtWorld world;
    std::string error;
    if (!DefaultWorld(folder.Path(), world, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int channel[2];
    if (pipe(channel) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string text = MeasureWithMounts(world, folder.Path(), mounts, paths, jobs);
        ssize_t written = write(channel[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(channel[0], buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError(("the measuring child failed: " + text).c_str());
        return;
    }
    if (text.rfind("ok", 0) != 0) {
        state.SkipWithError(text.c_str());
        return;
    }
    std::vector<Cost> costs;
    const char* cursor = text.c_str() + 2;
    char* end = nullptr;
    for (auto _ : state) {
        Cost cost;
        cost.job = strtod(cursor, &end);
        cursor = end;
        cost.floor = strtod(cursor, &end);
        cursor = end;
        state.SetIterationTime(cost.job);
        costs.push_back(cost);
    }
    Report(state, costs, static_cast<size_t>(paths));
    state.counters["volumes"] = std::min(mounts, paths);
}

}  // namespace

BENCHMARK(WholeJob)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WholeJobMounts)
    ->ArgNames({"mounts", "paths"})
    ->Args({1000, 1000})
    ->Args({1000, 10000})
    ->Args({1000, 100000})
    ->Args({10000, 1000})
    ->Args({10000, 10000})
    ->Args({10000, 100000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
