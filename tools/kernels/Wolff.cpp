#include "tools/kernels/Wolff.h"

#include <algorithm>
#include <cmath>

namespace ising::batch {

namespace {

std::uint64_t drawThreshold(double p) { return static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 53))); }

}  // namespace

WolffUpdate::WolffUpdate(BatchLattice& lattice, double temperature, double field)
    : lattice_(&lattice),
      n_(lattice.size()),
      sites_(static_cast<std::int64_t>(lattice.size()) * lattice.size()),
      bondThreshold_(drawThreshold(1.0 - std::exp(-2.0 / temperature))),
      ghostThreshold_(drawThreshold(1.0 - std::exp(-2.0 * std::fabs(field) / temperature))),
      field_(field),
      totals_(lattice.count()) {
    members_.reserve(static_cast<std::size_t>(sites_));
}

void WolffUpdate::sweep(RandomStream& stream) {
    if (frozen()) {
        for (std::int64_t k = 0; k < clustersPerSweep_; ++k) oneCluster(stream);
        return;
    }
    while (carried_ < sites_) {
        const std::int64_t taken = oneCluster(stream);
        carried_ += taken;
        calibrationSites_ += taken;
        ++calibrationClusters_;
    }
    carried_ -= sites_;
}

void WolffUpdate::freeze(RandomStream& stream) {
    if (frozen()) return;
    if (calibrationClusters_ == 0) sweep(stream);
    const double meanSites = static_cast<double>(calibrationSites_) / static_cast<double>(calibrationClusters_);
    clustersPerSweep_ = std::max<std::int64_t>(1, std::llround(static_cast<double>(sites_) / meanSites));
}

std::int64_t WolffUpdate::oneCluster(RandomStream& stream) {
    const std::int32_t n = n_;
    BatchLattice& lattice = *lattice_;
    std::int8_t* const cells = lattice.data();
    const auto cell = [&](std::int32_t i, std::int32_t j) -> std::int8_t& { return cells[lattice.offset(i, j)]; };
    const auto below = [&](std::uint64_t threshold) { return (stream.next() >> 11) < threshold; };

    const std::int32_t seedI = stream.nextInt(n);
    const std::int32_t seedJ = stream.nextInt(n);
    const std::int8_t spin = cell(seedI, seedJ);
    // Only sites aligned with the field have a bond to the ghost that can be taken.
    const bool alignedWithField = spin * field_ > 0.0;
    ++clusters_;

    // A site is flipped as it joins, so it no longer matches `spin` and cannot join
    // twice. Each join adds s times its neighbour sum of the moment, so that B ends
    // exactly as single flips one by one would leave it.
    std::int64_t joinedBonds = 0;
    const auto join = [&](std::int32_t i, std::int32_t j) {
        const std::int32_t sum = cell(previousOf(i, n), j) + cell(nextOf(i, n), j) + cell(i, previousOf(j, n)) +
                                 cell(i, nextOf(j, n));
        cell(i, j) = static_cast<std::int8_t>(-spin);
        joinedBonds += spin * sum;
        members_.push_back(static_cast<std::uint32_t>(j) << 12 | static_cast<std::uint32_t>(i));
    };
    members_.clear();
    join(seedI, seedJ);
    bool reachedGhost = alignedWithField && below(ghostThreshold_);
    // members_ doubles as the queue of sites whose bonds are still to be tried.
    for (std::size_t next = 0; next < members_.size() && !reachedGhost; ++next) {
        const std::int32_t i = static_cast<std::int32_t>(members_[next] & 0xFFF);
        const std::int32_t j = static_cast<std::int32_t>(members_[next] >> 12);
        const std::int32_t around[4][2] = {
            {previousOf(i, n), j}, {nextOf(i, n), j}, {i, previousOf(j, n)}, {i, nextOf(j, n)}};
        for (const auto& [ni, nj] : around) {
            // With N = 2 a neighbour appears twice and gets two chances, as it counts
            // twice in the energy; with N = 1 the site is its own neighbour.
            if (cell(ni, nj) != spin || !below(bondThreshold_)) continue;
            join(ni, nj);
            if (alignedWithField && below(ghostThreshold_)) {
                reachedGhost = true;
                break;
            }
        }
    }
    const auto taken = static_cast<std::int64_t>(members_.size());
    if (reachedGhost) {  // the cluster stays as it was
        for (const std::uint32_t member : members_)
            cell(static_cast<std::int32_t>(member & 0xFFF), static_cast<std::int32_t>(member >> 12)) = spin;
        return taken;
    }
    totals_.bonds -= 2 * joinedBonds;
    totals_.magnetisation -= 2 * spin * taken;
    flipped_ += taken;
    return taken;
}

}  // namespace ising::batch
