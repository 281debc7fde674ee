// The batch tool's kernels against the desktop core's random-site sweep, in one
// binary so that every run compares them on the same machine at the same time.
//   build/bench/ising_kernel_bench --benchmark_repetitions=5
// Counters: s/spin (processor time per spin update; "350p" is 0.35 ns) and
// s/flip (per spin flipped by Wolff clusters). The summary at the end gives the
// figures in nanoseconds and the ratios (medians when repeated).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/NumberFormat.h"
#include "core/Simulation.h"
#include "batch/analysis/ExactSolutions.h"
#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/Wolff.h"

namespace {

using ising::batch::kernels::ColourLattice;
using ising::batch::kernels::KernelPath;

constexpr double Near = 2.27;  // the temperature of the sweep figures

void perUnit(benchmark::State& bench, const char* name, double units) {
    bench.counters[name] = benchmark::Counter(units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The desktop program's sweep at its largest lattice, N = 100.
void CoreSweep(benchmark::State& bench) {
    auto state = std::make_unique<ising::SimulationState>();
    ising::RandomStream stream;
    stream.fixSeed(1);
    ising::initialise(*state, stream, "100", ising::plainRealFormat(Near), "1", "0", 0);
    for (int k = 0; k < 100; ++k) ising::sweep(*state, stream);
    for (auto _ : bench) ising::sweep(*state, stream);
    benchmark::DoNotOptimize(state->E);
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * 100 * 100);
}

std::unique_ptr<ColourLattice> randomLattice(std::int32_t size) {
    auto lattice = std::make_unique<ColourLattice>(size);
    ising::RandomStream stream;
    stream.seed(2);
    lattice->fillRandom(stream);
    return lattice;
}

// Args: L, path (0 vector, 1 scalar), threads.
void Checkerboard(benchmark::State& bench) {
    const auto size = static_cast<std::int32_t>(bench.range(0));
    const KernelPath path = bench.range(1) == 0 ? KernelPath::Vector : KernelPath::Scalar;
    const auto lattice = randomLattice(size);
    ising::batch::kernels::CheckerboardUpdate update(*lattice, Near, 0.0, 3, static_cast<int>(bench.range(2)), path);
    for (int k = 0; k < 20; ++k) update.sweep();
    for (auto _ : bench) update.sweep();
    benchmark::DoNotOptimize(update.totals());
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * size * size);
    if (path == KernelPath::Vector) bench.SetLabel(ising::batch::kernels::checkerboard::vectorTargetName());
}

// Args: L. At the critical temperature, where the clusters are largest.
void Wolff(benchmark::State& bench) {
    const auto size = static_cast<std::int32_t>(bench.range(0));
    const auto lattice = randomLattice(size);
    ising::batch::kernels::WolffUpdate wolff(*lattice, ising::batch::analysis::criticalTemperature(), 0.0);
    ising::RandomStream stream;
    stream.seed(4);
    for (int k = 0; k < 50; ++k) wolff.sweep(stream);
    wolff.freeze(stream);
    wolff.resetCounts();
    for (auto _ : bench) wolff.sweep(stream);
    perUnit(bench, "s/flip", static_cast<double>(wolff.flippedSpins()));
}

// The console output, and then a summary of the figures in nanoseconds with ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!single && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) continue;
            Figure& figure = figures_[run.run_name.function_name + "/" + run.run_name.args];
            for (const char* counter : {"s/spin", "s/flip"})
                if (const auto found = run.counters.find(counter); found != run.counters.end())
                    figure.nanoseconds = found->second.value * 1e9;
            figure.realTime = run.GetAdjustedRealTime();
            figure.label = run.report_label;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto find = [&](const std::string& name) -> const Figure* {
            const auto found = figures_.find(name);
            return found == figures_.end() ? nullptr : &found->second;
        };
        const Figure* core = find("CoreSweep/");
        std::printf("\nSummary (%s):\n", figures_.empty() ? "nothing run" : "medians when repeated");
        if (core)
            std::printf("  core random-site sweep, N = 100, T = 2.27: %.3f ns per spin update\n", core->nanoseconds);
        for (const int size : {128, 1024})
            for (const int path : {0, 1}) {
                const Figure* f = find("Checkerboard/L:" + std::to_string(size) + "/path:" + std::to_string(path) +
                                       "/threads:1");
                if (!f) continue;
                std::printf("  checkerboard L = %d, %s: %.3f ns per spin update", size,
                            path == 0 ? ("vector " + f->label).c_str() : "scalar", f->nanoseconds);
                if (core) std::printf(", %.1f x the core's speed", core->nanoseconds / f->nanoseconds);
                std::printf("\n");
            }
        const Figure* one = find("CheckerboardWall/L:1024/path:0/threads:1");
        const Figure* two = find("CheckerboardWall/L:1024/path:0/threads:2");
        if (one && two)
            std::printf("  checkerboard L = 1024 on 2 threads: %.2f x the speed of 1 thread (wall time)\n",
                        one->realTime / two->realTime);
        for (const int size : {64, 512})
            if (const Figure* f = find("Wolff/L:" + std::to_string(size)))
                std::printf("  Wolff L = %d at T_c: %.2f ns per flipped spin\n", size, f->nanoseconds);
    }

private:
    struct Figure {
        double nanoseconds = 0.0;
        double realTime = 0.0;
        std::string label;
    };
    std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("CoreSweep", CoreSweep);
    for (const int size : {128, 1024})
        for (const int path : {0, 1})
            benchmark::RegisterBenchmark("Checkerboard", Checkerboard)
                ->ArgNames({"L", "path", "threads"})
                ->Args({size, path, 1});
    // One point on 1 and on 2 threads, by wall time.
    for (const int threads : {1, 2})
        benchmark::RegisterBenchmark("CheckerboardWall", Checkerboard)
            ->ArgNames({"L", "path", "threads"})
            ->Args({1024, 0, threads})
            ->UseRealTime();
    for (const int size : {64, 512}) benchmark::RegisterBenchmark("Wolff", Wolff)->ArgName("L")->Arg(size);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
