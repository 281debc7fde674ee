#pragma once
// Wolff's update on the lattices other than the square one (SiteEngine's spins in
// the lattice's site order): single clusters with a ghost spin for the field, as
// kernels::WolffUpdate, grown by the same kernels::growCluster. A sweep is a fixed
// number of clusters that take N sites on average (N = the sites), calibrated while
// equilibrating: until then each sweep grows clusters until they have taken N
// sites, the excess carried into the next one.
//
// Draws, in order, from the engine's stream: the seed site (as nextInt(N)), the
// seed's ghost bond when it is aligned with the field, then for each member in the
// order of joining its neighbours in the lattice's order: a real for each aligned
// neighbour's bond, and after a join the new member's ghost bond when aligned with
// the field. A cluster that reaches the ghost stops growing there and is left as it
// was. The draws are taken a block ahead
// and the stream is set back after the last one used at the end of every sweep, so
// that it stands where drawing each when needed would leave it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "batch/kernels/ClusterGrowth.h"
#include "batch/kernels/ColourLattice.h"
#include "core/RandomStream.h"

namespace ising::batch::simulation {

// The engine's state that a Wolff sweep works on: a spin per site, each site's kind
// and each kind's neighbour offsets, B and M, and the stream.
template <int Z>
struct WolffState {
    std::int8_t* spins;
    const std::uint8_t* kinds;
    const std::array<std::int32_t, Z>* patterns;
    kernels::LatticeCounts& counts;
    RandomStream& stream;
};

template <int Z>
class SiteWolff {
public:
    // Calibrating sweeps before the clusters per sweep are fixed, at least.
    static constexpr std::int64_t MinimumCalibration = 32;

    // For `sites` sites whose neighbours are `patterns` (see WolffState).
    SiteWolff(std::int32_t sites, const std::vector<std::array<std::int32_t, Z>>& patterns, double temperature,
              double field)
        : sites_(sites),
          field_(field),
          bondBound_(RandomStream::realBound(1.0 - std::exp(-2.0 / temperature))),
          ghostBound_(RandomStream::realBound(1.0 - std::exp(-2.0 * std::fabs(field) / temperature))),
          members_(static_cast<std::size_t>(sites) + 1) {
        // B is kept by the flips' differences, which needs no site to be its own
        // neighbour (the lattices' smallest sizes see to it).
        for (const std::array<std::int32_t, Z>& offsets : patterns)
            if (std::find(offsets.begin(), offsets.end(), 0) != offsets.end())
                throw std::logic_error("Wolff's update on a lattice whose sites neighbour themselves");
    }

    std::int64_t clusters() const { return clusters_; }
    std::int64_t flippedSpins() const { return flipped_; }
    void startBlock() { clusters_ = flipped_ = 0; }

    void sweep(const WolffState<Z>& state) {
        draws_ = kernels::DrawsAhead(state.stream);
        if (clustersPerSweep_ > 0) {
            for (std::int64_t k = 0; k < clustersPerSweep_; ++k) cluster(state);
        } else {
            calibratingSweep(state);
        }
        state.stream = draws_.settle();
    }

    void equilibrated(const WolffState<Z>& state) {
        if (clustersPerSweep_ > 0) return;
        while (calibratingSweeps_ < MinimumCalibration) sweep(state);
        clustersPerSweep_ = half_.sites > 0 ? std::max<std::int64_t>(
                                                  1, std::llround(static_cast<double>(sites_) *
                                                                  static_cast<double>(half_.clusters) /
                                                                  static_cast<double>(half_.sites)))
                                            : 1;
    }

    // What a checkpoint keeps of it (the engine's stream, spins and counts aside):
    // its counts and calibration. Archive::value(x) writes or reads x.
    template <class Archive>
    void keep(Archive& archive) {
        for (std::int64_t* count : {&clusters_, &flipped_, &carried_, &clustersPerSweep_, &calibratingSweeps_})
            archive.value(*count);
        for (Calibration* part : {&half_, &current_}) archive.value(*part);
    }

private:
    struct Calibration {
        std::int64_t clusters = 0, sites = 0;
    };

    // Grows a cluster from a random site and flips it unless it reached the ghost;
    // returns its size.
    std::int64_t cluster(const WolffState<Z>& state) {
        std::size_t next = draws_.refill(draws_.next(), kernels::DrawsPerMember<Z>);
        const std::uint64_t* const draws = draws_.data();
        const auto seed = static_cast<std::uint32_t>(RandomStream::intFrom(draws[next++], sites_));
        std::int8_t* const spins = state.spins;
        const std::int8_t spin = spins[seed];
        spins[seed] = kernels::Joined;
        members_[0] = seed;
        const kernels::ClusterSites<Z> sites{spins, state.kinds, state.patterns, members_.data()};
        kernels::Grown grown{};
        if (spin * field_ > 0.0) {
            const bool reached = (draws[next++] >> 11) < ghostBound_;
            draws_.setNext(next);
            grown = kernels::growCluster<Z, true>(sites, spin, reached, draws_, bondBound_,
                                                                           ghostBound_);
        } else {
            draws_.setNext(next);
            grown = kernels::growCluster<Z, false>(sites, spin, false, draws_, bondBound_,
                                                                            ghostBound_);
        }
        ++clusters_;
        const auto size = static_cast<std::int64_t>(grown.taken);
        if (grown.reachedGhost) {
            for (std::size_t m = 0; m < grown.taken; ++m) spins[members_[m]] = spin;
        } else {
            state.counts.bonds += kernels::clusterBondChange<Z>(grown);
            state.counts.magnetisation -= 2 * spin * size;
            flipped_ += size;
        }
        return size;
    }

    void calibratingSweep(const WolffState<Z>& state) {
        Calibration sweep;
        for (std::int64_t taken = carried_; taken < sites_;) {
            const std::int64_t size = cluster(state);
            taken += size;
            ++sweep.clusters;
            sweep.sites += size;
            carried_ = taken - sites_;
        }
        current_.clusters += sweep.clusters;
        current_.sites += sweep.sites;
        // half_: the sweeps [P / 2, P), P the largest power of two up to the count.
        ++calibratingSweeps_;
        if ((calibratingSweeps_ & (calibratingSweeps_ - 1)) == 0) {
            half_ = current_;
            current_ = {};
        }
    }

    std::int32_t sites_;
    double field_;
    std::uint64_t bondBound_, ghostBound_;
    kernels::DrawsAhead draws_;
    std::int64_t clusters_ = 0, flipped_ = 0;
    std::int64_t carried_ = 0, clustersPerSweep_ = 0, calibratingSweeps_ = 0;
    Calibration half_, current_;
    std::vector<std::uint32_t> members_;  // the cluster, as sites
};

}  // namespace ising::batch::simulation
