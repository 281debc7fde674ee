#include "batch/simulation/Engines.h"

#include <cmath>
#include <memory>
#include <utility>

#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/Wolff.h"
#include "batch/simulation/PointLoop.h"
#include "core/BlockSums.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"

namespace ising::batch::simulation {

using analysis::BlockRecord;
using analysis::PointSummary;
using detail::runOn;
using kernels::LatticeCounts;

namespace {

// The desktop program's core: initialise, its sweep, its block sums and observables.
struct CoreEngine {
    SimulationState& state;
    RandomStream& draws;

    // As the core's measurement block: its sums and count start afresh.
    void startBlock() {
        state.AcceptedFlips = 0.0;
        state.SumE = state.SumE2 = state.SumM = state.SumM2 = 0.0;
    }
    void sweep() {
        ising::sweep(state, draws);
        addSweep(state, state.E, state.M);
    }
    BlockRecord endBlock() const {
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
    // The spins, E and M as they were added up, the block's sums and count, the
    // stream's position; the rest initialise makes again from the settings.
    template <class Archive>
    void keep(Archive& archive) {
        state.Spin.keep(archive, state.N);
        for (double* value : {&state.E, &state.M, &state.AcceptedFlips, &state.SumE, &state.SumE2, &state.SumM,
                              &state.SumM2})
            archive.value(*value);
        draws.keep(archive);
    }
};

// The batch tool's own lattice with one of its kernels. Kernel has sweep(),
// totals(), resetCounts(), acceptance(trials, sites) (of the block since
// resetCounts()), equilibrated() and keep(archive).
template <class Kernel>
struct OwnLatticeEngine {
    Kernel& kernel;
    kernels::ColourLattice& lattice;
    std::int32_t sweeps;
    std::int32_t size;
    double field;
    BlockSums sums;

    void startBlock() {
        kernel.resetCounts();
        sums = {};
    }
    void sweep() {
        kernel.sweep();
        const auto [e, m] = current();
        addSweep(sums, e, m);
    }
    BlockRecord endBlock() const {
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
    template <class Archive>
    void keep(Archive& archive) {
        lattice.keep(archive);
        kernel.keep(archive);
        archive.value(sums);
    }
};

struct CheckerboardKernel {
    kernels::CheckerboardUpdate update;

    void sweep() { update.sweep(); }
    LatticeCounts totals() const { return update.totals(); }
    void resetCounts() { update.resetCounts(); }
    // The accepted share of the trials.
    double acceptance(double trials, double) const { return static_cast<double>(update.acceptedFlips()) / trials; }
    void equilibrated() {}
    template <class Archive>
    void keep(Archive& archive) {
        update.keep(archive);
    }
};

struct WolffKernel {
    kernels::WolffUpdate update;

    void sweep() { update.sweep(); }
    LatticeCounts totals() const { return update.totals(); }
    void resetCounts() { update.resetCounts(); }
    // The mean flipped cluster size over N^2.
    double acceptance(double, double sites) const {
        return update.clusters() > 0 ? static_cast<double>(update.flippedSpins()) /
                                           static_cast<double>(update.clusters()) / sites
                                     : 0.0;
    }
    // The number of clusters per sweep is fixed from here on (after more
    // calibrating sweeps if the discarded ones were too few).
    void equilibrated() { update.freeze(); }
    template <class Archive>
    void keep(Archive& archive) {
        update.keep(archive);
    }
};

}  // namespace

PointSummary runMetropolisPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int,
                                const PointExtras& extras) {
    auto state = std::make_unique<SimulationState>();
    // initialise seeds the stream afresh; for a point that is the point's own seed
    // instead of the clock, so that the run can be repeated.
    RandomStream draws;
    draws.fixSeed(seed);
    initialise(*state, draws, std::to_string(point.size), point.temperatureText, std::to_string(settings.sweeps),
               point.fieldText, 0);
    CoreEngine engine{*state, draws};
    static_assert(Engine<CoreEngine>);
    return runOn(settings, point.size, state->T, engine, extras);
}

namespace {

// The start lattice of the tool's own engines: from a stream seeded with the
// point's seed, as initialise makes it in the core.
kernels::ColourLattice startLattice(std::int32_t size, RandomStream& draws, std::uint64_t seed) {
    kernels::ColourLattice lattice(size);
    draws.seed(seed);
    lattice.fillRandom(draws);
    return lattice;
}

}  // namespace

PointSummary runCheckerboardPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                                  int threads, const PointExtras& extras) {
    RandomStream draws;
    kernels::ColourLattice lattice = startLattice(point.size, draws, seed);
    // Its numbers are keyed with the point's seed, so a point's run is the same on
    // any number of threads.
    CheckerboardKernel kernel{{lattice, point.temperature, point.field, seed, point.size >= BandedSize ? threads : 1}};
    OwnLatticeEngine<CheckerboardKernel> engine{kernel, lattice, settings.sweeps, point.size, point.field, {}};
    static_assert(Engine<decltype(engine)>);
    return runOn(settings, point.size, point.temperature, engine, extras);
}

PointSummary runWolffPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int,
                           const PointExtras& extras) {
    RandomStream draws;
    kernels::ColourLattice lattice = startLattice(point.size, draws, seed);
    // Its draws continue the stream that made the start lattice.
    WolffKernel kernel{{lattice, point.temperature, point.field, draws}};
    OwnLatticeEngine<WolffKernel> engine{kernel, lattice, settings.sweeps, point.size, point.field, {}};
    static_assert(Engine<decltype(engine)>);
    return runOn(settings, point.size, point.temperature, engine, extras);
}

}  // namespace ising::batch::simulation
