// A whole job as the host runs it (Initialize, Run, SetComplete) against the stand-ins, over the
// machine's own mount table, with 1k, 10k and 100k content paths that are real files in a folder
// tree under /tmp. The cost per path ("per_path", and items per second) must stay about the same
// when the paths grow tenfold.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/core/CallPoints.h"
#include "tests/TempDir.h"
#include "tools/world/JobReport.h"
#include "tools/world/SnapshottingBackup.h"
#include "tools/world/ZtHost.h"
#include "tools/world/ZtWorld.h"

namespace {

// The default world with its content replaced by `paths` files, a thousand to a folder, made once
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
        for (int i = 0; i < paths; ++i) {
            const std::string dir = tree + "/d" + std::to_string(i / 1000);
            if (i % 1000 == 0 && mkdir(dir.c_str(), 0700) != 0) {
                error = "cannot create " + dir;
                return;
            }
            const std::string file = dir + "/f" + std::to_string(i);
            const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            if (fd < 0) {
                error = "cannot create " + file;
                return;
            }
            close(fd);
            world.content.push_back(file);
        }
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

CsFileSystemSnapshotBackup* MakeBackup(int, char**)
{
    return new SnapshottingBackup();
}

// Runs the tree's job once as the host does; only the host's calls are timed when `state` runs
// its timer. False, with the benchmark skipped, when the job failed.
bool RunJob(benchmark::State& state, const ContentTree& tree, bool timed)
{
    if (timed) {
        state.PauseTiming();
    }
    CallPoints::Instance().Reset();
    ApplyWorld(tree.world);
    JobRun run;
    run.world = tree.world;
    if (timed) {
        state.ResumeTiming();
    }
    RunHostJob(&MakeBackup, run);
    if (!run.Succeeded()) {
        state.SkipWithError(("the job failed: " + run.failedStep + ": " + run.error + run.completeError).c_str());
        return false;
    }
    return true;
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
    // One untimed job first, for each size: the timed ones then find the files' status cached
    // and the memory that the stand-ins' journal grows into touched, as every job on a machine
    // after its first does.
    if (!tree.warm && !RunJob(state, tree, false)) {
        return;
    }
    tree.warm = true;
    for (auto _ : state) {
        if (!RunJob(state, tree, true)) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * paths);
    state.counters["per_path"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * paths, benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(WholeJob)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
