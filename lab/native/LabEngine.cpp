/*
 * Runs one spin lattice under one of three update algorithms and averages blocks of its sweeps
 * into a point's summary. After construction exactly one of board_, wolff_ and core_ is set, and
 * it decides where the current spins live: in bits_, in lattice_ or in the core's own state.
 * Changing the algorithm carries the spins through lattice_, and a change of conditions or
 * algorithm passes through makeUpdate. Measurement drives the engine from outside: it opens a
 * block, sweeps, reads E, M and the Fourier power, and closes the block into a record. runPoint
 * does this from a hot start to the end.
 */
#include "lab/native/LabEngine.h"

#include <cmath>
#include <string>

#include "batch/simulation/BlockMeansRecord.h"
#include "batch/simulation/CoreBlock.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"

namespace ising::lab {

using analysis::BlockRecord;
using analysis::PointSummary;

// The general limits are tested first, so the core's smaller bound matters only for RandomSite.
// The side must be even so that each row splits equally between the two colours, as spins() relies
// on.
bool acceptsSize(Algorithm algorithm, std::int32_t size) {
    if (size < Limits::MinSize || size > Limits::MaxSize || size % 2 != 0) return false;
    return algorithm != Algorithm::RandomSite || size <= MaxLatticeSize;
}

namespace {

// The core's state at T and H with its spins as they are: its table, and E and M
// counted afresh (as initialise counts them).
void setCoreConditions(SimulationState& state, double temperature, double field) {
    state.T = temperature;
    state.H = field;
    // recountTotals is handed nothing but the state, so T and H are stored before it counts.
    fillBoltzmannTable(state, temperature, field);
    const LatticeTotals totals = recountTotals(state);
    state.E = totals.E;
    state.M = totals.M;
}

// A fresh core state of side `size` whose random lattice comes from `draws`
// seeded with `seed` (initialise's own start), at T = 1 and H = 0.
std::unique_ptr<SimulationState> newCore(std::int32_t size, RandomStream& draws, std::uint64_t seed) {
    auto state = std::make_unique<SimulationState>();
    draws.fixSeed(seed);
    initialise(*state, draws, std::to_string(size), "1", "1", "0", 0);
    draws.clearFixedSeed();
    return state;
}

}  // namespace

Engine::Engine(std::int32_t size, Algorithm algorithm, Start start, double temperature, double field,
               std::uint64_t seed)
    : size_(size),
      algorithm_(algorithm),
      temperature_(temperature),
      field_(field),
      seed_(seed),
      lattice_(size),
      bits_(size) {
    // This branch returns before makeUpdate, so neither kernel is built and lattice_ stays
    // unfilled until fromCore() copies the core's spins into it.
    if (algorithm == Algorithm::RandomSite) {
        // As ising-batch's metropolis point: initialise with the point's seed.
        core_ = newCore(size, draws_, seed);
        if (start != Start::Hot) {
            const std::int32_t s = start == Start::Up ? 1 : -1;
            // The core numbers its sites from 1, the kernels' lattices from 0; hence the + 1
            // wherever spins pass between them.
            for (std::int32_t j = 1; j <= size; ++j)
                for (std::int32_t i = 1; i <= size; ++i) core_->Spin(i, j) = s;
        }
        setCoreConditions(*core_, temperature, field);
        return;
    }
    if (start == Start::Hot) {
        // As ising-batch's checkerboard and Wolff points: the start lattice from a
        // stream seeded with the point's seed, which Wolff's draws then continue.
        draws_.seed(seed);
        lattice_.fillRandom(draws_);
    } else {
        draws_.seed(splitMix64Of(seed));
        lattice_.fill(start == Start::Up ? 1 : -1);
    }
    // generation_ is still 0 here, which tells makeUpdate to leave draws_ where the start lattice
    // left it.
    makeUpdate(seed);
}

// The counter is raised before use and never reset, so each key is mixed from a new number: 1 at
// the first change, 2 at the next. A switch to RandomSite takes two keys, one in toCore() and one
// for makeUpdate.
std::uint64_t Engine::nextKey() {
    ++generation_;
    return splitMix64Of(seed_ ^ splitMix64Of(generation_));
}

// While board_ is set the sweeps change bits_ alone, and lattice_ is out of date. Without board_
// this does nothing, and calling it twice copies the same spins again.
void Engine::settle() {
    if (board_) bits_.copyTo(lattice_);
}

void Engine::makeUpdate(std::uint64_t key) {
    hasCluster_ = false;
    // Must come before board_.reset(), because settle() looks at board_ to know whether bits_
    // holds newer spins. Reset first, and the checkerboard's progress would be lost.
    settle();
    board_.reset();
    wolff_.reset();
    switch (algorithm_) {
    case Algorithm::Checkerboard:
        bits_ = kernels::BitLattice(lattice_);
        board_ = std::make_unique<kernels::BitCheckerboardUpdate>(bits_, temperature_, field_, key);
        break;
    case Algorithm::Wolff:
        if (generation_ > 0) draws_.seed(key);
        wolff_ = std::make_unique<kernels::WolffUpdate>(lattice_, temperature_, field_, draws_);
        break;
    case Algorithm::RandomSite:
        // After toCore() the core's E and M still belong to the random lattice it was initialised
        // with, so they are recounted here for the copied spins.
        setCoreConditions(*core_, temperature_, field_);
        break;
    }
}

void Engine::setConditions(double temperature, double field) {
    temperature_ = temperature;
    field_ = field;
    // The core's stream goes on; the kernels take new keys.
    makeUpdate(algorithm_ == Algorithm::RandomSite ? 0 : nextKey());
}

void Engine::setAlgorithm(Algorithm algorithm) {
    if (algorithm == algorithm_) return;
    // lattice_ has to be current before toCore() reads it, and algorithm_ must still name the old
    // algorithm when the next line tests it.
    settle();
    if (algorithm_ == Algorithm::RandomSite) fromCore();
    if (algorithm == Algorithm::RandomSite) toCore();
    algorithm_ = algorithm;
    makeUpdate(nextKey());
}

void Engine::toCore() {
    // newCore fills in a whole working state; its random spins are then overwritten, but draws_
    // goes on from the new seed.
    core_ = newCore(size_, draws_, nextKey());
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i) core_->Spin(i + 1, j + 1) = lattice_.spin(i, j);
}

void Engine::fromCore() {
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i)
            lattice_.set(i, j, static_cast<std::int8_t>(core_->Spin(i + 1, j + 1)));
    // spin(), spins(), endBlock() and fourierPower() look at core_ first, so a core left in place
    // would hide lattice_.
    core_.reset();
}

void Engine::sweep() {
    switch (algorithm_) {
    case Algorithm::Checkerboard:
        board_->sweep();
        break;
    case Algorithm::Wolff:
        wolff_->sweep();
        break;
    case Algorithm::RandomSite:
        ising::sweep(*core_, draws_);
        addSweep(*core_, core_->E, core_->M);
        // The core keeps its block sums in its own state, so this case returns before sums_ is
        // touched.
        return;
    }
    addSweep(sums_, energy(), magnetisation());
}

void Engine::markedCluster() {
    if (algorithm_ != Algorithm::Wolff) return;
    const std::size_t sites = static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_);
    std::vector<std::uint8_t> before(sites);
    spins(before.data());
    wolff_->cluster();
    lastCluster_.resize(sites);
    spins(lastCluster_.data());
    // A site belongs to the cluster when its spin differs before and after: 1 then 0 gives 1, 0
    // then 0 gives 0.
    for (std::size_t k = 0; k < sites; ++k) lastCluster_[k] = lastCluster_[k] != before[k] ? 1 : 0;
    hasCluster_ = true;
}

double Engine::energy() const {
    switch (algorithm_) {
    case Algorithm::Checkerboard:
        return board_->totals().energy(field_);
    case Algorithm::Wolff:
        return wolff_->totals().energy(field_);
    case Algorithm::RandomSite:
        break;
    }
    return core_->E;
}

double Engine::magnetisation() const {
    switch (algorithm_) {
    case Algorithm::Checkerboard:
        return static_cast<double>(board_->totals().magnetisation);
    case Algorithm::Wolff:
        return static_cast<double>(wolff_->totals().magnetisation);
    case Algorithm::RandomSite:
        break;
    }
    return core_->M;
}

std::int8_t Engine::spin(std::int32_t i, std::int32_t j) const {
    if (core_) return static_cast<std::int8_t>(core_->Spin(i + 1, j + 1));
    if (board_) return bits_.spin(i, j);
    return lattice_.spin(i, j);
}

void Engine::startBlock() {
    sums_ = {};
    if (board_) board_->resetCounts();
    if (wolff_) wolff_->resetCounts();
    if (core_) {
        core_->AcceptedFlips = 0.0;
        core_->SumE = core_->SumE2 = core_->SumM = core_->SumM2 = 0.0;
    }
}

BlockRecord Engine::endBlock(std::int32_t sweeps) const {
    // The method is const, yet it writes to the state that core_ points to.
    if (core_) {
        // The core's block means are over its SweepsPerStep, as ising-batch sets it.
        core_->SweepsPerStep = sweeps;
        return batch::simulation::blockRecordOf(*core_);
    }
    const std::int32_t nSquared = size_ * size_;
    BlockRecord record = batch::simulation::blockRecordOf(sums_, sweeps, nSquared);
    if (board_) {
        // The product is taken in double because sweeps * N^2 can pass the 32-bit range: at side
        // 1024 it does so from 2048 sweeps. For side 4, 100 sweeps and 400 accepted flips the
        // acceptance is 400 / 1600 = 0.25.
        record.acceptance = static_cast<double>(board_->acceptedFlips()) / (static_cast<double>(sweeps) * nSquared);
    } else if (wolff_->clusters() > 0) {
        // The mean flipped cluster size over N^2.
        record.acceptance = static_cast<double>(wolff_->flippedSpins()) / static_cast<double>(wolff_->clusters()) /
                            static_cast<double>(nSquared);
    }
    return record;
}

double Engine::fourierPower(kernels::FourierPower& fourier) const {
    if (core_) return fourier.of(core_->Spin.data(), SpinLattice::RowStride);
    if (board_) return fourier.of(bits_);
    return fourier.of(lattice_);
}

void Engine::equilibrated() {
    if (wolff_) wolff_->freeze();
}

void Engine::spins(std::uint8_t* out) const {
    if (core_) {
        for (std::int32_t j = 0; j < size_; ++j)
            for (std::int32_t i = 0; i < size_; ++i)
                out[static_cast<std::size_t>(j) * size_ + i] = core_->Spin(i + 1, j + 1) > 0 ? 1 : 0;
        return;
    }
    // Site (i, j) of colour c = (i + j) mod 2 is position i / 2 of colour c's row j
    // (bit j W + i / 2 of colour c's string on the bit lattice).
    const std::int32_t width = lattice_.rowWidth();
    if (board_) {
        for (std::int32_t j = 0; j < size_; ++j) {
            std::uint8_t* line = out + static_cast<std::size_t>(j) * size_;
            for (std::int32_t c = 0; c < 2; ++c) {
                const std::uint64_t* const string = bits_.colour(c);
                // The first column of colour c in row j: in row 1, colour 0 starts at column 1 and
                // colour 1 at column 0, then each takes every second column.
                const std::int32_t first = (c + j) & 1;
                const std::int64_t start = static_cast<std::int64_t>(j) * width;
                for (std::int32_t k = 0; k < width; ++k) {
                    const std::int64_t p = start + k;
                    // p >> 6 picks the 64-bit word and p & 63 the bit in it. With a width of 8,
                    // row 8 and k = 6 give p = 70, which is bit 6 of word 1.
                    line[2 * k + first] = static_cast<std::uint8_t>((string[p >> 6] >> (p & 63)) & 1);
                }
            }
        }
        return;
    }
    for (std::int32_t j = 0; j < size_; ++j) {
        std::uint8_t* line = out + static_cast<std::size_t>(j) * size_;
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::int8_t* row = lattice_.row(c, j);
            const std::int32_t first = (c + j) & 1;
            for (std::int32_t k = 0; k < width; ++k) line[2 * k + first] = row[k] > 0 ? 1 : 0;
        }
    }
}

Measurement::Measurement(const Engine& engine, const MeasureSettings& settings)
    : settings_(settings), fourier_(engine.size()) {}

void Measurement::sweep(Engine& engine) {
    // Once the last block is closed the lattice keeps moving, but no sums or records change.
    if (done()) {
        engine.sweep();
        return;
    }
    const bool measured = at_.block >= settings_.discard;
    if (at_.sweep == 0) {
        // Reached once, at the start of the first measured block, so the reference E and |M| come
        // from the lattice as the discarded blocks left it.
        if (at_.block == settings_.discard) {
            engine.equilibrated();
            moments_.setReference(engine.energy(), std::fabs(engine.magnetisation()));
        }
        engine.startBlock();
        if (measured) moments_.clear();
    }
    engine.sweep();
    ++at_.sweep;
    if (measured) moments_.add(engine.energy(), engine.magnetisation(), engine.fourierPower(fourier_));
    // The counter was raised before this test, so settings_.sweeps must be at least 1 for a block
    // to close. With the defaults, calls 1 to 200 fill the two discarded blocks and calls 201 to
    // 1200 the ten measured ones.
    if (at_.sweep == settings_.sweeps) {
        BlockRecord record = engine.endBlock(settings_.sweeps);
        if (measured) {
            moments_.fill(record);
            records_.push_back(record);
        }
        ++at_.block;
        at_.sweep = 0;
    }
}

PointSummary Measurement::summary(double temperature) const {
    PointSummary summary = analysis::summarise(records_, fourier_.size(), temperature);
    // The correlation times are taken from moments_, not from the block records, so they are set
    // after summarise has built the rest.
    summary.tau = moments_.correlationTimes();
    return summary;
}

PointSummary runPoint(Algorithm algorithm, std::int32_t size, double temperature, double field,
                      const MeasureSettings& settings, std::uint64_t seed) {
    Engine engine(size, algorithm, Start::Hot, temperature, field, seed);
    Measurement measurement(engine, settings);
    while (!measurement.done()) measurement.sweep(engine);
    return measurement.summary(temperature);
}

}  // namespace ising::lab
