#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "batch/kernels/ColourLattice.h"
#include "batch/kernels/CheckerboardPass.h"

namespace ising::batch::kernels {

class BandTeam;

// Which loops do the work: the widest vectors the processor has, or the plain
// scalar loop. Both leave the very same lattice.
enum class KernelPath { Vector, Scalar };

// Checkerboard Metropolis: a sweep tries every site of colour 0 ((i + j) even), then
// every site of colour 1, each with the acceptance of the desktop program's core,
// exp(-dE/T) for dE = 2 s (sum + H) > 0, looked up in a table. Sites of one colour
// do not touch each other, so the order within a colour does not matter; each site
// has its own counter-based random number (see CheckerboardPass.h), so the lattice
// after any number of sweeps depends only on the start lattice, T, H and the key,
// not on the path or the number of threads.
class CheckerboardUpdate {
public:
    // The lattice's size must be even and at least 4. With threads > 1 each colour
    // is done in bands of rows, one per thread.
    CheckerboardUpdate(ColourLattice& lattice, double temperature, double field, std::uint64_t key, int threads = 1,
                       KernelPath path = KernelPath::Vector);
    ~CheckerboardUpdate();
    CheckerboardUpdate(const CheckerboardUpdate&) = delete;
    CheckerboardUpdate& operator=(const CheckerboardUpdate&) = delete;

    void sweep();

    std::uint64_t sweepsDone() const { return sweeps_; }
    const LatticeCounts& totals() const { return totals_; }

    // Since construction or the last resetCounts().
    std::int64_t acceptedFlips() const { return accepted_; }
    void resetCounts() { accepted_ = 0; }

    // What a checkpoint keeps of it besides the lattice: the sweeps done (they count
    // the random numbers), the totals and the block's count.
    template <class Archive>
    void keep(Archive& archive) {
        archive.value(sweeps_);
        archive.value(totals_);
        archive.value(accepted_);
        archive.check([&] { return sweeps_ == static_cast<std::uint64_t>(archive.sweepsDone()); },
                      "another number of sweeps than its position");
        archive.check([&] { return totals_ == lattice_->count() && accepted_ >= 0; }, "totals other than its lattice's");
        archive.check([&] { return lattice_->rowEndsCurrent(); }, "copies across the row ends other than their spins");
    }

private:
    void pass(std::int32_t colour, std::int32_t firstRow, std::int32_t endRow, checkerboard::Tally& tally);

    ColourLattice* lattice_;
    std::uint64_t key_;
    KernelPath path_;
    alignas(64) checkerboard::ThresholdTable thresholds_;
    std::unique_ptr<BandTeam> team_;
    std::vector<checkerboard::Tally> bandTallies_;
    std::uint64_t sweeps_ = 0;
    LatticeCounts totals_;
    std::int64_t accepted_ = 0;
};

}  // namespace ising::batch::kernels
