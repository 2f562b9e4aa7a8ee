// The job runner's start-up beside that of `true`: each iteration starts `ztpymsnap_run --help`
// (the program beside this one) and `true`, and takes the CPU time of each child, user and
// system, from wait4. Reports runner_ms and true_ms per start and x_true, the runner's over
// true's.
#include <benchmark/benchmark.h>

#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

// The child's CPU seconds, or a negative number when it could not be started or did not exit 0.
double ChildCpuSeconds(const std::string& program, bool search, const char* argument)
{
    std::string name = program;
    char* argv[] = {&name[0], const_cast<char*>(argument), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = search ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ)
                               : posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void RunnerStartUp(benchmark::State& state)
{
    const std::string runner = ProgramFolder() + "/ztpymsnap_run";
    double runnerTotal = 0;
    double trueTotal = 0;
    for (auto _ : state) {
        const double runnerCpu = ChildCpuSeconds(runner, false, "--help");
        const double trueCpu = ChildCpuSeconds("true", true, nullptr);
        if (runnerCpu < 0 || trueCpu < 0) {
            state.SkipWithError(("cannot run " + runner + " --help or true").c_str());
            return;
        }
        runnerTotal += runnerCpu;
        trueTotal += trueCpu;
        state.SetIterationTime(runnerCpu);
    }
    const double starts = static_cast<double>(state.iterations());
    state.counters["runner_ms"] = runnerTotal * 1e3 / starts;
    state.counters["true_ms"] = trueTotal * 1e3 / starts;
    state.counters["x_true"] = trueTotal > 0 ? runnerTotal / trueTotal : 0;
}

}  // namespace

BENCHMARK(RunnerStartUp)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
