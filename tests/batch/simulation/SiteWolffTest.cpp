// Wolff's update on the other lattices against the documented cluster grown plainly
// (a list of members, a branch for every test, the stream's own nextInt and
// nextReal), sweep by sweep: the same spins, B and M, and flipped spins show that
// every draw is taken in turn, that the stream is set back after the last draw used
// at each sweep's end, and that B's update by differences holds where a site has the
// same neighbour twice (side 2).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/simulation/SiteEngine.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"
#include "core/NumberFormat.h"
#include "core/RandomStream.h"

namespace ising::batch::simulation {
namespace {

template <class Lattice>
class PlainWolff {
public:
    PlainWolff(const Lattice& lattice, double t, double h, std::uint64_t seed)
        : lattice_(lattice),
          n_(static_cast<std::int32_t>(lattice.sites())),
          bond_(1.0 - std::exp(-2.0 / t)),
          ghost_(1.0 - std::exp(-2.0 * std::fabs(h) / t)),
          field_(h) {
        stream_.seed(seed);
        for (std::int32_t s = 0; s < n_; ++s) spins_.push_back(stream_.nextReal() < 0.5 ? 1 : -1);
    }

    // A calibrating sweep: clusters until they have taken N sites, the excess
    // carried on.
    void sweep() {
        std::int64_t taken = carried_;
        while (taken < n_) taken += cluster();
        carried_ = taken - n_;
    }

    const std::vector<std::int8_t>& spins() const { return spins_; }
    std::int64_t flipped() const { return flipped_; }
    kernels::LatticeCounts counts() const {
        std::int64_t twice = 0, m = 0;
        for (std::int32_t s = 0; s < n_; ++s) {
            m += spins_[s];
            for (const std::int32_t t : lattice_.neighbours(s)) twice += spins_[s] * spins_[t];
        }
        return {twice / 2, m};
    }

private:
    std::int64_t cluster() {
        const std::int32_t seed = stream_.nextInt(n_);
        const std::int8_t spin = spins_[seed];
        const bool aligned = spin * field_ > 0.0;
        std::vector<bool> in(static_cast<std::size_t>(n_), false);
        std::vector<std::int32_t> members{seed};
        in[seed] = true;
        bool reached = aligned && stream_.nextReal() < ghost_;
        for (std::size_t k = 0; k < members.size() && !reached; ++k)
            for (const std::int32_t t : lattice_.neighbours(members[k])) {
                if (in[t] || spins_[t] != spin || !(stream_.nextReal() < bond_)) continue;
                in[t] = true;
                members.push_back(t);
                if (aligned && stream_.nextReal() < ghost_) {
                    reached = true;
                    break;
                }
            }
        if (!reached) {
            for (const std::int32_t s : members) spins_[s] = static_cast<std::int8_t>(-spin);
            flipped_ += static_cast<std::int64_t>(members.size());
        }
        return static_cast<std::int64_t>(members.size());
    }

    Lattice lattice_;
    std::int32_t n_;
    double bond_, ghost_, field_;
    RandomStream stream_;
    std::vector<std::int8_t> spins_;
    std::int64_t carried_ = 0, flipped_ = 0;
};

struct Case {
    std::int32_t size;
    double t, h;
};

template <class Lattice>
void expectPlainClusters(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE("L=" + std::to_string(c.size) + " T=" + plainRealFormat(c.t) + " H=" + plainRealFormat(c.h));
        const Lattice lattice(c.size);
        const std::uint64_t seed = 40 + static_cast<std::uint64_t>(c.size);
        SiteEngine<Lattice> engine(lattice, SiteUpdate::Wolff, c.t, c.h, 1, seed);
        PlainWolff<Lattice> plain(lattice, c.t, c.h, seed);
        engine.startBlock();
        for (int sweep = 0; sweep < 12; ++sweep) {
            engine.sweep();
            plain.sweep();
            ASSERT_EQ(engine.spins(), plain.spins()) << "sweep " << sweep;
            ASSERT_EQ(engine.counts(), plain.counts()) << "sweep " << sweep;
            ASSERT_EQ(engine.flippedSpins(), plain.flipped()) << "sweep " << sweep;
        }
    }
}

// Side 2 (each neighbour twice, or on the honeycomb three bonds to few sites), odd
// sides, lattices of some thousand sites whose sweeps take several blocks of draws;
// near and below each lattice's critical temperature (large clusters), and fields of
// both signs, so that clusters reach the ghost.
TEST(SiteWolff, GrowsThePlainClustersOnEveryLattice) {
    expectPlainClusters<lattice::TriangularLattice>(
        {{2, 3.64, 0.0}, {3, 3.0, 0.3}, {5, 3.64, -0.45}, {48, 3.64, 0.0}, {48, 3.2, 0.05}});
    expectPlainClusters<lattice::HoneycombLattice>(
        {{2, 1.52, 0.0}, {3, 1.3, -0.3}, {7, 1.52, 0.45}, {40, 1.52, 0.0}, {40, 1.4, -0.05}});
    expectPlainClusters<lattice::CubicLattice>(
        {{2, 4.5, 0.0}, {2, 4.0, 0.6}, {5, 4.51, -0.3}, {16, 4.51, 0.0}, {16, 4.2, 0.05}});
}

}  // namespace
}  // namespace ising::batch::simulation
