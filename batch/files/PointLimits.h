#pragma once
// What a point of a run can be: the sizes each algorithm runs at, the temperatures,
// fields, sweeps and blocks the run's options let through. The run checks its
// options against these, and every reader of what a run wrote (series files,
// result rows) checks the file against them: a file claiming more than a run can
// make is not one.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "batch/kernels/ColourLattice.h"
#include "batch/simulation/lattice/Lattices.h"
#include "core/SimulationState.h"

namespace ising::batch::files {

// The sides an algorithm runs at.
struct SizeRange {
    std::int32_t lowest, highest;
    std::int32_t multiple = 1;

    bool holds(double size) const {
        return size >= lowest && size <= highest && size == std::floor(size) &&
               static_cast<std::int32_t>(size) % multiple == 0;
    }
};

// Of the algorithm named as files name it ("metropolis", "checkerboard", "wolff")
// on `kind`; none for any other name.
inline std::optional<SizeRange> sizesOf(std::string_view algorithm,
                                        lattice::LatticeKind kind = lattice::DefaultLattice) {
    using kernels::ColourLattice;
    using lattice::LatticeKind;
    const bool checkerboard = algorithm == "checkerboard";
    if (!checkerboard && algorithm != "metropolis" && algorithm != "wolff") return std::nullopt;
    switch (kind) {
        case LatticeKind::Square: break;
        case LatticeKind::Triangular: return SizeRange{checkerboard ? 3 : 2, 4096, checkerboard ? 3 : 1};
        case LatticeKind::Honeycomb: return SizeRange{2, 2048, 1};
        case LatticeKind::Cubic: return SizeRange{2, 256, checkerboard ? 2 : 1};
    }
    if (algorithm == "metropolis") return SizeRange{1, MaxLatticeSize, 1};
    if (checkerboard) return SizeRange{4, ColourLattice::MaxSize, 2};
    return SizeRange{ColourLattice::MinSize, ColourLattice::MaxSize, 1};
}

// The largest side of any algorithm.
inline constexpr std::int32_t LargestSize = kernels::ColourLattice::MaxSize;

// Above 0 and no larger than a double holds, with T^2 a normal double (the
// specific heat divides by it).
inline bool usableTemperature(double temperature) {
    return temperature > 0.0 && std::isfinite(temperature) &&
           temperature * temperature >= std::numeric_limits<double>::min();
}

// Any finite field.
inline bool usableField(double field) { return std::isfinite(field); }

// Sweeps per block and blocks (measured) and discarded blocks: up to INT32_MAX each.
inline constexpr std::int32_t LeastSweeps = 1;
inline constexpr std::int32_t LeastBlocks = 2;  // a standard error needs two
inline constexpr std::int32_t LeastDiscard = 0;

}  // namespace ising::batch::files
