// The per-sweep hook's cost next to the fastest sweeps. After every measured sweep
// a run adds E, M and the Fourier power to SweepMoments (the block's moments, the
// moments of the derivatives in beta, the binned series of E and |M| for the
// autocorrelation times); with --series it also hands E and M to the point's
// series recorder. Here a block of sweeps with no hook, with the moments alone
// (Fourier power not formed), with the result columns (moments and Fourier power,
// what every run pays) and with all of it (the columns and the series recorder),
// for Metropolis (the core), Wolff and checkerboard at T = 2.269 (hook:0 to hook:3
// in the names).
// Run: taskset -c 1 build/bench/ising_analysis_bench --benchmark_repetitions=9
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/analysis/Observables.h"
#include "batch/files/SeriesStore.h"
#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"

namespace {

using namespace ising::batch;

constexpr std::int32_t SweepsPerBlock = 200;
enum Algorithm { Metropolis, Wolff, Checkerboard };
enum Hook { None, Moments, Columns, Everything };

void BM_BlockOfSweeps(benchmark::State& state) {
    const auto algorithm = static_cast<Algorithm>(state.range(0));
    const auto n = static_cast<std::int32_t>(state.range(1));
    const auto hook = static_cast<Hook>(state.range(2));
    auto core = std::make_unique<ising::SimulationState>();
    ising::RandomStream draws;
    draws.fixSeed(2024);
    ising::initialise(*core, draws, std::to_string(std::min(n, 100)), "2.269", std::to_string(SweepsPerBlock), "0", 0);
    // Wolff and checkerboard run on the batch tool's own lattice.
    kernels::ColourLattice own(n);
    ising::RandomStream start;
    start.seed(2024);
    own.fillRandom(start);
    std::optional<kernels::WolffUpdate> wolff;
    std::optional<kernels::CheckerboardUpdate> checkerboard;
    if (algorithm == Wolff) {
        wolff.emplace(own, 2.269, 0.0, draws);
        for (int k = 0; k < 100; ++k) wolff->sweep();
        wolff->freeze();
    } else if (algorithm == Checkerboard) {
        checkerboard.emplace(own, 2.269, 0.0, 5);
        for (int k = 0; k < 100; ++k) checkerboard->sweep();
    }
    const auto counts = [&] {
        return wolff ? wolff->totals() : checkerboard ? checkerboard->totals() : kernels::LatticeCounts{};
    };
    const auto current = [&] {
        return algorithm == Metropolis ? std::pair{core->E, core->M}
                                       : std::pair{counts().energy(0.0), static_cast<double>(counts().magnetisation)};
    };
    const auto folder = std::filesystem::temp_directory_path() / "ising-analysis-bench";
    std::filesystem::create_directories(folder);
    auto recorder = std::make_unique<files::SeriesStore::Recorder>(files::Folder::open(folder.string()), 0, 1);
    kernels::FourierPower fourier(n);
    ising::batch::analysis::SweepMoments moments;
    moments.setReference(current().first, std::fabs(current().second));
    std::function<void()> perSweep;
    if (hook != None)
        perSweep = [&] {
            const auto [e, m] = current();
            if (hook == Moments) {
                moments.add(e, m, 0.0);
                return;
            }
            const double f = algorithm == Metropolis ? fourier.of(core->Spin.data(), ising::SpinLattice::RowStride)
                                                     : fourier.of(own);
            moments.add(e, m, f);
            if (hook == Columns) return;
            const auto now = counts();
            recorder->add(-now.bonds, now.magnetisation, f);
        };
    for (auto _ : state) {
        if (algorithm == Metropolis) {
            ising::runMeasurementBlock(*core, draws, perSweep);
            continue;
        }
        for (std::int32_t k = 0; k < SweepsPerBlock; ++k) {
            if (wolff)
                wolff->sweep();
            else
                checkerboard->sweep();
            if (perSweep) perSweep();
        }
    }
    benchmark::DoNotOptimize(moments.correlationTimes());
    recorder.reset();  // its unfinished side file goes with it
    std::filesystem::remove_all(folder);
    state.counters["s/sweep"] = benchmark::Counter(static_cast<double>(state.iterations()) * SweepsPerBlock,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The hook's parts alone: the moments on a series like an energy's, and the
// Fourier power of a lattice.
void BM_SweepMomentsAdd(benchmark::State& state) {
    ising::batch::analysis::SweepMoments moments;
    moments.setReference(-100.0, 40.0);
    double e = -100.0, m = 40.0;
    for (auto _ : state) {
        moments.add(e, m, 3.0);
        e = e < -60.0 ? e + 4.0 : -128.0;
        m = m < 60.0 ? m + 2.0 : -64.0;
    }
    benchmark::DoNotOptimize(moments.correlationTimes());
    state.counters["s/add"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FourierPower(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    kernels::ColourLattice lattice(n);
    ising::RandomStream start;
    start.seed(7);
    lattice.fillRandom(start);
    kernels::FourierPower fourier(n);
    for (auto _ : state) benchmark::DoNotOptimize(fourier.of(lattice));
    state.counters["s/site"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same on the core's lattice of int32 spins (Metropolis runs).
void BM_FourierPowerOfCoreRows(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::vector<std::int32_t> rows(static_cast<std::size_t>(n) * ising::SpinLattice::RowStride);
    ising::RandomStream start;
    start.seed(7);
    for (auto& s : rows) s = start.nextReal() < 0.5 ? 1 : -1;
    kernels::FourierPower fourier(n);
    for (auto _ : state) benchmark::DoNotOptimize(fourier.of(rows.data(), ising::SpinLattice::RowStride));
    state.counters["s/site"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BlockOfSweeps)
    ->ArgNames({"algorithm", "N", "hook"})
    ->ArgsProduct({{Metropolis, Wolff}, {8, 32}, {None, Moments, Columns, Everything}})
    ->ArgsProduct({{Checkerboard}, {32, 256}, {None, Moments, Columns, Everything}});
BENCHMARK(BM_SweepMomentsAdd);
BENCHMARK(BM_FourierPower)->Arg(32)->Arg(256)->Arg(1024);
BENCHMARK(BM_FourierPowerOfCoreRows)->Arg(8)->Arg(32)->Arg(100);

BENCHMARK_MAIN();
