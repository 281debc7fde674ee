#include "batch/simulation/PointRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "batch/files/Checkpoint.h"
#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "batch/simulation/BitColourEngine.h"
#include "batch/simulation/BlockMeansRecord.h"
#include "batch/simulation/CoreBlock.h"
#include "batch/simulation/Engine.h"
#include "batch/simulation/Engines.h"
#include "batch/simulation/SiteEngine.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Square.h"
#include "batch/simulation/lattice/Triangular.h"
#include "core/BlockSums.h"
#include "core/Failure.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"

namespace ising::batch::simulation {

using analysis::BlockRecord;
using analysis::PointSummary;
using analysis::SweepMoments;
using files::CheckpointReader;
using files::CheckpointWriter;
using kernels::LatticeCounts;

namespace {


// A checkpoint's body begins with its kind; a running point's then says where its
// series recorder stood (whether it has one, its bytes, its sweeps seen).
enum class Kind : std::uint8_t { Running = 1, Finished = 2 };

// What a running point's checkpoint holds before the point's own state: where the
// point's series stood, when it has one.
struct RunningHead {
    std::uint8_t hasSeries = 0;
    files::SeriesStore::Recorder::Position series;

    template <class Archive>
    void keep(Archive& archive) {
        archive.value(hasSeries);
        archive.value(series.bytes);
        archive.value(series.seen);
        archive.value(series.digest);
    }
};

// A point's blocks on one engine, from the start or from a checkpoint: `discard`
// unmeasured blocks, then `blocks` measured, each sweep of those feeding the
// moments (E, M and the Fourier power) and the series.
template <Engine E>
class PointLoop {
public:
    PointLoop(const RunSettings& settings, std::int32_t size, const analysis::Geometry& geometry, E& engine,
              const PointExtras& extras)
        : settings_(settings), geometry_(geometry), engine_(engine), extras_(extras), fourier_(size) {
        // The clock is read every so many sweeps, about a million sites' worth.
        const double sites = geometry.sites;
        clockStride_ = static_cast<std::int32_t>(std::clamp(1e6 / sites, 1.0, 4096.0));
        untilClock_ = clockStride_;
        lastSave_ = std::chrono::steady_clock::now();
    }

    PointSummary run(double temperature, double field) {
        temperature_ = temperature;
        if (extras_.resumeFrom) load(*extras_.resumeFrom);
        for (; at_.block < totalBlocks(); ++at_.block, at_.sweep = 0) {
            const bool measured = at_.block >= firstMeasured();
            const bool pilot = !measured && at_.block >= settings_.discard;
            if (at_.sweep == 0) startBlock(measured);
            while (at_.sweep < settings_.sweeps) {
                engine_.sweep();
                ++at_.sweep;
                if (measured) measure();
                else if (extras_.seriesDiscarded && extras_.series && at_.block < settings_.discard)
                    record(engine_.fourierPower(fourier_));
                if (pilot) {
                    const auto [e, m] = engine_.current();
                    pilotMoments_.add(e, m, engine_.fourierPower(fourier_));
                }
                if (extras_.checkpoints && extras_.checkpoints->saving()) checkpointIfDue();
                if (extras_.progress && --untilProgress_ <= 0) {
                    untilProgress_ = clockStride_;
                    tellProgress();
                }
            }
            BlockRecord record = engine_.endBlock();
            if (measured) {
                moments_.fill(record);
                records_.push_back(record);
            } else if (pilot) {
                pilotMoments_.fill(record);
                records_.push_back(record);
                if (at_.block + 1 == firstMeasured()) decideBlocks();
            }
            if (extras_.progress) tellProgress();
        }
        PointSummary summary = summarise(records_, geometry_, temperature);
        summary.tau = moments_.correlationTimes();
        summary.blocks = static_cast<std::int32_t>(records_.size());
        summary.wantedBlocks = wanted_;
        summary.convergence = analysis::convergenceOf(records_, geometry_.sites, field != 0.0);
        return summary;
    }

private:
    // The pilot's blocks (with a target error), measured but spent as equilibration.
    std::int32_t pilotBlocks() const { return settings_.target ? settings_.blocks : 0; }
    std::int32_t firstMeasured() const { return settings_.discard + pilotBlocks(); }
    // The measured blocks: with a target error, none until the pilot has decided.
    std::int32_t measuredBlocks() const { return settings_.target ? decided_ : settings_.blocks; }
    std::int32_t totalBlocks() const { return firstMeasured() + measuredBlocks(); }
    // At most: the cap's blocks (and the pilot's).
    std::int32_t mostBlocks() const {
        if (!settings_.target) return settings_.blocks;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(settings_.target->maxSweeps / settings_.sweeps,
                                                                  settings_.blocks, INT32_MAX - firstMeasured()));
    }

    // From the pilot's blocks: the error per block of the target's result, so the
    // blocks that reach the target (errors fall as 1/sqrt(blocks)), within the
    // run's blocks and the cap.
    void decideBlocks() {
        const TargetError& target = *settings_.target;
        const double pilotError = (summarise(records_, geometry_, temperature_).*target.estimate).error;
        const double pilot = static_cast<double>(records_.size());
        double wanted = pilot * (pilotError / target.error) * (pilotError / target.error);
        if (!std::isfinite(wanted)) wanted = pilot;  // an error that cannot be formed: the minimum
        const double blocks = std::max(std::ceil(wanted), static_cast<double>(settings_.blocks));
        decided_ = static_cast<std::int32_t>(std::min(blocks, static_cast<double>(mostBlocks())));
        wanted_ = blocks > decided_ ? static_cast<std::int32_t>(std::min(blocks, static_cast<double>(INT32_MAX))) : 0;
        records_.clear();
    }

    void tellProgress() const {
        const double sweeps = static_cast<double>(settings_.sweeps);
        // Before the pilot has decided, its point counts the run's blocks.
        const double blocks = firstMeasured() + (settings_.target && decided_ == 0 ? settings_.blocks : measuredBlocks());
        (*extras_.progress)(std::min(1.0, (at_.block * sweeps + at_.sweep) / (blocks * sweeps)));
    }

    void startBlock(bool measured) {
        if (at_.block == settings_.discard) {
            engine_.equilibrated();
            const auto [e0, m0] = engine_.current();
            pilotMoments_.setReference(e0, std::fabs(m0));
        }
        pilotMoments_.clear();
        if (at_.block == firstMeasured()) {
            const auto [e0, m0] = engine_.current();
            moments_.setReference(e0, std::fabs(m0));
        }
        engine_.startBlock();
        if (measured) moments_.clear();
        if (at_.block == firstMeasured() && extras_.series && extras_.seriesDiscarded) extras_.series->restartCount();
    }

    void measure() {
        const auto [e, m] = engine_.current();
        const double power = engine_.fourierPower(fourier_);
        moments_.add(e, m, power);
        record(power);
    }

    // The sweep into the series, if the point has one.
    void record(double power) {
        if (!extras_.series) return;
        const LatticeCounts now = engine_.counts();
        extras_.series->add(-now.bonds, now.magnetisation, power);
    }

    // After a sweep: a checkpoint when the interval is over, and one before the
    // point stops when the run has been asked to.
    void checkpointIfDue() {
        if (extras_.checkpoints->stopping()) {
            save();
            throw Stopped{};
        }
        if (--untilClock_ > 0) return;
        untilClock_ = clockStride_;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSave_ < extras_.checkpoints->interval()) return;
        save();
        lastSave_ = std::chrono::steady_clock::now();
    }

    // A checkpoint that cannot be written (a full disk, a folder removed) costs only
    // the time since the last one: the point goes on, and says so once.
    void save() {
        try {
            CheckpointWriter writer;
            writer.value(Kind::Running);
            RunningHead head;
            if (extras_.series) head = {1, extras_.series->checkpoint()};
            head.keep(writer);
            keep(writer);
            extras_.checkpoints->write(extras_.index, writer.bytes());
        } catch (const std::exception& failure) {
            if (warned_) return;
            warned_ = true;
            std::cerr << "ising-batch: warning: point " + std::to_string(extras_.index) + ": " + failure.what() +
                             "; the point goes on without this checkpoint\n";
        }
    }

    void load(const std::string& body) {
        CheckpointReader reader(body, extras_.checkpoints->nameOf(extras_.index));
        if (reader.get<Kind>() != Kind::Running) throw reader.damaged("not of a running point");
        RunningHead head;
        head.keep(reader);  // read before the point is taken up (seriesPositionOf)
        keep(reader);
        reader.finish();
        // The series kept every `every`-th of the measured sweeps done so far.
        if ((head.hasSeries != 0) != (extras_.series != nullptr)) throw reader.damaged("a series where the run has none");
        // With the discarded sweeps, every `every`-th of those before them, counted
        // on its own (the measured sweeps' count starts afresh after them).
        if (extras_.series) {
            const std::int64_t done = reader.sweepsDone();
            const std::int64_t leading = static_cast<std::int64_t>(settings_.discard) * settings_.sweeps;
            const std::int64_t measured = std::max<std::int64_t>(0, done - leading);
            const std::int64_t every = extras_.series->every();
            const std::int64_t early = extras_.seriesDiscarded ? std::min(done, leading) : 0;
            const std::int64_t values = early / every + measured / every;
            const std::int64_t seen = done > leading || !extras_.seriesDiscarded ? measured % every : early % every;
            if (head.series.seen != seen || head.series.bytes != static_cast<std::uint64_t>(values) * files::SideRecordBytes)
                throw reader.damaged("a series position other than the point's");
        }
    }

    // What a checkpoint keeps of the point, written or read in this order.
    template <class Archive>
    void keep(Archive& archive) {
        archive.value(at_.block);
        archive.value(at_.sweep);
        if (settings_.target) {
            // The blocks its pilot decided (0: still in the pilot).
            archive.value(decided_);
            archive.value(wanted_);
            pilotMoments_.keep(archive);
            archive.check(
                [&] {
                    return decided_ == 0 ? at_.block < firstMeasured() && wanted_ == 0
                                         : decided_ >= settings_.blocks && decided_ <= mostBlocks() &&
                                               (wanted_ == 0 || wanted_ > decided_);
                },
                "a decided number of blocks beyond the run");
        }
        archive.check(
            [&] {
                return at_.block >= 0 && at_.block <= std::max(totalBlocks(), firstMeasured()) && at_.sweep >= 0 &&
                       at_.sweep <= settings_.sweeps;
            },
            "a position beyond the run");
        archive.setSweepsDone(static_cast<std::int64_t>(at_.block) * settings_.sweeps + at_.sweep);
        archive.values(records_, static_cast<std::size_t>(std::max(mostBlocks(), pilotBlocks())));
        archive.check(
            [&] {
                const std::int32_t from = at_.block < firstMeasured() ? settings_.discard : firstMeasured();
                return records_.size() == static_cast<std::size_t>(std::max(0, at_.block - from));
            },
            "another number of measured blocks than its position");
        moments_.keep(archive);
        engine_.keep(archive);
    }

    using Position = PointPosition;  // the discarded blocks first, then the sweeps done in one

    const RunSettings& settings_;
    analysis::Geometry geometry_;
    E& engine_;
    const PointExtras& extras_;
    kernels::FourierPower fourier_;
    Position at_;
    double temperature_ = 0.0;
    std::int32_t decided_ = 0, wanted_ = 0;  // of a target error's pilot
    std::vector<BlockRecord> records_;
    SweepMoments moments_, pilotMoments_;
    std::int32_t clockStride_ = 1, untilClock_ = 1, untilProgress_ = 1;
    bool warned_ = false;
    std::chrono::steady_clock::time_point lastSave_;
};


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
    BlockRecord endBlock() const { return blockRecordOf(state); }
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
        archive.check(
            [&] {
                // The sweep's fast loop needs spins of +-1; M is their exact sum.
                const SpinLattice& spins = state.Spin;
                double m = 0.0;
                for (std::int32_t j = 1; j <= state.N; ++j)
                    for (std::int32_t i = 1; i <= state.N; ++i) {
                        const std::int32_t s = spins(i, j);
                        if (s != 1 && s != -1) return false;
                        m += s;
                    }
                bool finite = true;
                for (const double value : {state.E, state.AcceptedFlips, state.SumE, state.SumE2, state.SumM, state.SumM2})
                    finite = finite && std::isfinite(value);
                return m == state.M && finite && state.AcceptedFlips >= 0.0;
            },
            "spins other than +1 and -1, or sums that do not fit them");
        draws.keep(archive);
    }
};

// One of the batch tool's own lattices with one of its kernels. Kernel has sweep(),
// totals(), resetCounts(), acceptance(trials, sites) (of the block since
// resetCounts()), equilibrated() and keep(archive).
template <class Kernel, class Lattice = kernels::ColourLattice>
struct OwnLatticeEngine {
    Kernel& kernel;
    Lattice& lattice;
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
        const auto nSquared = static_cast<std::int32_t>(lattice.geometry().sites());
        BlockRecord record = blockRecordOf(sums, sweeps, nSquared);
        record.acceptance = kernel.acceptance(static_cast<double>(sweeps) * nSquared, nSquared);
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
    kernels::BitCheckerboardUpdate update;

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

// Runs a point of size `size` at `temperature` on `engine` (on the square lattice
// unless `geometry` says otherwise).
template <Engine E>
PointSummary runOn(const RunSettings& settings, std::int32_t size, double temperature, double field, E& engine,
                   const PointExtras& extras, std::optional<analysis::Geometry> geometry = std::nullopt) {
    const analysis::Geometry square{static_cast<double>(size) * size,
                                    size < 2 ? 0.0 : lattice::SquareLattice(size).waveFactor()};
    return PointLoop<E>(settings, size, geometry.value_or(square), engine, extras).run(temperature, field);
}

// A point on a lattice other than the square one, on its site engine.
template <class Lattice>
PointSummary runSitePoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                          SiteUpdate update, const PointExtras& extras) {
    const Lattice lattice(point.size);
    auto engine = std::make_unique<SiteEngine<Lattice>>(lattice, update, point.temperature, point.field,
                                                        settings.sweeps, seed);
    return runOn(settings, point.size, point.temperature, point.field, *engine, extras,
                 analysis::Geometry{static_cast<double>(lattice.sites()), lattice.waveFactor()});
}

// The point on its lattice's site engine; none on the square lattice.
std::optional<PointSummary> runOnOtherLattice(const RunSettings& settings, const PointParameters& point,
                                              std::uint64_t seed, SiteUpdate update, const PointExtras& extras) {
    switch (settings.lattice) {
        case lattice::LatticeKind::Square: return std::nullopt;
        case lattice::LatticeKind::Triangular:
            return runSitePoint<lattice::TriangularLattice>(settings, point, seed, update, extras);
        case lattice::LatticeKind::Honeycomb:
            return runSitePoint<lattice::HoneycombLattice>(settings, point, seed, update, extras);
        case lattice::LatticeKind::Cubic:
            return runSitePoint<lattice::CubicLattice>(settings, point, seed, update, extras);
    }
    return std::nullopt;
}

// The checkerboard on a lattice other than the square one, on its bit colour
// lattice (on `threads` threads from BandedSize^2 sites on); none on the square one.
template <class Lattice>
PointSummary runBitColourPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                               int threads, const PointExtras& extras) {
    const Lattice lattice(point.size);
    const bool banded = lattice.sites() >= static_cast<std::int64_t>(BandedSize) * BandedSize;
    auto engine = std::make_unique<BitColourEngine<Lattice>>(lattice, point.temperature, point.field, settings.sweeps,
                                                             seed, banded ? threads : 1);
    return runOn(settings, point.size, point.temperature, point.field, *engine, extras,
                 analysis::Geometry{static_cast<double>(lattice.sites()), lattice.waveFactor()});
}

std::optional<PointSummary> runCheckerboardOnOtherLattice(const RunSettings& settings, const PointParameters& point,
                                                          std::uint64_t seed, int threads, const PointExtras& extras) {
    switch (settings.lattice) {
        case lattice::LatticeKind::Square: return std::nullopt;
        case lattice::LatticeKind::Triangular:
            return runBitColourPoint<lattice::TriangularLattice>(settings, point, seed, threads, extras);
        case lattice::LatticeKind::Honeycomb:
            return runBitColourPoint<lattice::HoneycombLattice>(settings, point, seed, threads, extras);
        case lattice::LatticeKind::Cubic:
            return runBitColourPoint<lattice::CubicLattice>(settings, point, seed, threads, extras);
    }
    return std::nullopt;
}

// The start lattice of the tool's own engines: from a stream seeded with the
// point's seed, as initialise makes it in the core.
kernels::ColourLattice startLattice(std::int32_t size, RandomStream& draws, std::uint64_t seed) {
    kernels::ColourLattice lattice(size);
    draws.seed(seed);
    lattice.fillRandom(draws);
    return lattice;
}

}  // namespace

PointSummary runMetropolisPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int,
                                const PointExtras& extras) {
    if (auto other = runOnOtherLattice(settings, point, seed, SiteUpdate::RandomSite, extras)) return *other;
    auto state = std::make_unique<SimulationState>();
    // initialise seeds the stream afresh; for a point that is the point's own seed
    // instead of the clock, so that the run can be repeated.
    RandomStream draws;
    draws.fixSeed(seed);
    initialise(*state, draws, std::to_string(point.size), point.temperatureText, std::to_string(settings.sweeps),
               point.fieldText, 0);
    CoreEngine engine{*state, draws};
    return runOn(settings, point.size, state->T, state->H, engine, extras);
}

PointSummary runCheckerboardPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                                  int threads, const PointExtras& extras) {
    if (auto other = runCheckerboardOnOtherLattice(settings, point, seed, threads, extras)) return *other;
    RandomStream draws;
    kernels::BitLattice lattice(startLattice(point.size, draws, seed));
    // Its numbers are keyed with the point's seed, so a point's run is the same on
    // any number of threads.
    CheckerboardKernel kernel{{lattice, point.temperature, point.field, seed, point.size >= BandedSize ? threads : 1}};
    OwnLatticeEngine<CheckerboardKernel, kernels::BitLattice> engine{kernel,       lattice,     settings.sweeps,
                                                                     point.size,   point.field, {}};
    return runOn(settings, point.size, point.temperature, point.field, engine, extras);
}

PointSummary runWolffPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int,
                           const PointExtras& extras) {
    if (auto other = runOnOtherLattice(settings, point, seed, SiteUpdate::Wolff, extras)) return *other;
    RandomStream draws;
    kernels::ColourLattice lattice = startLattice(point.size, draws, seed);
    // Its draws continue the stream that made the start lattice.
    WolffKernel kernel{{lattice, point.temperature, point.field, draws}};
    OwnLatticeEngine<WolffKernel> engine{kernel, lattice, settings.sweeps, point.size, point.field, {}};
    return runOn(settings, point.size, point.temperature, point.field, engine, extras);
}

std::optional<files::SeriesStore::Recorder::Position> seriesPositionOf(const std::string& body,
                                                                      const std::string& name) {
    CheckpointReader reader(body, name);
    if (reader.get<Kind>() != Kind::Running) return std::nullopt;
    RunningHead head;
    head.keep(reader);
    if (head.hasSeries == 0) return std::nullopt;
    return head.series;
}

std::optional<PointPosition> positionOf(const std::string& body, const std::string& name) {
    CheckpointReader reader(body, name);
    if (reader.get<Kind>() != Kind::Running) return std::nullopt;
    RunningHead head;
    head.keep(reader);
    // The position comes first in what the point's loop keeps (PointLoop::keep).
    PointPosition at;
    at.block = reader.get<std::int32_t>();
    at.sweep = reader.get<std::int32_t>();
    if (at.block < 0 || at.sweep < 0) throw reader.damaged("a position before the start");
    return at;
}

std::string finishedCheckpoint(const PointSummary& summary) {
    CheckpointWriter writer;
    writer.value(Kind::Finished);
    writer.value(summary);
    return writer.bytes();
}

std::optional<PointSummary> finishedSummary(const std::string& body, const std::string& name) {
    CheckpointReader reader(body, name);
    const Kind kind = reader.get<Kind>();
    if (kind == Kind::Running) return std::nullopt;
    if (kind != Kind::Finished) throw reader.damaged("of no kind this program writes");
    const auto summary = reader.get<PointSummary>();
    reader.finish();
    return summary;
}

PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int threads,
                      const PointExtras& extras) {
    return algorithmRow(settings.algorithm).run(settings, point, seed, threads, extras);
}

}  // namespace ising::batch::simulation
