#pragma once
// The lab's simulation: one lattice updated by ising-batch's kernels (checkerboard,
// Wolff) or by the core's random-site sweep, whose temperature and field can change
// while it runs, and a measurement that averages blocks of sweeps the way
// ising-batch measures a point.
#include <cstdint>
#include <memory>
#include <vector>

#include "batch/analysis/Observables.h"
#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/ColourLattice.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "batch/simulation/PointSeed.h"
#include "core/BlockSums.h"
#include "core/RandomStream.h"
#include "core/SimulationState.h"

namespace ising::lab {

namespace analysis = batch::analysis;
namespace kernels = batch::kernels;

enum class Algorithm : std::int32_t { Checkerboard = 0, RandomSite = 1, Wolff = 2 };
enum class Start : std::int32_t { Hot = 0, Up = 1, Down = 2 };

// What the lab accepts; the page offers the same (it reads these).
struct Limits {
    static constexpr double MinTemperature = 0.1, MaxTemperature = 20.0;
    static constexpr double MaxField = 4.0;
    static constexpr std::int32_t MinSize = 4, MaxSize = 1024;
};

// True when the lattice can run `algorithm` at `size`: even sizes from 4 to 1024,
// random-site Metropolis on the core's lattice only up to its largest side.
bool acceptsSize(Algorithm algorithm, std::int32_t size);

// One lattice and its update. A hot start is the one ising-batch gives a point of
// seed `seed`; each later change of T, H or algorithm keys the update afresh
// from the seed, so that no random numbers are used twice.
class Engine {
public:
    Engine(std::int32_t size, Algorithm algorithm, Start start, double temperature, double field, std::uint64_t seed);

    std::int32_t size() const { return size_; }
    Algorithm algorithm() const { return algorithm_; }
    double temperature() const { return temperature_; }
    double field() const { return field_; }

    void setConditions(double temperature, double field);
    // The spins are kept.
    void setAlgorithm(Algorithm algorithm);

    // One sweep, added to the block's sums.
    void sweep();
    // Wolff: grows one more cluster and keeps which sites it flipped (lastCluster()).
    void markedCluster();
    const std::vector<std::uint8_t>& lastCluster() const { return lastCluster_; }
    bool hasCluster() const { return hasCluster_; }

    double energy() const;         // E
    double magnetisation() const;  // M
    std::int8_t spin(std::int32_t i, std::int32_t j) const;

    // The measurement block of ising-batch: counts and sums start afresh, the record
    // of the block (without the per-sweep moments' part) at its end.
    void startBlock();
    analysis::BlockRecord endBlock(std::int32_t sweeps) const;
    double fourierPower(kernels::FourierPower& fourier) const;
    // Between the unmeasured and the measured blocks: Wolff fixes its clusters per sweep.
    void equilibrated();

    // Every spin as 0 (down) or 1 (up), row by row, into `out` (size * size bytes).
    void spins(std::uint8_t* out) const;

private:
    std::uint64_t nextKey();
    void makeUpdate(std::uint64_t key);
    void toCore();
    void fromCore();
    // The byte lattice made current from the bit lattice when the checkerboard ran.
    void settle();

    std::int32_t size_;
    Algorithm algorithm_;
    double temperature_, field_;
    std::uint64_t seed_;
    std::uint64_t generation_ = 0;
    kernels::ColourLattice lattice_;
    // The checkerboard's lattice, current while board_ is set (lattice_ otherwise).
    kernels::BitLattice bits_;
    RandomStream draws_;
    std::unique_ptr<kernels::BitCheckerboardUpdate> board_;
    std::unique_ptr<kernels::WolffUpdate> wolff_;
    std::unique_ptr<SimulationState> core_;
    BlockSums sums_;
    std::vector<std::uint8_t> lastCluster_;
    bool hasCluster_ = false;
};

// How a point is measured: `discard` blocks unmeasured, then `blocks` measured
// blocks of `sweeps` sweeps each (ising-batch's --discard, --blocks, --sweeps).
struct MeasureSettings {
    std::int32_t sweeps = 100;
    std::int32_t blocks = 10;
    std::int32_t discard = 2;
};

// A point's measurement, driven one sweep at a time so that the lattice on screen
// goes on while it runs: the loop of ising-batch's point run, from E and M and the
// Fourier power of each measured sweep to the summary over the blocks.
class Measurement {
public:
    Measurement(const Engine& engine, const MeasureSettings& settings);

    // One sweep of the engine, and the block's bookkeeping around it.
    void sweep(Engine& engine);
    bool done() const { return at_.block >= settings_.discard + settings_.blocks; }
    // Blocks measured so far.
    std::int32_t measuredBlocks() const { return static_cast<std::int32_t>(records_.size()); }
    // The summary of the measured blocks (at least 2), as ising-batch summarises a point.
    analysis::PointSummary summary(double temperature) const;

private:
    MeasureSettings settings_;
    kernels::FourierPower fourier_;
    struct {
        std::int32_t block = 0, sweep = 0;
    } at_;
    analysis::SweepMoments moments_;
    std::vector<analysis::BlockRecord> records_;
};

// The seed of point `index` of a run seeded with `runSeed`, as ising-batch derives it.
using batch::simulation::pointSeed;

// One point from a hot start of seed `seed`, run to the end: ising-batch's row for
// the same settings (one thread).
analysis::PointSummary runPoint(Algorithm algorithm, std::int32_t size, double temperature, double field,
                                const MeasureSettings& settings, std::uint64_t seed);

}  // namespace ising::lab
