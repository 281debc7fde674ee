#pragma once
// A measurement block's sums over its sweeps and the block means formed from them:
// what the main window shows after ONESTEP, and what ising-batch averages over blocks.
#include <cstdint>

#include "core/FloatChecks.h"

namespace ising {

// The sums of one block on their own (the simulation state keeps the same members).
struct BlockSums {
    double SumE = 0.0;
    double SumE2 = 0.0;
    double SumM = 0.0;
    double SumM2 = 0.0;
};

// Adds one sweep's E and M to the sums of a block. Sums is any type with the members
// SumE, SumE2, SumM and SumM2. Each sum is checked as it is formed: one that leaves
// the range of a double fails (ising::Failure) before it is stored, the sums before
// it having been stored.
template <class Sums>
void addSweep(Sums& sums, double e, double m) {
    sums.SumE = detail::checkedResult(sums.SumE + e);
    sums.SumE2 = detail::checkedResult(e * e + sums.SumE2);
    sums.SumM = detail::checkedResult(sums.SumM + m);
    sums.SumM2 = detail::checkedResult(m * m + sums.SumM2);
}

// 1 / (sweeps N^2), the product formed in 64 bits so that every sweep count and
// size normalise correctly. Fails for a product of 0.
inline double blockNorm(std::int32_t sweeps, std::int32_t nSquared) {
    const std::int64_t product = static_cast<std::int64_t>(sweeps) * nSquared;
    return detail::checkedDivide(1.0, static_cast<double>(product));
}

// The block means: <E>/N^2, <E^2>/N^4, <M>/N^2 and <M^2>/N^4.
struct BlockMeans {
    double energy = 0.0;
    double energySquared = 0.0;
    double magnetisation = 0.0;
    double magnetisationSquared = 0.0;
};

// The means of a block's sums, with `norm` = blockNorm(sweeps, nSquared).
template <class Sums>
BlockMeans blockMeans(const Sums& sums, double norm, std::int32_t nSquared) {
    const double sites = nSquared;
    return {sums.SumE * norm, detail::checkedDivide(sums.SumE2 * norm, sites), sums.SumM * norm,
            detail::checkedDivide(sums.SumM2 * norm, sites)};
}

}  // namespace ising
