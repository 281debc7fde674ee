#pragma once
// The rules of the two-dimensional Ising model that every engine shares: the
// periodic neighbours, the energy change of a spin flip, and the probabilities
// built from it (coupling 1, Boltzmann constant 1, E = -sum over bonds s s' - H M).
#include <cmath>
#include <cstdint>

#include "core/FloatChecks.h"

namespace ising {

// The periodic neighbours of the 1-based index k on a side of n: the lattice wraps
// around at both ends, so that every site has four neighbours.
constexpr std::int32_t nextIndex(std::int32_t k, std::int32_t n) noexcept { return k == n ? 1 : k + 1; }
constexpr std::int32_t previousIndex(std::int32_t k, std::int32_t n) noexcept { return k == 1 ? n : k - 1; }

// The same for the 0-based index k.
constexpr std::int32_t nextOf(std::int32_t k, std::int32_t n) noexcept { return nextIndex(k + 1, n) - 1; }
constexpr std::int32_t previousOf(std::int32_t k, std::int32_t n) noexcept { return previousIndex(k + 1, n) - 1; }

// The spins and neighbour sums a flip can meet on a lattice of +-1 spins:
// visit(s, sum) for s = -1, +1 and sum = -4, -2, 0, 2, 4.
template <class Visit>
constexpr void forEachSpinAndSum(Visit&& visit) {
    for (const std::int32_t s : {-1, 1})
        for (std::int32_t sum = -4; sum <= 4; sum += 2) visit(s, sum);
}

// The energy change when spin s flips, with `fieldSum` = its neighbour sum + H:
// dE = 2 s (sum + H). Callers form fieldSum in the precision they keep it in.
constexpr long double energyRise(std::int32_t s, long double fieldSum) noexcept { return 2.0L * s * fieldSum; }

// Metropolis: the probability of accepting a flip that raises the energy by
// deltaE > 0 at temperature t, exp(-deltaE / t). Fails (ising::Failure) when it
// leaves the range of a double.
inline double acceptanceProbability(long double deltaE, double t) {
    return detail::toDoubleChecked(std::exp(-deltaE / static_cast<long double>(t)));
}

// Cluster updates: the probability that a satisfied bond of the given strength
// (1 between neighbours, |H| to the field's ghost spin) joins a cluster at
// temperature t, 1 - exp(-2 strength / t).
inline double bondProbability(double strength, double t) { return 1.0 - std::exp(-2.0 * strength / t); }

}  // namespace ising
