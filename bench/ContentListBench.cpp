// Content lists over an injected mount table of M mounts:
//   - BuildList: N content paths into a UNIX list, with the duplicate checks, the filter check and
//     the nested-content search on;
//   - ExcludeWithoutDuplicateCheck: an exclude filter list over N items of a UNIX list whose
//     duplicate check is off (option 0x4), so that many items share one content form.
// Ten times the paths must cost about ten times the time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "content/CsFileSystemUNIXSnapContent.h"
#include "platform/os/MountTable.h"

namespace {

// M mounts in groups of 100 below /bench, plus "/", injected; N paths spread over them, all
// distinct.
std::vector<std::string> InjectTableAndPaths(int paths, int mounts)
{
    std::vector<MountTableEntry> table(1);
    table[0].mountDir = "/";
    table[0].fsType = "ext4";
    std::vector<std::string> mountDirs;
    for (int m = 0; m < mounts; ++m) {
        MountTableEntry entry;
        entry.device = "/dev/bench" + std::to_string(m);
        entry.mountDir = "/bench/g" + std::to_string(m / 100) + "/m" + std::to_string(m);
        entry.fsType = "xfs";
        mountDirs.push_back(entry.mountDir);
        table.push_back(entry);
    }
    MountTable::Instance().Inject(table);
    std::vector<std::string> texts;
    for (int i = 0; i < paths; ++i) {
        texts.push_back(mountDirs[static_cast<size_t>(i) % mountDirs.size()] + "/d" + std::to_string(i));
    }
    return texts;
}

void BuildList(benchmark::State& state)
{
    QuietStandIns quiet;
    const int paths = static_cast<int>(state.range(0));
    std::vector<std::string> texts = InjectTableAndPaths(paths, static_cast<int>(state.range(1)));

    // One untimed build first, so that the timed ones do not pay for the first touch of the
    // memory that the stand-ins' call journal grows into.
    {
        CsSnapContentPtr warmUp(new CsFileSystemUNIXSnapContent);
        warmUp->AddOptions(CSSNAP_CONTENT_OPTION_NESTED_CONTENT);
        std::vector<std::string> copy = texts;
        warmUp->Copy(copy);
    }
    size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CallPoints::Instance().ClearJournal();
        state.ResumeTiming();
        CsSnapContentPtr list(new CsFileSystemUNIXSnapContent);
        list->AddOptions(CSSNAP_CONTENT_OPTION_NESTED_CONTENT);
        if (list->Copy(texts).IsError()) {
            state.SkipWithError("AddItem failed");
            break;
        }
        items = list->Size();
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * paths);
}

// The filter list names every tenth mount point, so a tenth of the items go; all items of one
// mount point share its content form.
void ExcludeWithoutDuplicateCheck(benchmark::State& state)
{
    QuietStandIns quiet;
    const int paths = static_cast<int>(state.range(0));
    const int mounts = static_cast<int>(state.range(1));
    std::vector<std::string> texts = InjectTableAndPaths(paths, mounts);
    CsSnapContentPtr filters(new CsSnapContent);
    for (int m = 0; m < mounts; m += 10) {
        std::string filter = "/bench/g" + std::to_string(m / 100) + "/m" + std::to_string(m);
        filters->AddItem(filter);
    }
    size_t left = 0;
    CsSnapContentPtr list;
    for (auto _ : state) {
        state.PauseTiming();
        CallPoints::Instance().ClearJournal();
        list.reset(new CsFileSystemUNIXSnapContent);  // the last round's list goes untimed
        list->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
        std::vector<std::string> copy = texts;
        if (list->Copy(copy).IsError()) {
            state.SkipWithError("AddItem failed");
            break;
        }
        state.ResumeTiming();
        list->ApplyExcludeFilter(filters);
        left = list->Size();
    }
    state.counters["left"] = static_cast<double>(left);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * paths);
}

}  // namespace

BENCHMARK(BuildList)
    ->ArgsProduct({{1000, 10000, 100000}, {1000, 10000}})
    ->ArgNames({"paths", "mounts"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(ExcludeWithoutDuplicateCheck)
    ->ArgsProduct({{1000, 10000, 100000}, {10, 1000}})
    ->ArgNames({"paths", "mounts"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
