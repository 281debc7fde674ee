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

// What the checkerboard updates count besides their lattice: the sweeps done (they
// count the random numbers), the lattice's totals and the flips accepted since
// construction or the last resetCounts().
class SweepCounts {
public:
    std::uint64_t sweepsDone() const { return sweeps_; }
    const LatticeCounts& totals() const { return totals_; }
    std::int64_t acceptedFlips() const { return accepted_; }
    void resetCounts() { accepted_ = 0; }

protected:
    explicit SweepCounts(const LatticeCounts& totals = {}) : totals_(totals) {}

    // What a checkpoint keeps of an update besides its lattice: these counts, checked
    // on reading against the sweeps of the checkpoint's position and the lattice's totals.
    template <class Archive, class Lattice>
    void keepCounts(Archive& archive, const Lattice& lattice) {
        archive.value(sweeps_);
        archive.value(totals_);
        archive.value(accepted_);
        archive.check([&] { return sweeps_ == static_cast<std::uint64_t>(archive.sweepsDone()); },
                      "another number of sweeps than its position");
        archive.check([&] { return totals_ == lattice.count() && accepted_ >= 0; }, "totals other than its lattice's");
    }

    std::uint64_t sweeps_ = 0;
    LatticeCounts totals_;
    std::int64_t accepted_ = 0;
};

// Checkerboard Metropolis: a sweep tries every site of colour 0 ((i + j) even), then
// every site of colour 1, each with the acceptance of the desktop program's core,
// exp(-dE/T) for dE = 2 s (sum + H) > 0, looked up in a table. Sites of one colour
// do not touch each other, so the order within a colour does not matter; each site
// has its own counter-based random number (see CheckerboardPass.h), so the lattice
// after any number of sweeps depends only on the start lattice, T, H and the key,
// not on the path or the number of threads.
class CheckerboardUpdate : public SweepCounts {
public:
    // The lattice's size must be even and at least 4. With threads > 1 each colour
    // is done in bands of rows, one per thread.
    CheckerboardUpdate(ColourLattice& lattice, double temperature, double field, std::uint64_t key, int threads = 1,
                       KernelPath path = KernelPath::Vector);
    ~CheckerboardUpdate();
    CheckerboardUpdate(const CheckerboardUpdate&) = delete;
    CheckerboardUpdate& operator=(const CheckerboardUpdate&) = delete;

    void sweep();

    // What a checkpoint keeps of it besides the lattice (SweepCounts::keepCounts),
    // the copies across the row ends checked against their spins.
    template <class Archive>
    void keep(Archive& archive) {
        keepCounts(archive, *lattice_);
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
};

}  // namespace ising::batch::kernels
