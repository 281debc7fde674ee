#include "batch/kernels/Wolff.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace ising::batch::kernels {

namespace {

// The kind of site (i, j) on a side of n: colour, parity of i, and the edges it is on.
std::uint8_t kindOf(std::int32_t i, std::int32_t j, std::int32_t n) {
    return static_cast<std::uint8_t>(((i + j) & 1) | (i & 1) << 1 | (i == 0) << 2 | (i == n - 1) << 3 | (j == 0) << 4 |
                                     (j == n - 1) << 5);
}

}  // namespace

WolffUpdate::WolffUpdate(ColourLattice& lattice, double temperature, double field, const RandomStream& stream)
    : lattice_(&lattice),
      n_(lattice.size()),
      sites_(static_cast<std::int64_t>(lattice.size()) * lattice.size()),
      bondThreshold_(RandomStream::realBound(bondProbability(1.0, temperature))),
      ghostThreshold_(RandomStream::realBound(bondProbability(std::fabs(field), temperature))),
      field_(field),
      totals_(lattice.count()),
      draws_(stream) {
    // Every site joins a cluster at most once; the growth writes every neighbour it
    // tries after the last member, so one more.
    members_.resize(static_cast<std::size_t>(sites_) + 1);
    describeNeighbours();
}

void WolffUpdate::describeNeighbours() {
    const std::int32_t n = n_;
    const ColourLattice& lattice = *lattice_;
    kinds_.assign(2 * static_cast<std::size_t>(n) * static_cast<std::size_t>(lattice.rowStride()), 0);
    neighbours_.assign(64, {});
    std::vector<bool> known(64, false);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            const std::size_t at = lattice.offset(i, j);
            const std::uint8_t kind = kindOf(i, j, n);
            kinds_[at] = kind;
            if (known[kind]) continue;
            // Sites of one kind have the same offsets to their neighbours.
            const auto from = [&](std::int32_t ni, std::int32_t nj) {
                return static_cast<std::int32_t>(static_cast<std::ptrdiff_t>(lattice.offset(ni, nj)) -
                                                 static_cast<std::ptrdiff_t>(at));
            };
            const auto around = lattice.geometry().neighbours({i, j});
            for (std::size_t k = 0; k < around.size(); ++k) neighbours_[kind][k] = from(around[k].i, around[k].j);
            known[kind] = true;
        }
}

std::int64_t WolffUpdate::cluster() {
    std::size_t next = draws_.refill(draws_.next(), DrawsPerMember<4>);
    const std::uint64_t* const draws = draws_.data();
    const std::int32_t i = RandomStream::intFrom(draws[next++], n_);
    const std::int32_t j = RandomStream::intFrom(draws[next++], n_);
    std::int8_t* const cells = lattice_->data();
    const std::size_t seed = lattice_->offset(i, j);
    const std::int8_t spin = cells[seed];
    ++clusters_;
    cells[seed] = Joined;
    members_[0] = static_cast<std::uint32_t>(seed);
    const ClusterSites<4> sites{cells, kinds_.data(), neighbours_.data(), members_.data()};
    // Only sites aligned with the field have a bond to the ghost that can be taken.
    Grown grown{};
    if (spin * field_ > 0.0) {
        const bool reached = (draws[next++] >> 11) < ghostThreshold_;
        draws_.setNext(next);
        grown = growCluster<4, true>(sites, spin, reached, draws_, bondThreshold_, ghostThreshold_);
    } else {
        draws_.setNext(next);
        grown = growCluster<4, false>(sites, spin, false, draws_, bondThreshold_, ghostThreshold_);
    }
    const auto count = static_cast<std::int64_t>(grown.taken);
    if (grown.reachedGhost) {  // the cluster stays as it was
        for (std::size_t m = 0; m < grown.taken; ++m) cells[members_[m]] = spin;
        return count;
    }
    // On a 1 x 1 lattice both bonds join the site to itself: B = 2 for either spin.
    if (n_ > 1) totals_.bonds += clusterBondChange<4>(grown);
    totals_.magnetisation -= 2 * spin * count;
    flipped_ += count;
    return count;
}

void WolffUpdate::sweep() {
    if (frozen()) {
        for (std::int64_t k = 0; k < clustersPerSweep_; ++k) cluster();
        return;
    }
    calibratingSweep();
}

void WolffUpdate::calibratingSweep() {
    while (carried_ < sites_) {
        const std::int64_t taken = cluster();
        carried_ += taken;
        current_.sites += taken;
        ++current_.clusters;
    }
    carried_ -= sites_;
    // At a power of two P of sweeps the parts move on: [P / 4, P / 2), [P / 2, P).
    if (std::has_single_bit(static_cast<std::uint64_t>(++calibratingSweeps_))) {
        quarter_ = half_;
        half_ = current_;
        current_ = {};
    }
}

bool WolffUpdate::settled() const {
    return static_cast<double>(half_.sites) * static_cast<double>(quarter_.clusters) <=
           SettledGrowth * static_cast<double>(quarter_.sites) * static_cast<double>(half_.clusters);
}

void WolffUpdate::freeze() {
    if (frozen()) return;
    while (calibratingSweeps_ < MinimumCalibration) calibratingSweep();
    while (!settled()) {
        do calibratingSweep();
        while (!std::has_single_bit(static_cast<std::uint64_t>(calibratingSweeps_)));
    }
    const double meanSites = static_cast<double>(half_.sites + current_.sites) /
                             static_cast<double>(half_.clusters + current_.clusters);
    clustersPerSweep_ = std::max<std::int64_t>(1, std::llround(static_cast<double>(sites_) / meanSites));
}

}  // namespace ising::batch::kernels
