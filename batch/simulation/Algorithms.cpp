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

// The largest sides of the other lattices: about 16.7 million sites, as 4096^2
// (the honeycomb's cells hold two).
constexpr std::int32_t MaxTriangular = 4096, MaxHoneycomb = 2048, MaxCubic = 256;

// The desktop core's lattice, and the site engine's on the others (from L = 2, so
// that a site is no neighbour of itself).
constexpr std::array<LatticeSizes, 4> CoreSizes = {{{LatticeKind::Square, {1, MaxLatticeSize, 1}},
                                                    {LatticeKind::Triangular, {2, MaxTriangular, 1}},
                                                    {LatticeKind::Honeycomb, {2, MaxHoneycomb, 1}},
                                                    {LatticeKind::Cubic, {2, MaxCubic, 1}}}};
// A checkerboard needs colours that repeat across the periodic boundary, no two
// neighbours of one colour: an even side for two colours on the square (of at
// least 4) and cubic lattices, a multiple of 3 for the triangular one's three; the
// honeycomb's two sublattices are its colours at any side.
constexpr std::array<LatticeSizes, 4> CheckerboardSizes = {{{LatticeKind::Square, {kernels::BitLattice::MinSize, kernels::BitLattice::MaxSize, 2}},
                                                            {LatticeKind::Triangular, {3, MaxTriangular, 3}},
                                                            {LatticeKind::Honeycomb, {2, MaxHoneycomb, 1}},
                                                            {LatticeKind::Cubic, {2, MaxCubic, 2}}}};
constexpr std::array<LatticeSizes, 4> WolffSizes = {{{LatticeKind::Square, {ColourLattice::MinSize, ColourLattice::MaxSize, 1}},
                                                     {LatticeKind::Triangular, {2, MaxTriangular, 1}},
                                                     {LatticeKind::Honeycomb, {2, MaxHoneycomb, 1}},
                                                     {LatticeKind::Cubic, {2, MaxCubic, 1}}}};

const std::array<AlgorithmRow, 3> Rows = {{
    {Algorithm::Metropolis, "metropolis", CoreSizes, "the share of accepted trials",
     "the desktop program's sweep, N*N trials at random sites (on the other lattices a sweep of as many trials "
     "as sites, with the same acceptance rule)",
     runMetropolisPoint},
    {Algorithm::Checkerboard, "checkerboard", CheckerboardSizes, "the share of accepted trials",
     "a trial at every site of one colour of the checkerboard, then of the other (one sweep), on a lattice of "
     "one bit per spin vectorised with Google Highway (AVX-512, AVX2, SSE4 or SSSE3, chosen at run time); each "
     "trial draws the bits of its Philox4x32-10 random number (Random123) only as far as its decision needs them, "
     "so that a seed gives the same run on any processor and number of threads; on the other "
     "lattices the same on each colour in turn (three on the triangular lattice)",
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
