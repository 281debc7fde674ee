#pragma once
// The L x L square lattice with periodic boundaries: the geometry that the kernels,
// the observables, the energy histograms and the exact results reach it through.
// Its sizes and constants are known at compile time where the inner loops use
// them, so that reaching them through this type costs nothing.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "batch/simulation/lattice/Lattices.h"
#include "core/ModelRules.h"

namespace ising::batch::lattice {

class SquareLattice {
public:
    static constexpr LatticeKind Kind = LatticeKind::Square;
    static constexpr int Dimension = 2;
    // Neighbours of a site, and of those the ones its own bonds go to (right and
    // below), so that every bond is counted once: 2 L^2 bonds.
    static constexpr int Neighbours = 4;
    static constexpr int BondsPerSite = 2;
    // The checkerboard's sublattices: (i + j) mod 2, independent for even L.
    static constexpr int Colours = 2;

    // Site (i, j), 0-based: i across, j down.
    struct Site {
        std::int32_t i = 0, j = 0;
        bool operator==(const Site&) const = default;
    };

    constexpr explicit SquareLattice(std::int32_t size) : size_(size) {}

    constexpr std::int32_t size() const { return size_; }
    constexpr std::int64_t sites() const { return static_cast<std::int64_t>(size_) * size_; }
    constexpr std::int64_t bonds() const { return BondsPerSite * sites(); }

    // The neighbours of `s` across the periodic boundary, in this order: left,
    // right, above, below (Wolff's clusters try them so; the order sets its draws).
    constexpr std::array<Site, Neighbours> neighbours(Site s) const {
        return {{{previousOf(s.i, size_), s.j},
                 {nextOf(s.i, size_), s.j},
                 {s.i, previousOf(s.j, size_)},
                 {s.i, nextOf(s.j, size_)}}};
    }
    // The neighbours `s`'s own bonds go to: right, below.
    constexpr std::array<Site, BondsPerSite> bondPartners(Site s) const {
        return {{{nextOf(s.i, size_), s.j}, {s.i, nextOf(s.j, size_)}}};
    }

    static constexpr int colourOf(Site s) { return (s.i + s.j) & 1; }
    // Whether no two neighbours share a colour (odd L wraps a colour onto itself).
    constexpr bool coloursIndependent() const { return size_ % 2 == 0; }

    // The smallest non-zero wave vectors, (2 pi / L, 0) and (0, 2 pi / L): their
    // phase at coordinate x, and 2 sin(|k| / 2), the second-moment correlation
    // length's denominator.
    double phaseAt(std::int32_t x) const { return 2.0 * std::numbers::pi * x / size_; }
    double waveFactor() const { return 2.0 * std::sin(std::numbers::pi / size_); }

    // Whether a state of the lattice can have bond sum B and magnetisation M (see
    // lattice::hasState).
    constexpr bool hasState(std::int64_t b, std::int64_t m) const { return lattice::hasState(Kind, size_, b, m); }

private:
    std::int32_t size_;
};

}  // namespace ising::batch::lattice
