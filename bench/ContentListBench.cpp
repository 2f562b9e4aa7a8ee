// Building a UNIX content list: N content paths over an injected mount table of M mounts, with
// the duplicate checks, the filter check and the nested-content search on. Ten times the paths
// must cost about ten times the time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/os/MountTable.h"

namespace {

class SilentLogWriter : public CLogWriterInterface {
public:
    int GetLogLevel() override { return LOG_ERROR; }

protected:
    void WriteLine(int, const char*, int, const std::string&) override {}
};

// M mounts in groups of 100 below /bench, plus "/"; N paths spread over them, all distinct.
void BuildList(benchmark::State& state)
{
    const int paths = static_cast<int>(state.range(0));
    const int mounts = static_cast<int>(state.range(1));

    boost::shared_ptr<CLogWriterInterface> saved = g_ptrLogWriter;
    g_ptrLogWriter.reset(new SilentLogWriter);
    CallPoints::Instance().Reset();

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
    CallPoints::Instance().Reset();
    g_ptrLogWriter = saved;
}

}  // namespace

BENCHMARK(BuildList)
    ->ArgsProduct({{1000, 10000, 100000}, {1000, 10000}})
    ->ArgNames({"paths", "mounts"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
