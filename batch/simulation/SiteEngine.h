#pragma once
// The engine of the lattices other than the square one for metropolis and wolff
// (their checkerboard is BitColourEngine.h's): a byte per spin in the lattice's
// site order, the neighbours from the lattice type, and one of two updates, each
// with the same acceptance rule as on the square lattice:
//   RandomSite: a sweep is N trials at sites drawn at random (N = the sites);
//   Wolff:      single clusters with a ghost spin for the field (SiteWolff.h): a
//               sweep is a fixed number of clusters that take N sites on average,
//               calibrated while equilibrating.
// A trial flips s with probability min(1, exp(-2 s (h + H) / T)), h the sum of its
// neighbours. Its draws come from one stream seeded with the point's seed, which
// first makes the start lattice (each site +1 or -1 with probability 1/2, in site
// order); so a point's run is the same on any machine and number of threads.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "batch/analysis/Observables.h"
#include "batch/kernels/ColourLattice.h"
#include "batch/kernels/FourierSums.h"
#include "batch/simulation/BlockMeansRecord.h"
#include "batch/simulation/LatticeFourier.h"
#include "batch/simulation/SiteWolff.h"
#include "core/BlockSums.h"
#include "core/RandomStream.h"

namespace ising::batch::simulation {

enum class SiteUpdate { RandomSite, Wolff };

template <class Lattice>
class SiteEngine {
public:
    static constexpr int Z = Lattice::Neighbours;

    SiteEngine(Lattice lattice, SiteUpdate update, double temperature, double field, std::int32_t sweeps,
               std::uint64_t seed)
        : lattice_(lattice),
          update_(update),
          field_(field),
          sweeps_(sweeps),
          sites_(static_cast<std::int32_t>(lattice.sites())),
          spins_(static_cast<std::size_t>(sites_)) {
        stream_.seed(seed);
        for (std::int8_t& spin : spins_) spin = stream_.nextReal() < 0.5 ? 1 : -1;
        // Each site's neighbours as offsets from it, one of a few patterns (which
        // boundaries the site is on): a byte a site names its pattern.
        kinds_.resize(static_cast<std::size_t>(sites_));
        std::size_t last = 0;  // most sites have the pattern of the site before
        for (std::int32_t s = 0; s < sites_; ++s) {
            std::array<std::int32_t, Z> offsets = lattice_.neighbours(s);
            for (std::int32_t& t : offsets) t -= s;
            if (patterns_.empty() || patterns_[last] != offsets) {
                last = static_cast<std::size_t>(std::find(patterns_.begin(), patterns_.end(), offsets) - patterns_.begin());
                if (last == patterns_.size()) patterns_.push_back(offsets);
            }
            kinds_[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(last);
        }
        recount();
        // flipBound_[spin > 0][(h + Z) / 2]: the bound on a draw's top 53 bits below
        // which the trial flips (RandomStream::realBound); above 2^53 never drawn.
        for (int up = 0; up < 2; ++up)
            for (int k = 0; k <= Z; ++k) {
                const double s = up ? 1.0 : -1.0, h = 2.0 * k - Z;
                const double delta = 2.0 * s * (h + field);
                flipBound_[up][k] = delta <= 0.0 ? Always : RandomStream::realBound(std::exp(-delta / temperature));
            }
        if (update_ == SiteUpdate::Wolff) wolff_.emplace(sites_, patterns_, temperature, field);
    }

    const Lattice& lattice() const { return lattice_; }
    const std::vector<std::int8_t>& spins() const { return spins_; }
    // Sets the spins (of the lattice's number) and counts B and M afresh.
    void setSpins(const std::vector<std::int8_t>& spins) {
        spins_ = spins;
        recount();
    }

    // Since the block's start: the trials' flips, Wolff's clusters and the spins they flipped.
    std::int64_t acceptedFlips() const { return accepted_; }
    std::int64_t flippedSpins() const { return wolff_ ? wolff_->flippedSpins() : 0; }

    void startBlock() {
        accepted_ = 0;
        if (wolff_) wolff_->startBlock();
        sums_ = {};
    }
    void sweep() {
        switch (update_) {
            case SiteUpdate::RandomSite:
                for (std::int32_t t = 0; t < sites_; ++t) trial(stream_.nextInt(sites_));
                break;
            case SiteUpdate::Wolff:
                wolff_->sweep(wolffState());
                break;
        }
        const auto [e, m] = current();
        addSweep(sums_, e, m);
    }
    analysis::BlockRecord endBlock() const {
        analysis::BlockRecord record = blockRecordOf(sums_, sweeps_, sites_);
        const double n = sites_;
        record.acceptance = wolff_ ? (wolff_->clusters() > 0 ? static_cast<double>(wolff_->flippedSpins()) /
                                                                   static_cast<double>(wolff_->clusters()) / n
                                                             : 0.0)
                                : static_cast<double>(accepted_) / (static_cast<double>(sweeps_) * n);
        return record;
    }
    std::pair<double, double> current() const {
        return {counts_.energy(field_), static_cast<double>(counts_.magnetisation)};
    }
    kernels::LatticeCounts counts() const { return counts_; }

    // F = the mean over the lattice's shortest wave vectors k of |M(k)|^2, from the
    // sums of the spins along each k's lines (sites of one phase).
    double fourierPower(kernels::FourierPower&) const { return fourierPower(); }
    double fourierPower() const { return fourier_.power(spins_); }

    void equilibrated() {
        if (wolff_) wolff_->equilibrated(wolffState());
    }

    template <class Archive>
    void keep(Archive& archive) {
        archive.fixed(std::span(spins_));
        archive.value(counts_);
        stream_.keep(archive);
        archive.value(sums_);
        archive.value(accepted_);
        // Another update keeps what a Wolff update with nothing done would.
        SiteWolff<Z> none(0, {}, 1.0, 0.0);
        (wolff_ ? *wolff_ : none).keep(archive);
    }

private:
    static constexpr std::uint64_t Always = (1ull << 53) + 1;

    WolffState<Z> wolffState() { return {spins_.data(), kinds_.data(), patterns_.data(), counts_, stream_}; }

    std::array<std::int32_t, Z> neighbours(std::int32_t s) const {
        std::array<std::int32_t, Z> sites = patterns_[kinds_[static_cast<std::size_t>(s)]];
        for (std::int32_t& t : sites) t += s;
        return sites;
    }

    void recount() {
        std::int64_t twiceBonds = 0, m = 0;
        for (std::int32_t s = 0; s < sites_; ++s) {
            m += spins_[s];
            for (std::int32_t t : neighbours(s)) twiceBonds += spins_[s] * spins_[t];
        }
        counts_ = {twiceBonds / 2, m};
    }

    int neighbourSum(std::int32_t s) const {
        int h = 0;
        for (std::int32_t t : neighbours(s)) h += spins_[t];
        return h;
    }

    // Flips s and keeps B and M current.
    void flip(std::int32_t s, int h) {
        const int spin = spins_[s];
        counts_.bonds -= 2 * spin * h;
        counts_.magnetisation -= 2 * spin;
        spins_[s] = static_cast<std::int8_t>(-spin);
    }

    void trial(std::int32_t s) {
        const int h = neighbourSum(s);
        const std::uint64_t bound = flipBound_[spins_[s] > 0][(h + Z) / 2];
        if (bound != Always && (stream_.next() >> 11) >= bound) return;
        flip(s, h);
        ++accepted_;
    }

    Lattice lattice_;
    SiteUpdate update_;
    double field_;
    std::int32_t sweeps_;
    std::int32_t sites_;
    std::vector<std::int8_t> spins_;
    std::vector<std::array<std::int32_t, Z>> patterns_;
    std::vector<std::uint8_t> kinds_;
    kernels::LatticeCounts counts_;
    RandomStream stream_;
    std::array<std::array<std::uint64_t, Z + 1>, 2> flipBound_{};
    LatticeFourier<Lattice> fourier_{lattice_};
    BlockSums sums_;
    std::int64_t accepted_ = 0;
    std::optional<SiteWolff<Z>> wolff_;
};

}  // namespace ising::batch::simulation
