#include "batch/simulation/Algorithms.h"

#include <array>

#include "batch/kernels/BitLattice.h"
#include "batch/kernels/ColourLattice.h"
#include "batch/simulation/Engines.h"
#include "core/SimulationState.h"

namespace ising::batch::simulation {

using lattice::LatticeKind;

std::string SizeRange::text() const {
    const std::string range = "from " + std::to_string(min) + " to " + std::to_string(max);
    if (multiple == 1) return range;
    return (multiple == 2 ? std::string("even") : "a multiple of " + std::to_string(multiple)) + " and " + range;
}

SizeRange AlgorithmRow::sizesOn(LatticeKind kind) const {
    for (const LatticeSizes& entry : lattices)
        if (entry.lattice == kind) return entry.sizes;
    return {1, 0, 1};
}

namespace {

using kernels::ColourLattice;

// The desktop core's lattice; the tool's own (a checkerboard needs two colours
// that alternate across the periodic boundary, and neighbours of its own colour
// apart: an even side of at least 4).
constexpr std::array<LatticeSizes, 1> CoreSizes = {{{LatticeKind::Square, {1, MaxLatticeSize, 1}}}};
constexpr std::array<LatticeSizes, 1> CheckerboardSizes = {{{LatticeKind::Square, {kernels::BitLattice::MinSize, kernels::BitLattice::MaxSize, 2}}}};
constexpr std::array<LatticeSizes, 1> WolffSizes = {
    {{LatticeKind::Square, {ColourLattice::MinSize, ColourLattice::MaxSize, 1}}}};

const std::array<AlgorithmRow, 3> Rows = {{
    {Algorithm::Metropolis, "metropolis", CoreSizes, "the share of accepted trials",
     "the desktop program's sweep, N*N trials at random sites",
     runMetropolisPoint},
    {Algorithm::Checkerboard, "checkerboard", CheckerboardSizes, "the share of accepted trials",
     "a trial at every site of one colour of the checkerboard, then of the other (one sweep), on a lattice of "
     "one bit per spin vectorised with Google Highway (AVX-512, AVX2, SSE4 or SSSE3, chosen at run time); each "
     "trial draws the bits of its Philox4x32-10 random number (Random123) only as far as its decision needs them, "
     "so that a seed gives the same run on any processor and number of threads",
     runCheckerboardPoint},
    {Algorithm::Wolff, "wolff", WolffSizes, "the mean flipped cluster size / N^2",
     "single-cluster updates, one sweep flips N*N spins on average",
     runWolffPoint},
}};

}  // namespace

std::span<const AlgorithmRow> algorithms() { return Rows; }

const AlgorithmRow& algorithmRow(Algorithm algorithm) {
    for (const AlgorithmRow& row : Rows)
        if (row.algorithm == algorithm) return row;
    return Rows.front();
}

const AlgorithmRow* algorithmNamed(std::string_view name) {
    for (const AlgorithmRow& row : Rows)
        if (row.name == name) return &row;
    return nullptr;
}

const char* algorithmName(Algorithm algorithm) { return algorithmRow(algorithm).name.data(); }

std::string acceptanceMeaning() {
    std::string text(Rows.front().acceptance);
    for (const AlgorithmRow& row : Rows)
        if (row.acceptance != Rows.front().acceptance)
            text += " (" + std::string(row.name) + ": " + std::string(row.acceptance) + ")";
    return text;
}

}  // namespace ising::batch::simulation
