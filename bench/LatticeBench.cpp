// Each lattice's bit checkerboard per spin update and Wolff per flipped spin at its
// critical temperature, beside the square lattice's kernels, on lattices of about
// 65,000 sites, in one binary so that the ratios are measured side by side.
//   build/bench/ising_lattice_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Counters: s/spin and s/flip. The summary gives nanoseconds and the ratios to the
// square lattice (medians when repeated).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/analysis/ExactSolutions.h"
#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/BitColours.h"
#include "batch/kernels/Wolff.h"
#include "batch/simulation/BitFourier.h"
#include "batch/simulation/SiteEngine.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"
#include "bench/InstructionSetOption.h"
#include "core/RandomStream.h"

namespace {

using ising::RandomStream;
using ising::batch::kernels::ColourLattice;
using ising::batch::simulation::SiteEngine;
using ising::batch::simulation::SiteUpdate;
namespace lattice = ising::batch::lattice;
namespace analysis = ising::batch::analysis;

// Callers pass the total units over all iterations, because kIsRate divides by the CPU time of the
// whole timed loop. kInvert then turns units per second into seconds per unit: 1e9 units in 2 s
// give 2e-9.
void perUnit(benchmark::State& bench, const char* name, double units) {
    bench.counters[name] = benchmark::Counter(units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The fixed seed gives every call the same starting spins, so repetitions begin from one state.
// The caller owns the lattice.
std::unique_ptr<ColourLattice> randomSquare(std::int32_t size) {
    auto square = std::make_unique<ColourLattice>(size);
    RandomStream stream;
    stream.seed(2);
    square->fillRandom(stream);
    return square;
}

void SquareCheckerboard(benchmark::State& bench) {
    const std::int32_t size = 256;
    ising::batch::kernels::BitLattice square(*randomSquare(size));
    ising::batch::kernels::BitCheckerboardUpdate update(square, analysis::criticalTemperature(), 0.0, 3, 1);
    // Warm-up away from the random start. It runs before the range loop, which is where timing
    // begins, so it adds nothing to the figure.
    for (int k = 0; k < 20; ++k) update.sweep();
    for (auto _ : bench) update.sweep();
    benchmark::DoNotOptimize(update.totals());
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * size * size);
}

void SquareWolff(benchmark::State& bench) {
    const std::int32_t size = 256;
    const auto square = randomSquare(size);
    RandomStream stream;
    stream.seed(4);
    ising::batch::kernels::WolffUpdate wolff(*square, analysis::criticalTemperature(), 0.0, stream);
    for (int k = 0; k < 50; ++k) wolff.sweep();
    wolff.freeze();
    // The rate divides by the CPU time of the timed loop alone, so flips from the 50 warm-up
    // sweeps must not be in the count. The total is passed on without multiplying by iterations
    // because it already spans all timed sweeps.
    wolff.resetCounts();
    for (auto _ : bench) wolff.sweep();
    perUnit(bench, "s/flip", static_cast<double>(wolff.flippedSpins()));
}

// Sizes of about 65,000 sites.
template <class Lattice>
std::int32_t benchSize() {
    // The square lattice has 256 * 256 = 65,536 sites; these sides come close: 255 * 255 = 65,025,
    // 2 * 181 * 181 = 65,522 with two sites per honeycomb cell, and 40 * 40 * 40 = 64,000. A
    // periodic triangular lattice splits into three colours only when its side is a multiple of 3,
    // which 255 is and 256 is not. Any other kind gets 40.
    if constexpr (Lattice::Kind == lattice::LatticeKind::Triangular) return 255;
    if constexpr (Lattice::Kind == lattice::LatticeKind::Honeycomb) return 181;
    return 40;
}

// The lattice of benchSize on the bit colours from a random start, after 20
// checkerboard sweeps at its T_c.
template <class Lattice>
struct WarmBits {
    // Must stay declared before bits, whose initialiser reads it: members are initialised in
    // declaration order.
    const Lattice on{benchSize<Lattice>()};
    ising::batch::kernels::BitColourLattice bits{ising::batch::kernels::bitLayoutOf(on)};
    // Empty until the constructor body has set the spins, and declared last so that it is
    // destroyed before the bits it was built on.
    std::unique_ptr<ising::batch::kernels::BitColourUpdate> update;

    WarmBits() {
        std::vector<std::int8_t> spins(static_cast<std::size_t>(on.sites()));
        RandomStream stream;
        stream.seed(2);
        for (std::int8_t& spin : spins) spin = stream.nextReal() < 0.5 ? 1 : -1;
        bits.setSpins(spins);
        // The arguments after the temperature match those in SquareCheckerboard, so that the two
        // figures compare like with like. The exact results are dereferenced directly, so Lattice
        // must be a kind that has them.
        update = std::make_unique<ising::batch::kernels::BitColourUpdate>(
            bits, analysis::exactResultsOf(Lattice::Kind)->criticalTemperature(), 0.0, 3, 1);
        for (int k = 0; k < 20; ++k) update->sweep();
    }
};

template <class Lattice>
void OtherCheckerboard(benchmark::State& bench) {
    WarmBits<Lattice> warm;
    for (auto _ : bench) warm.update->sweep();
    benchmark::DoNotOptimize(warm.update->totals());
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * static_cast<double>(warm.on.sites()));
}

// The Fourier power F of the bit colour lattice (measured after every sweep of a
// checkerboard point), after 20 sweeps at T_c; s/spin per site, to set beside a sweep's.
template <class Lattice>
void OtherFourier(benchmark::State& bench) {
    const WarmBits<Lattice> warm;
    const ising::batch::simulation::BitFourier<Lattice> fourier(warm.on);
    // The spins stay fixed here, so each iteration repeats the same measurement. DoNotOptimize
    // keeps the otherwise unused result, and with it the work, from being dropped.
    for (auto _ : bench) benchmark::DoNotOptimize(fourier.power(warm.bits));
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * static_cast<double>(warm.on.sites()));
}

template <class Lattice>
void OtherWolff(benchmark::State& bench) {
    const Lattice on(benchSize<Lattice>());
    SiteEngine<Lattice> engine(on, SiteUpdate::Wolff, analysis::exactResultsOf(Lattice::Kind)->criticalTemperature(),
                               0.0, 1, 4);
    for (int k = 0; k < 50; ++k) engine.sweep();
    engine.equilibrated();
    // Comes after the warm-up and right before the timed loop: the figure below needs
    // flippedSpins() to cover the timed sweeps only.
    engine.startBlock();
    for (auto _ : bench) engine.sweep();
    perUnit(bench, "s/flip", static_cast<double>(engine.flippedSpins()));
}

// The console output, then each figure in nanoseconds and its ratio to the square
// lattice's.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Keeps one figure per benchmark. With five repetitions the five single runs are
            // skipped, as are the other aggregates, and the median is stored; without repetitions
            // the one run itself is stored.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!single && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) continue;
            for (const char* counter : {"s/spin", "s/flip"})
                if (const auto found = run.counters.find(counter); found != run.counters.end())
                    figures_[run.run_name.function_name] = found->second.value * 1e9;
        }
    }
    // The ratios wait until here because a benchmark may be reported before the one it is compared
    // with.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (medians when repeated), at each lattice's T_c, about 65,000 sites:\n");
        for (const char* kind : {"Checkerboard", "Wolff"}) {
            // Absent when a filter left the square benchmark out; the figures are then printed
            // without a ratio.
            const auto square = figures_.find(std::string("Square") + kind);
            for (const auto& [name, nanoseconds] : figures_) {
                // Matches the square entry too, which therefore shows a ratio of 1.00. The Fourier
                // names contain neither kind and are left to the loop below.
                if (name.find(kind) == std::string::npos) continue;
                std::printf("  %-40s %8.3f ns per %s", name.c_str(), nanoseconds,
                            std::string(kind) == "Wolff" ? "flipped spin" : "spin update");
                if (square != figures_.end()) std::printf(", %.2f x the square lattice's", nanoseconds / square->second);
                std::printf("\n");
            }
        }
        // The Fourier power beside its lattice's sweep.
        for (const auto& [name, nanoseconds] : figures_) {
            if (name.rfind("OtherFourier", 0) != 0) continue;
            std::printf("  %-40s %8.3f ns per site", name.c_str(), nanoseconds);
            // Swaps the prefix and keeps the template argument:
            // OtherFourier<lattice::CubicLattice> looks up
            // OtherCheckerboard<lattice::CubicLattice>.
            const auto sweep = figures_.find("OtherCheckerboard" + name.substr(std::string("OtherFourier").size()));
            if (sweep != figures_.end()) std::printf(", %.2f x its sweep's", nanoseconds / sweep->second);
            std::printf("\n");
        }
    }

private:
    // Nanoseconds per spin, flip or site, keyed by the function name without any aggregate suffix.
    std::map<std::string, double> figures_;
};

}  // namespace

// The registered names are the keys the summary searches by, so renaming a function means changing
// the strings in SummaryReporter as well. The unit affects only the time columns; the counters
// stay in seconds.
BENCHMARK(SquareCheckerboard)->Unit(benchmark::kMillisecond);
BENCHMARK(SquareWolff)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherCheckerboard<lattice::TriangularLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherCheckerboard<lattice::HoneycombLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherCheckerboard<lattice::CubicLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherFourier<lattice::TriangularLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherFourier<lattice::HoneycombLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherFourier<lattice::CubicLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherWolff<lattice::TriangularLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherWolff<lattice::HoneycombLattice>)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherWolff<lattice::CubicLattice>)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Handled before the library reads the command line and before anything runs; on false the
    // program exits with status 1 and measures nothing.
    if (!takeInstructionSetOption(argc, argv, "ising_lattice_bench")) return 1;
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    // Passing the reporter replaces the default console display, which is why SummaryReporter
    // forwards to ConsoleReporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
