// The per-sweep hook's cost next to the fastest sweeps. SweepMoments::add (the
// block's moments, the Binder moments and the binned series of E and |M| for the
// autocorrelation times) runs after every sweep; here a block of sweeps with and
// without it, Wolff and Metropolis at T = 2.269, N = 8 and 32.
// Run: build/bench/ising_analysis_bench --benchmark_repetitions=7
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "batch/analysis/Observables.h"
#include "batch/kernels/Wolff.h"

namespace {

constexpr std::int32_t SweepsPerBlock = 1000;

void BM_BlockOfSweeps(benchmark::State& state) {
    const bool wolff = state.range(0) != 0;
    const auto n = static_cast<std::int32_t>(state.range(1));
    const bool hook = state.range(2) != 0;
    auto lattice = std::make_unique<ising::SimulationState>();
    ising::RandomStream draws;
    draws.fixSeed(2024);
    ising::initialise(*lattice, draws, std::to_string(n), "2.269", std::to_string(SweepsPerBlock), "0", 0);
    // Wolff runs on the batch tool's own lattice, from the same start.
    std::optional<ising::batch::kernels::ColourLattice> own;
    std::optional<ising::batch::kernels::WolffUpdate> update;
    if (wolff) {
        own.emplace(n);
        ising::RandomStream start;
        start.seed(2024);
        own->fillRandom(start);
        update.emplace(*own, 2.269, 0.0, draws);
        for (int k = 0; k < 100; ++k) update->sweep();
        update->freeze();
    }
    const auto current = [&] {
        return update ? std::pair{update->totals().energy(0.0), static_cast<double>(update->totals().magnetisation)}
                      : std::pair{lattice->E, lattice->M};
    };
    ising::batch::analysis::SweepMoments moments;
    moments.setReference(current().first, std::fabs(current().second));
    std::function<void()> perSweep;
    if (hook)
        perSweep = [&] {
            const auto [e, m] = current();
            moments.add(e, m);
        };
    for (auto _ : state) {
        if (update) {
            for (std::int32_t k = 0; k < SweepsPerBlock; ++k) {
                update->sweep();
                if (perSweep) perSweep();
            }
        } else {
            ising::runMeasurementBlock(*lattice, draws, perSweep);
        }
    }
    benchmark::DoNotOptimize(moments.correlationTimes());
    state.counters["s/sweep"] = benchmark::Counter(static_cast<double>(state.iterations()) * SweepsPerBlock,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The hook alone, on a series like an energy's.
void BM_SweepMomentsAdd(benchmark::State& state) {
    ising::batch::analysis::SweepMoments moments;
    moments.setReference(-100.0, 40.0);
    double e = -100.0, m = 40.0;
    for (auto _ : state) {
        moments.add(e, m);
        e = e < -60.0 ? e + 4.0 : -128.0;
        m = m < 60.0 ? m + 2.0 : -64.0;
    }
    benchmark::DoNotOptimize(moments.correlationTimes());
    state.counters["s/add"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BlockOfSweeps)->ArgNames({"wolff", "N", "hook"})->ArgsProduct({{0, 1}, {8, 32}, {0, 1}});
BENCHMARK(BM_SweepMomentsAdd);

BENCHMARK_MAIN();
