// What a point's checkpoint costs: its state gathered (lattice, kernel, moments
// with their binned series) and written atomically with fsync, at L = 1024 and
// 4096, and what that costs a run that saves one every 5 minutes (the default).
// Run: build/bench/ising_checkpoint_bench --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/analysis/Observables.h"
#include "batch/files/Checkpoint.h"
#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/ColourLattice.h"
#include "batch/run/RunOptions.h"
#include "core/RandomStream.h"

namespace {

namespace fs = std::filesystem;
using namespace ising::batch;

void BM_CheckpointWrite(benchmark::State& state) {
    const auto size = static_cast<std::int32_t>(state.range(0));
    kernels::ColourLattice lattice(size);
    ising::RandomStream draws;
    draws.seed(7);
    lattice.fillRandom(draws);
    kernels::CheckerboardUpdate update(lattice, 2.269, 0.0, 7);
    update.sweep();
    analysis::SweepMoments moments;
    // Moments with full binned series, as after a long run.
    for (int k = 0; k < 100'000; ++k) moments.add(-1.4 * size * size + k % 97, 0.5 * size * size + k % 31, 3.0);
    const fs::path folder = fs::temp_directory_path() / ("ising-checkpoint-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = files::checkpointPath(folder.string(), 0);
    std::size_t bytes = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        files::CheckpointWriter writer;
        lattice.keep(writer);
        update.keep(writer);
        moments.keep(writer);
        files::writeCheckpoint(path, 1, 0, writer.bytes());
        bytes = writer.bytes().size();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    fs::remove_all(folder);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    // The share of a run's time, in per cent, at one checkpoint every 5 minutes.
    state.counters["percent_at_5min"] =
        seconds / static_cast<double>(state.iterations()) / run::DefaultCheckpointSeconds * 100.0;
}

}  // namespace

BENCHMARK(BM_CheckpointWrite)->ArgName("L")->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
