#pragma once
// The lattices a point can run on, by name. Files that name no lattice (result
// files without a `lattice` column, series files without the attribute, run
// records without the line) were made on the square one.
#include <array>
#include <optional>
#include <string_view>

namespace ising::batch::lattice {

enum class LatticeKind { Square };

inline constexpr LatticeKind DefaultLattice = LatticeKind::Square;

struct LatticeName {
    LatticeKind kind;
    std::string_view name;
};

inline constexpr std::array<LatticeName, 1> LatticeNames = {{{LatticeKind::Square, "square"}}};

constexpr std::string_view latticeName(LatticeKind kind) {
    for (const LatticeName& entry : LatticeNames)
        if (entry.kind == kind) return entry.name;
    return {};
}

// The lattice a file names; an empty name (none given) is the square lattice.
constexpr std::optional<LatticeKind> latticeNamed(std::string_view name) {
    if (name.empty()) return DefaultLattice;
    for (const LatticeName& entry : LatticeNames)
        if (entry.name == name) return entry.kind;
    return std::nullopt;
}

}  // namespace ising::batch::lattice
