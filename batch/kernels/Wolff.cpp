#include "batch/kernels/Wolff.h"

#include <algorithm>
#include <cmath>

namespace ising::batch::kernels {

WolffUpdate::WolffUpdate(ColourLattice& lattice, double temperature, double field)
    : lattice_(&lattice),
      n_(lattice.size()),
      sites_(static_cast<std::int64_t>(lattice.size()) * lattice.size()),
      bondThreshold_(RandomStream::realBound(bondProbability(1.0, temperature))),
      ghostThreshold_(RandomStream::realBound(bondProbability(std::fabs(field), temperature))),
      field_(field),
      totals_(lattice.count()) {
    // Every site joins a cluster at most once.
    members_.resize(static_cast<std::size_t>(sites_));
    for (std::int32_t j = 0; j < n_; ++j)
        for (std::int32_t colour = 0; colour < 2; ++colour)
            rowStarts_.push_back(static_cast<std::size_t>(lattice.row(colour, j) - lattice.data()));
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
    const bool evenSize = n % 2 == 0;
    // Local copies: the lattice's bytes may alias anything, so the compiler would
    // otherwise reload the stream's state and the queue after every byte written.
    RandomStream draws = stream;
    std::int8_t* const cells = lattice_->data();
    const std::size_t* const rows = rowStarts_.data();
    std::uint32_t* const queue = members_.data();
    const auto offset = [&](std::int32_t i, std::int32_t j) {
        return rows[2 * j + ((i + j) & 1)] + static_cast<std::size_t>(i >> 1);
    };
    const auto cell = [&](std::int32_t i, std::int32_t j) -> std::int8_t& { return cells[offset(i, j)]; };
    const auto below = [&](std::uint64_t threshold) { return (draws.next() >> 11) < threshold; };
    const auto site = [](std::int32_t i, std::int32_t j) {
        return static_cast<std::uint32_t>(j) << 12 | static_cast<std::uint32_t>(i);
    };

    const std::int32_t seedI = draws.nextInt(n);
    const std::int32_t seedJ = draws.nextInt(n);
    const std::int8_t spin = cell(seedI, seedJ);
    const auto opposite = static_cast<std::int8_t>(-spin);
    // Only sites aligned with the field have a bond to the ghost that can be taken.
    const bool alignedWithField = spin * field_ > 0.0;
    ++clusters_;

    // A site joining the cluster is marked Joined (0), so that it no longer matches
    // `spin` and cannot join twice; once its bonds have been tried it is flipped.
    // Around the site being tried, the neighbours showing the flipped spin are
    // either opposed (never members) or flipped members (each bond inside the
    // cluster is seen so exactly once, from its later end). With A aligned and P
    // opposed neighbours outside the cluster and I bonds inside, 4 |C| = A + P + 2 I,
    // so the flip changes B by -2 (A - P) = 4 (P + I) - 8 |C|, without a sum at
    // every join.
    constexpr std::int8_t Joined = 0;
    std::size_t taken = 0;
    cell(seedI, seedJ) = Joined;
    queue[taken++] = site(seedI, seedJ);
    bool reachedGhost = alignedWithField && below(ghostThreshold_);
    std::int64_t opposedOrInside = 0;
    // The members double as the queue of sites whose bonds are still to be tried.
    for (std::size_t next = 0; next < taken && !reachedGhost; ++next) {
        const std::int32_t i = static_cast<std::int32_t>(queue[next] & 0xFFF);
        const std::int32_t j = static_cast<std::int32_t>(queue[next] >> 12);
        cell(i, j) = opposite;
        const std::int32_t left = previousOf(i, n), right = nextOf(i, n);
        const std::int32_t up = previousOf(j, n), down = nextOf(j, n);
        // For even N all four neighbours have the other colour.
        const std::size_t other = static_cast<std::size_t>(1 - ((i + j) & 1));
        const std::size_t sameRow = rows[2 * static_cast<std::size_t>(j) + other];
        const auto k = static_cast<std::size_t>(i >> 1);
        // With N = 2 a neighbour appears twice and gets two chances, as it counts
        // twice in the energy.
        const std::size_t offsets[4] = {
            evenSize ? sameRow + static_cast<std::size_t>(left >> 1) : offset(left, j),
            evenSize ? sameRow + static_cast<std::size_t>(right >> 1) : offset(right, j),
            evenSize ? rows[2 * static_cast<std::size_t>(up) + other] + k : offset(i, up),
            evenSize ? rows[2 * static_cast<std::size_t>(down) + other] + k : offset(i, down)};
        const std::uint32_t sites[4] = {site(left, j), site(right, j), site(i, up), site(i, down)};
        for (int a = 0; a < 4; ++a) {
            std::int8_t& neighbour = cells[offsets[a]];
            const std::int8_t value = neighbour;
            opposedOrInside += value == opposite;
            if (value != spin) continue;
            // Whether the bond is taken is as good as random: no branch on it.
            const int joins = below(bondThreshold_);
            neighbour = static_cast<std::int8_t>(value & (joins - 1));  // Joined when it joins
            queue[taken] = sites[a];
            taken += static_cast<std::size_t>(joins);
            if (alignedWithField && joins && below(ghostThreshold_)) {
                reachedGhost = true;
                break;
            }
        }
    }
    stream = draws;
    if (reachedGhost) {  // the cluster stays as it was
        for (std::size_t m = 0; m < taken; ++m)
            cell(static_cast<std::int32_t>(queue[m] & 0xFFF), static_cast<std::int32_t>(queue[m] >> 12)) = spin;
        return static_cast<std::int64_t>(taken);
    }
    const auto count = static_cast<std::int64_t>(taken);
    // On a 1 x 1 lattice both bonds join the site to itself: B = 2 for either spin.
    if (n > 1) totals_.bonds += 4 * opposedOrInside - 8 * count;
    totals_.magnetisation -= 2 * spin * count;
    flipped_ += count;
    return count;
}

}  // namespace ising::batch::kernels
