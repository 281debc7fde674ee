#include "tools/kernels/Wolff.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace ising::batch {

void flipSpin(SimulationState& state, std::int32_t i, std::int32_t j) {
    const std::int32_t n = state.N;
    const std::int32_t sum = state.Spin(previousIndex(i, n), j) + state.Spin(nextIndex(i, n), j) +
                             state.Spin(i, previousIndex(j, n)) + state.Spin(i, nextIndex(j, n));
    const std::int32_t flipped = -state.Spin(i, j);
    state.Spin(i, j) = flipped;
    state.M += 2.0 * flipped;
    state.E -= (sum + state.H) * 2.0 * flipped;
}

WolffUpdate::WolffUpdate(SimulationState& state)
    : state_(&state),
      n_(state.N),
      sites_(static_cast<std::int64_t>(state.N) * state.N),
      bondProbability_(1.0 - std::exp(-2.0 / state.T)),
      ghostProbability_(1.0 - std::exp(-2.0 * std::fabs(state.H) / state.T)),
      field_(state.H) {
    const std::int32_t n = n_;
    if (n < 1) return;
    spins_ = &state.Spin(1, 1);
    const auto cell = [&](std::int32_t i, std::int32_t j) {  // 1-based
        return static_cast<std::int32_t>(&state.Spin(i, j) - spins_);
    };
    const auto cells = static_cast<std::size_t>(cell(n, n)) + 1;
    neighbours_.assign(cells * 4, 0);
    members_.reserve(static_cast<std::size_t>(sites_));
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            const auto here = static_cast<std::size_t>(cell(i, j));
            cellOfSite_.push_back(static_cast<std::int32_t>(here));
            neighbours_[here * 4 + 0] = cell(previousIndex(i, n), j);
            neighbours_[here * 4 + 1] = cell(nextIndex(i, n), j);
            neighbours_[here * 4 + 2] = cell(i, previousIndex(j, n));
            neighbours_[here * 4 + 3] = cell(i, nextIndex(j, n));
        }
}

void WolffUpdate::sweep(SimulationState& state, RandomStream& stream) {
    if (sites_ <= 0) return;
    assert(&state == state_);
    if (frozen()) {
        for (std::int64_t k = 0; k < clustersPerSweep_; ++k) oneCluster(state, stream);
        return;
    }
    while (carried_ < sites_) {
        const std::int64_t taken = oneCluster(state, stream);
        carried_ += taken;
        calibrationSites_ += taken;
        ++calibrationClusters_;
    }
    carried_ -= sites_;
}

void WolffUpdate::freeze(SimulationState& state, RandomStream& stream) {
    if (frozen() || sites_ <= 0) return;
    if (calibrationClusters_ == 0) sweep(state, stream);
    const double meanSites = static_cast<double>(calibrationSites_) / static_cast<double>(calibrationClusters_);
    clustersPerSweep_ = std::max<std::int64_t>(1, std::llround(static_cast<double>(sites_) / meanSites));
}

std::int64_t WolffUpdate::oneCluster(SimulationState& state, RandomStream& stream) {
    const std::int32_t n = n_;
    const std::int32_t seedI = stream.nextInt(n);
    const std::int32_t seedJ = stream.nextInt(n);
    const std::int32_t seedCell = cellOfSite_[static_cast<std::size_t>(seedI + seedJ * n)];
    std::int32_t* const spins = spins_;
    const std::int32_t spin = spins[seedCell];
    // Only sites aligned with the field have a bond to the ghost that can be taken.
    const bool alignedWithField = spin * field_ > 0.0;
    ++clusters_;

    // A site is flipped as it joins, so it no longer matches `spin` and cannot join
    // twice. Each flip takes the energy change of the moment, so that E ends exactly
    // as single flips one by one would leave it.
    const double field = field_;
    double e = state.E;
    const auto join = [&](std::int32_t cell) {
        const std::int32_t* around = &neighbours_[static_cast<std::size_t>(cell) * 4];
        const std::int32_t sum = spins[around[0]] + spins[around[1]] + spins[around[2]] + spins[around[3]];
        spins[cell] = -spin;
        e += (sum + field) * 2.0 * spin;
        members_.push_back(cell);
    };
    members_.clear();
    join(seedCell);
    bool reachedGhost = alignedWithField && stream.nextReal() < ghostProbability_;
    // members_ doubles as the queue of sites whose bonds are still to be tried.
    for (std::size_t next = 0; next < members_.size() && !reachedGhost; ++next) {
        const std::int32_t* around = &neighbours_[static_cast<std::size_t>(members_[next]) * 4];
        for (int k = 0; k < 4; ++k) {
            // With N = 2 a neighbour appears twice and gets two chances, as it counts
            // twice in the energy; with N = 1 the site is its own neighbour.
            const std::int32_t neighbour = around[k];
            if (spins[neighbour] != spin || stream.nextReal() >= bondProbability_) continue;
            join(neighbour);
            if (alignedWithField && stream.nextReal() < ghostProbability_) {
                reachedGhost = true;
                break;
            }
        }
    }
    const auto taken = static_cast<std::int64_t>(members_.size());
    if (reachedGhost) {  // the cluster stays as it was
        for (const std::int32_t member : members_) spins[member] = spin;
        return taken;
    }
    state.E = e;
    state.M -= 2.0 * spin * static_cast<double>(taken);
    state.AcceptedFlips += static_cast<double>(taken);
    flipped_ += taken;
    return taken;
}

}  // namespace ising::batch
