#pragma once
// The checkerboard on the lattices other than the square one: the bit colour
// lattice's update (kernels::BitColourUpdate, a pass over each colour in turn,
// decisions drawn from Philox keyed with the point's seed), with the observables
// of the site engine: E and M from the update's totals, the Fourier power from the
// bit strings (BitFourier). The start lattice is the site engine's (each site +1 or -1
// with probability 1/2, in site order, from a stream seeded with the point's seed),
// so a point's run is the same on any machine, instruction set and number of
// threads.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "batch/analysis/Observables.h"
#include "batch/kernels/BitColours.h"
#include "batch/kernels/FourierSums.h"
#include "batch/simulation/BitFourier.h"
#include "batch/simulation/BlockMeansRecord.h"
#include "core/BlockSums.h"
#include "core/RandomStream.h"

namespace ising::batch::simulation {

template <class Lattice>
class BitColourEngine {
public:
    BitColourEngine(Lattice lattice, double temperature, double field, std::int32_t sweeps, std::uint64_t seed,
                    int threads)
        : field_(field),
          sweeps_(sweeps),
          sites_(lattice.sites()),
          bits_(kernels::bitLayoutOf(lattice)),
          fourier_(lattice) {
        RandomStream stream;
        stream.seed(seed);
        std::vector<std::int8_t> spins(static_cast<std::size_t>(sites_));
        for (std::int8_t& spin : spins) spin = stream.nextReal() < 0.5 ? 1 : -1;
        bits_.setSpins(spins);
        update_ = std::make_unique<kernels::BitColourUpdate>(bits_, temperature, field, seed, threads);
    }

    void startBlock() {
        update_->resetCounts();
        sums_ = {};
    }
    void sweep() {
        update_->sweep();
        const auto [e, m] = current();
        addSweep(sums_, e, m);
    }
    analysis::BlockRecord endBlock() const {
        analysis::BlockRecord record = blockRecordOf(sums_, sweeps_, static_cast<std::int32_t>(sites_));
        record.acceptance = static_cast<double>(update_->acceptedFlips()) /
                            (static_cast<double>(sweeps_) * static_cast<double>(sites_));
        return record;
    }
    std::pair<double, double> current() const {
        const kernels::LatticeCounts now = update_->totals();
        return {now.energy(field_), static_cast<double>(now.magnetisation)};
    }
    kernels::LatticeCounts counts() const { return update_->totals(); }
    double fourierPower(kernels::FourierPower&) const { return fourier_.power(bits_); }
    void equilibrated() {}
    // The spins in site order.
    std::vector<std::int8_t> spins() const {
        std::vector<std::int8_t> into;
        bits_.spins(into);
        return into;
    }

    // The lattice's words, the update's counts and the block's sums.
    template <class Archive>
    void keep(Archive& archive) {
        bits_.keep(archive);
        update_->keep(archive);
        archive.value(sums_);
    }

private:
    double field_;
    std::int32_t sweeps_;
    std::int64_t sites_;
    kernels::BitColourLattice bits_;
    std::unique_ptr<kernels::BitColourUpdate> update_;
    BitFourier<Lattice> fourier_;
    BlockSums sums_;
};

}  // namespace ising::batch::simulation
