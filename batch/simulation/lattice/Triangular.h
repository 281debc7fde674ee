#pragma once
// The triangular lattice on an L x L rhombic torus: site (i, j) at i a1 + j a2
// with a1 = (1, 0), a2 = (1/2, sqrt(3)/2) (nearest neighbours 1 apart), six
// neighbours, three colours.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::lattice {

class TriangularLattice {
public:
    static constexpr LatticeKind Kind = LatticeKind::Triangular;
    static constexpr int Dimension = 2;
    static constexpr int Neighbours = 6;
    // The sublattices (i + 2 j) mod 3: no two neighbours share one when 3 divides L.
    static constexpr int Colours = 3;
    // The three shortest non-zero wave vectors b1 / L, b2 / L, (b1 + b2) / L.
    static constexpr int WaveVectors = 3;
    static constexpr int CellSites = 1;

    explicit TriangularLattice(std::int32_t size) : size_(size) {}

    std::int32_t size() const { return size_; }
    std::int64_t sites() const { return sitesOf(Kind, size_); }
    std::int64_t bonds() const { return bondsOf(Kind, size_); }

    // Site (i, j) is i + L j.
    std::int32_t siteAt(std::int32_t i, std::int32_t j) const { return i + size_ * j; }

    // Left, right, above, below, then the two along a1 - a2: (i + 1, j - 1) and
    // (i - 1, j + 1). Wolff's clusters try them in this order.
    std::array<std::int32_t, Neighbours> neighbours(std::int32_t s) const {
        const std::int32_t i = s % size_, j = s / size_;
        const std::int32_t ip = i + 1 == size_ ? 0 : i + 1, im = i == 0 ? size_ - 1 : i - 1;
        const std::int32_t jp = j + 1 == size_ ? 0 : j + 1, jm = j == 0 ? size_ - 1 : j - 1;
        return {{siteAt(im, j), siteAt(ip, j), siteAt(i, jm), siteAt(i, jp), siteAt(ip, jm), siteAt(im, jp)}};
    }

    int colourOf(std::int32_t s) const { return (s % size_ + 2 * (s / size_)) % 3; }
    bool coloursIndependent() const { return size_ % 3 == 0; }

    // The wave vectors' phases at site s, in units of 2 pi / L: b1 . r = i,
    // b2 . r = j, (b1 + b2) . r = i + j, taken mod L (lineOf).
    std::array<std::int32_t, WaveVectors> linesOf(std::int32_t s) const {
        const std::int32_t i = s % size_, j = s / size_;
        return {{i, j, (i + j) % size_}};
    }
    // f(site, linesOf(site), sublatticeOf(site)) for every site in order, without
    // a division.
    template <class F>
    void forEachSite(F f) const {
        for (std::int32_t j = 0, s = 0; j < size_; ++j)
            for (std::int32_t i = 0; i < size_; ++i, ++s) f(s, std::array<std::int32_t, WaveVectors>{{i, j, i + j < size_ ? i + j : i + j - size_}}, 0);
    }
    static int sublatticeOf(std::int32_t) { return 0; }
    static double phaseOffset(int, int) { return 0.0; }
    // 2 sin(|k| / 2) with |k| = 4 pi / (sqrt(3) L).
    double waveFactor() const { return 2.0 * std::sin(2.0 * std::numbers::pi / (std::sqrt(3.0) * size_)); }

private:
    std::int32_t size_;
};

}  // namespace ising::batch::lattice
