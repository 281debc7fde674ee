#include "batch/run/PointRun.h"

#include <cmath>
#include <functional>
#include <memory>

#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "core/BlockSums.h"
#include "core/Failure.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"

namespace ising::batch::run {

using analysis::BlockRecord;
using analysis::PointSummary;
using analysis::SweepMoments;
using kernels::LatticeCounts;

std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index) {
    return splitMix64Of(splitMix64Of(runSeed) ^ splitMix64Of(0xA5A5A5A5u + static_cast<std::uint64_t>(index)));
}

namespace {

// The blocks of a point: `discard` unmeasured, then `blocks` measured, with the
// per-sweep hook fed E, M and the Fourier power after every measured sweep (and
// `perSweep` the exact counts). Run has
//   BlockRecord block(hook): one block of sweeps, its record without the hook's part;
//   std::pair<double, double> current(): E and M now;
//   LatticeCounts counts(): the bond sum and M now;
//   const std::int32_t* / ColourLattice& spins(): the lattice for the Fourier power;
//   void equilibrated(): between the discarded and the measured blocks.
template <class Run>
PointSummary runBlocks(const RunSettings& settings, double temperature, Run& run, const SweepSink& perSweep) {
    for (std::int32_t b = 0; b < settings.discard; ++b) run.block({});
    run.equilibrated();
    SweepMoments moments;
    const auto [e0, m0] = run.current();
    moments.setReference(e0, std::fabs(m0));
    kernels::FourierPower fourier(settings.size);
    const std::function<void()> hook = [&] {
        const auto [e, m] = run.current();
        moments.add(e, m, run.fourierPower(fourier));
        if (perSweep) perSweep(run.counts());
    };
    std::vector<BlockRecord> records;
    records.reserve(static_cast<std::size_t>(settings.blocks));
    for (std::int32_t b = 0; b < settings.blocks; ++b) {
        moments.clear();
        BlockRecord record = run.block(hook);
        moments.fill(record);
        records.push_back(record);
    }
    PointSummary summary = summarise(records, settings.size, temperature);
    summary.tau = moments.correlationTimes();
    return summary;
}

// The desktop program's core: initialise and its measurement blocks.
struct CoreRun {
    SimulationState& state;
    RandomStream& draws;

    BlockRecord block(const std::function<void()>& hook) {
        runMeasurementBlock(state, draws, hook);
        const Observables shown = computeObservables(state);
        BlockRecord record;
        record.acceptance = shown.Acceptance;
        record.energy = shown.Energy;
        record.energySquared = shown.SpecificHeat;
        record.magnetisation = shown.Magnetization;
        record.magnetisationSquared = shown.Susceptibility;
        return record;
    }
    std::pair<double, double> current() const { return {state.E, state.M}; }
    // E = -B - H M and M are whole numbers apart from the rounding of H M, which
    // the core adds up in doubles: B is recovered to the nearest integer.
    LatticeCounts counts() const {
        const auto m = static_cast<std::int64_t>(std::llround(state.M));
        return {std::llround(-state.E - state.H * state.M), m};
    }
    double fourierPower(kernels::FourierPower& fourier) const {
        return fourier.of(state.Spin.data(), SpinLattice::RowStride);
    }
    void equilibrated() {}
};

// The batch tool's own lattice with one of its kernels. Kernel has sweep(),
// totals(), resetCounts(), acceptance(trials, sites) (of the block since
// resetCounts()) and equilibrated().
template <class Kernel>
struct OwnLatticeRun {
    Kernel& kernel;
    const kernels::ColourLattice& lattice;
    std::int32_t sweeps;
    std::int32_t size;
    double field;

    BlockRecord block(const std::function<void()>& hook) {
        kernel.resetCounts();
        BlockSums sums;
        for (std::int32_t k = 0; k < sweeps; ++k) {
            kernel.sweep();
            const auto [e, m] = current();
            addSweep(sums, e, m);
            if (hook) hook();
        }
        const std::int32_t nSquared = size * size;
        const BlockMeans means = blockMeans(sums, blockNorm(sweeps, nSquared), nSquared);
        BlockRecord record;
        record.acceptance = kernel.acceptance(static_cast<double>(sweeps) * nSquared, nSquared);
        record.energy = means.energy;
        record.energySquared = means.energySquared;
        record.magnetisation = means.magnetisation;
        record.magnetisationSquared = means.magnetisationSquared;
        return record;
    }
    std::pair<double, double> current() const {
        const LatticeCounts now = kernel.totals();
        return {now.energy(field), static_cast<double>(now.magnetisation)};
    }
    LatticeCounts counts() const { return kernel.totals(); }
    double fourierPower(kernels::FourierPower& fourier) const { return fourier.of(lattice); }
    void equilibrated() { kernel.equilibrated(); }
};

struct CheckerboardKernel {
    kernels::CheckerboardUpdate update;

    void sweep() { update.sweep(); }
    LatticeCounts totals() const { return update.totals(); }
    void resetCounts() { update.resetCounts(); }
    // The accepted share of the trials.
    double acceptance(double trials, double) const { return static_cast<double>(update.acceptedFlips()) / trials; }
    void equilibrated() {}
};

struct WolffKernel {
    kernels::WolffUpdate update;
    RandomStream& draws;

    void sweep() { update.sweep(draws); }
    LatticeCounts totals() const { return update.totals(); }
    void resetCounts() { update.resetCounts(); }
    // The mean flipped cluster size over N^2.
    double acceptance(double, double sites) const {
        return update.clusters() > 0 ? static_cast<double>(update.flippedSpins()) /
                                           static_cast<double>(update.clusters()) / sites
                                     : 0.0;
    }
    // The number of clusters per sweep is fixed from here on.
    void equilibrated() { update.freeze(draws); }
};

}  // namespace

PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int threads,
                      const SweepSink& perSweep) {
    // The start lattice comes from a stream seeded with the point's seed, as
    // initialise makes it in the core.
    RandomStream draws;
    if (settings.algorithm == Algorithm::Metropolis) {
        auto state = std::make_unique<SimulationState>();
        // initialise seeds the stream afresh; for a point that is the point's own
        // seed instead of the clock, so that the run can be repeated.
        draws.fixSeed(seed);
        initialise(*state, draws, std::to_string(settings.size), point.temperatureText,
                   std::to_string(settings.sweeps), point.fieldText, 0);
        CoreRun run{*state, draws};
        return runBlocks(settings, state->T, run, perSweep);
    }
    kernels::ColourLattice lattice(settings.size);
    draws.seed(seed);
    lattice.fillRandom(draws);
    if (settings.algorithm == Algorithm::Checkerboard) {
        // Its numbers are keyed with the point's seed, so a point's run is the same
        // on any number of threads.
        CheckerboardKernel kernel{{lattice, point.temperature, point.field, seed,
                                   settings.size >= BandedSize ? threads : 1}};
        OwnLatticeRun<CheckerboardKernel> run{kernel, lattice, settings.sweeps, settings.size, point.field};
        return runBlocks(settings, point.temperature, run, perSweep);
    }
    WolffKernel kernel{{lattice, point.temperature, point.field}, draws};
    OwnLatticeRun<WolffKernel> run{kernel, lattice, settings.sweeps, settings.size, point.field};
    return runBlocks(settings, point.temperature, run, perSweep);
}

}  // namespace ising::batch::run
