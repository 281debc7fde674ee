#pragma once
// The lattices a point can run on, by name, with what files and readers need to
// know of each without its geometry: its dimension, its sites and bonds at a size.
// Files that name no lattice (result files without a `lattice` column, series
// files without the attribute, run records without the line) were made on the
// square one.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ising::batch::lattice {

enum class LatticeKind { Square, Triangular, Honeycomb, Cubic };

inline constexpr LatticeKind DefaultLattice = LatticeKind::Square;

struct LatticeName {
    LatticeKind kind;
    std::string_view name;
    int dimension;
    // Sites per unit cell, and neighbours of a site.
    int cellSites;
    int neighbours;
    // What --size L means on it, for --help and the manual page.
    std::string_view sizeMeaning;
};

inline constexpr std::array<LatticeName, 4> LatticeNames = {{
    {LatticeKind::Square, "square", 2, 1, 4, "L x L sites, 4 neighbours"},
    {LatticeKind::Triangular, "triangular", 2, 1, 6, "L x L sites on a rhombic torus, 6 neighbours"},
    {LatticeKind::Honeycomb, "honeycomb", 2, 2, 3, "L x L unit cells of 2 sites, 3 neighbours"},
    {LatticeKind::Cubic, "cubic", 3, 1, 6, "L x L x L sites, 6 neighbours"},
}};

constexpr const LatticeName& latticeInfo(LatticeKind kind) {
    for (const LatticeName& entry : LatticeNames)
        if (entry.kind == kind) return entry;
    return LatticeNames.front();
}

constexpr std::string_view latticeName(LatticeKind kind) { return latticeInfo(kind).name; }

// Sites and bonds of `kind` at side `size` (every bond joins two sites).
constexpr std::int64_t sitesOf(LatticeKind kind, std::int32_t size) {
    const LatticeName& info = latticeInfo(kind);
    std::int64_t sites = info.cellSites;
    for (int d = 0; d < info.dimension; ++d) sites *= size;
    return sites;
}
constexpr std::int64_t bondsOf(LatticeKind kind, std::int32_t size) {
    return latticeInfo(kind).neighbours * sitesOf(kind, size) / 2;
}

// Whether a state of `kind` at side `size` can have bond sum B and magnetisation
// M: |B| <= bonds and |M| <= sites, M of the parity of the sites, and B = bonds - 2u
// with u the unsatisfied bonds. A spin flip changes u by z - 2k (k of its z bonds
// unsatisfied before), so u stays even where z is even: B moves in steps of 4 on
// the square, triangular and cubic lattices, of 2 on the honeycomb one.
constexpr std::int64_t bondSumStep(LatticeKind kind) { return latticeInfo(kind).neighbours % 2 == 0 ? 4 : 2; }
constexpr bool hasState(LatticeKind kind, std::int32_t size, std::int64_t b, std::int64_t m) {
    const std::int64_t bonds = bondsOf(kind, size), sites = sitesOf(kind, size);
    return b >= -bonds && b <= bonds && m >= -sites && m <= sites && (bonds - b) % bondSumStep(kind) == 0 &&
           (m + sites) % 2 == 0;
}

// The lattice a file names; an empty name (none given) is the square lattice.
constexpr std::optional<LatticeKind> latticeNamed(std::string_view name) {
    if (name.empty()) return DefaultLattice;
    for (const LatticeName& entry : LatticeNames)
        if (entry.name == name) return entry.kind;
    return std::nullopt;
}

}  // namespace ising::batch::lattice
