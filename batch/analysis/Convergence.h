#pragma once
// Whether a point's measured blocks look equilibrated: the first half of its
// blocks against the second, for every moment its results are made of.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ising::batch::analysis {

struct BlockRecord;

// The moments compared, one a block each: E (behind e and c), E^2 (c), |M| (abs_m,
// chi), M^2 (chi, binder, xi), M^4 (binder), F (xi) and, in a field only, M (at
// H = 0 its mean is 0 by symmetry, and how rarely it changes sign below T_c says
// nothing of how well the others are measured).
enum class DriftMoment : std::uint8_t { Energy, EnergySquared, AbsMagnetisation, MagnetisationSquared,
                                        MagnetisationFourth, FourierPower, Magnetisation, Count };
inline constexpr std::size_t DriftMomentCount = static_cast<std::size_t>(DriftMoment::Count);
// Their names in a warning: those of the result columns they stand for.
inline constexpr std::array<std::string_view, DriftMomentCount> DriftMomentNames = {
    "e", "e2", "abs_m", "m2", "m4", "F/N^4 (behind xi)", "m"};

// The chance that a point in equilibrium is said to have drifted, at most: shared
// out over the moments compared (Bonferroni), each compared at FamilyWiseRate / K.
inline constexpr double FamilyWiseRate = 1e-3;
// Fewer measured blocks than this give no verdict: a half of 4 blocks is the least
// whose error says anything.
inline constexpr std::int32_t MinConvergenceBlocks = 8;

// The verdict on a point, and the moment that differs most between its halves.
// The halves are the first and the last floor(n / 2) of its n measured blocks (the
// middle one left out when n is odd); for each moment the means of the halves, a
// and b, with their standard errors over the half's blocks, sa and sb, give
// Welch's t = (b - a) / sqrt(sa^2 + sb^2) with the Welch-Satterthwaite degrees of
// freedom, and its two-sided p-value. A point has drifted when some p-value is
// below FamilyWiseRate / K with K the moments compared.
struct Convergence {
    enum class Verdict : std::uint8_t { TooFewBlocks, Converged, Drifted };
    Verdict verdict = Verdict::TooFewBlocks;
    DriftMoment moment = DriftMoment::Energy;  // of the smallest p-value
    std::int32_t compared = 0;                 // K
    double firstHalf = 0.0, secondHalf = 0.0;  // a and b of that moment (per site, as its column)
    double t = 0.0, p = 1.0;
};

// Its text in the result column: yes, no or too_few_blocks.
std::string_view verdictName(Convergence::Verdict verdict);

// The verdict on the measured blocks of a point on `sites` sites (a and b are
// given per site as the result columns are: E/N, |M|/N, ...), `inField` when the
// field is not 0.
Convergence convergenceOf(const std::vector<BlockRecord>& blocks, double sites, bool inField);

}  // namespace ising::batch::analysis
