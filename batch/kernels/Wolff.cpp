#include "batch/kernels/Wolff.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace ising::batch::kernels {

namespace {

// A site joining the cluster is marked Joined, so that it no longer matches the
// cluster's spin and cannot join twice; once its bonds have been tried it is flipped.
constexpr std::int8_t Joined = 0;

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
      stream_(stream) {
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

std::size_t WolffUpdate::refill(std::size_t next) {
    if (next + DrawsPerMember <= DrawBlock) return next;
    const std::size_t kept = DrawBlock - next;
    std::copy(draws_.begin() + static_cast<std::ptrdiff_t>(next), draws_.end(), draws_.begin());
    // A local copy: the stores into the block could otherwise alias the stream's state.
    RandomStream stream = stream_;
    for (std::size_t k = kept; k < DrawBlock; ++k) draws_[k] = stream.next();
    stream_ = stream;
    return 0;
}

// Tries the bonds of the members from the first on while new ones join, and returns
// the cluster's size. Branch-free per neighbour: whether a neighbour is a candidate
// (shows the cluster's spin) and whether it joins are as good as random. A candidate
// takes the next draw; a neighbour that is none leaves the draw for the next one.
//
// Around the member being tried, the neighbours showing the flipped spin are either
// opposed (never members) or flipped members (each bond inside the cluster is seen
// so exactly once, from its later end). With A aligned and P opposed neighbours
// outside the cluster and I bonds inside, 4 |C| = A + P + 2 I, so the flip changes B
// by -2 (A - P) = 4 (P + I) - 8 |C|, without a sum at every join.
template <bool Ghost>
std::size_t WolffUpdate::grow(std::int8_t spin, bool& reachedGhost) {
    std::size_t taken = 1;  // the seed, members_[0]
    // Locals: the lattice's bytes may alias anything, so the compiler would otherwise
    // reload every member after every byte written.
    std::int8_t* const cells = lattice_->data();
    std::uint32_t* const queue = members_.data();
    const std::uint8_t* const kinds = kinds_.data();
    const std::array<std::int32_t, 4>* const neighbours = neighbours_.data();
    const std::uint64_t* const draws = draws_.data();
    const std::uint64_t bond = bondThreshold_, ghost = ghostThreshold_;
    const auto opposite = static_cast<std::int8_t>(-spin);
    std::size_t next = nextDraw_;
    std::int64_t opposedOrInside = 0;
    bool reached = reachedGhost;
    for (std::size_t member = 0; member < taken && !(Ghost && reached); ++member) {
        next = refill(next);
        const std::uint32_t at = queue[member];
        cells[at] = opposite;
        const std::array<std::int32_t, 4> offsets = neighbours[kinds[at]];
        for (const std::int32_t offset : offsets) {
            const auto site = static_cast<std::uint32_t>(static_cast<std::int64_t>(at) + offset);
            const std::int8_t value = cells[site];
            opposedOrInside += value == opposite;
            const bool candidate = value == spin && !(Ghost && reached);
            const bool joins = candidate & ((draws[next] >> 11) < bond);
            next += candidate;
            cells[site] = static_cast<std::int8_t>(value & (joins - 1));  // Joined when it joins
            queue[taken] = site;
            taken += joins;
            if constexpr (Ghost) {
                reached = reached | (joins & ((draws[next] >> 11) < ghost));
                next += joins;
            }
        }
    }
    nextDraw_ = next;
    reachedGhost = reached;
    if (!reached && n_ > 1) totals_.bonds += 4 * opposedOrInside - 8 * static_cast<std::int64_t>(taken);
    // On a 1 x 1 lattice both bonds join the site to itself: B = 2 for either spin.
    return taken;
}

std::int64_t WolffUpdate::cluster() {
    nextDraw_ = refill(nextDraw_);
    const std::int32_t i = RandomStream::intFrom(draws_[nextDraw_++], n_);
    const std::int32_t j = RandomStream::intFrom(draws_[nextDraw_++], n_);
    std::int8_t* const cells = lattice_->data();
    const std::size_t seed = lattice_->offset(i, j);
    const std::int8_t spin = cells[seed];
    ++clusters_;
    cells[seed] = Joined;
    members_[0] = static_cast<std::uint32_t>(seed);
    // Only sites aligned with the field have a bond to the ghost that can be taken.
    bool reachedGhost = false;
    std::size_t taken = 0;
    if (spin * field_ > 0.0) {
        reachedGhost = (draws_[nextDraw_++] >> 11) < ghostThreshold_;
        taken = grow<true>(spin, reachedGhost);
    } else {
        taken = grow<false>(spin, reachedGhost);
    }
    const auto count = static_cast<std::int64_t>(taken);
    if (reachedGhost) {  // the cluster stays as it was
        for (std::size_t m = 0; m < taken; ++m) cells[members_[m]] = spin;
        return count;
    }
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
