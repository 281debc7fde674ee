#pragma once
// The one table of update algorithms: per algorithm its name, the lattices and sizes
// it runs on, what its acceptance column means, its paragraph of --help and how a
// point is run with it. The parser, the size check, --help and the documents follow
// from it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::analysis {
struct PointSummary;
}

namespace ising::batch::simulation {

enum class Algorithm { Metropolis, Wolff, Checkerboard };

struct PointParameters;
struct RunSettings;
struct PointExtras;

// The sizes an algorithm takes on one lattice: from `min` to `max`, multiples of
// `multiple` only.
struct SizeRange {
    std::int32_t min = 1;
    std::int32_t max = 1;
    std::int32_t multiple = 1;

    constexpr bool holds(std::int32_t size) const { return size >= min && size <= max && size % multiple == 0; }
    // "from 1 to 100", "even and from 4 to 4096".
    std::string text() const;
};

struct LatticeSizes {
    lattice::LatticeKind lattice;
    SizeRange sizes;
};

// Runs one point (see runPoint).
using PointRunner = analysis::PointSummary (*)(const RunSettings&, const PointParameters&, std::uint64_t seed,
                                               int threads, const PointExtras&);

struct AlgorithmRow {
    Algorithm algorithm;
    std::string_view name;
    std::span<const LatticeSizes> lattices;
    // What the acceptance column holds for it.
    std::string_view acceptance;
    // Its paragraph of --help and the manual page, after "NAME: ".
    std::string_view help;
    PointRunner run;

    // Its sizes on `kind`; none (max 0) when it does not run there.
    SizeRange sizesOn(lattice::LatticeKind kind) const;
};

// Every algorithm, the default (metropolis) first.
std::span<const AlgorithmRow> algorithms();
const AlgorithmRow& algorithmRow(Algorithm algorithm);
// The row named `name`; none for a name no algorithm has.
const AlgorithmRow* algorithmNamed(std::string_view name);
const char* algorithmName(Algorithm algorithm);
// What the acceptance column holds: the first row's meaning, and where another
// row differs, "(NAME: its meaning)".
std::string acceptanceMeaning();

}  // namespace ising::batch::simulation
