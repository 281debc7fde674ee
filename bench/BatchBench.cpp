// ising-batch: a full temperature sweep (N = 64, T = 1.5 to 3.5 in steps of 0.1,
// H = 0) with both algorithms on 1 and 2 threads, and the error bar of the specific
// heat at T = 2.3 that each algorithm reaches per second of run time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "batch/run/Scheduler.h"
#include "batch/simulation/PointRun.h"
#include "core/NumberFormat.h"
#include "core/TextConversions.h"

namespace {

using ising::batch::run::PointGrid;
using ising::batch::run::ValueSteps;
using ising::batch::simulation::Algorithm;
using ising::batch::simulation::RunSettings;

ising::batch::simulation::PointParameters point(double t) {
    return {ising::plainRealFormat(t), "0", t, 0.0, 64};
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

Algorithm algorithmOf(const benchmark::State& state) {
    return state.range(0) == 0 ? Algorithm::Metropolis : Algorithm::Wolff;
}

// Wall time of the whole sweep: 21 points of 2 + 20 blocks of 100 sweeps, run as
// the program runs them (in order, on the threads).
void BM_TemperatureSweep(benchmark::State& state) {
    const RunSettings settings{100, 20, 2, algorithmOf(state)};
    const PointGrid points(ValueSteps(1.5, 0.1, 21), ValueSteps(0.0, 0.0, 1), {64});
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::size_t delivered = 0;
        ising::batch::run::runPointsInOrder(
            {.settings = settings, .points = points, .count = points.size(), .runSeed = 2024, .threads = threads},
            [&](const auto& ready) { delivered += ready.size(); });
        benchmark::DoNotOptimize(delivered);
    }
    state.counters["points"] = static_cast<double>(points.size());
}

// One point at T = 2.3. The error bar shrinks as 1/sqrt(run time), so
// c_err * sqrt(seconds) is the error bar one second of running reaches.
void BM_SpecificHeatErrorPerSecond(benchmark::State& state) {
    const Algorithm algorithm = algorithmOf(state);
    // Blocks long against each algorithm's correlation time at T = 2.3, N = 64.
    const RunSettings settings = algorithm == Algorithm::Metropolis ? RunSettings{1000, 40, 5, algorithm}
                                                                    : RunSettings{100, 40, 5, algorithm};
    double seconds = 0.0, cpuSeconds = 0.0;
    ising::batch::analysis::PointSummary result;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        result = ising::batch::simulation::runPoint(settings, point(2.3), 2024);
        cpuSeconds = threadCpuSeconds() - cpuStart;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
    }
    state.counters["c"] = result.c.value;
    state.counters["c_err"] = result.c.error;
    state.counters["c_err_in_1s"] = result.c.error * std::sqrt(seconds);
    // The same per second of processor time, which other load on the machine disturbs less.
    state.counters["c_err_in_1cpu_s"] = result.c.error * std::sqrt(cpuSeconds);
}

}  // namespace

BENCHMARK(BM_TemperatureSweep)
    ->ArgNames({"wolff", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpecificHeatErrorPerSecond)
    ->ArgName("wolff")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
